#include "player/menu_search.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "context/app_context.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/add_text_dialog.h"
#include "kit/remote_keys.h"
#include "model/channel_number.h"
#include "model/cipher_text.h"
#include "model/preference_store.h"
#include "player/menu.h"
#include "player/player_session.h"

namespace velmaro {

namespace {

// Slices small enough that the window never waits on one: names fold at
// about a microsecond each, a guide lookup takes a few.
constexpr int kNamesPerSlice = 20000;
constexpr int kProgrammesPerSlice = 1500;
// Titles are asked again at the latest this long after they were taken in.
constexpr qint64 kProgrammesFreshSeconds = 10 * 60;
constexpr qint64 kTypeAheadPauseMs = 1000;

// The dialog closes on the press of Enter or Escape; the release would reach
// the menu, which acts on releases, and pick the focused row or go back. It is
// dropped here, until the next press, which begins a new key.
class DropEnterRelease : public QObject {
 public:
  explicit DropEnterRelease(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      deleteLater();
      return false;
    }
    if (event->type() != QEvent::KeyRelease) return false;
    const int key = remoteKey(*static_cast<QKeyEvent*>(event));
    static const QSet<int> closingKeys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select,
                                       Qt::Key_Escape, Qt::Key_Back};
    if (!closingKeys.contains(key)) return false;
    if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) deleteLater();
    return true;
  }
};

}  // namespace

MenuSearch::MenuSearch(Menu& menu, AppContext& context, PlayerSession& session)
    : QObject(&menu),
      menu_(menu),
      context_(context),
      session_(&session),
      cache_(session.searchCache()) {
  if (GuideManager* guide = session.guide()) {
    connect(guide, &GuideManager::guideChanged, this, [this] { cache_.programmesUntil = 0; });
  }
}

QStringList MenuSearch::recentSearches(const PreferenceStore& store, const Cipher& cipher) {
  const QString stored = store.value(keys::cachedRecentSearches);
  if (stored.isEmpty()) return {};
  QStringList texts;
  for (const QJsonValue& v : QJsonDocument::fromJson(aesDecode(cipher, stored).toUtf8()).array())
    if (v.isString() && !v.toString().isEmpty()) texts << v.toString();
  return texts.mid(0, kRecentKept);
}

void MenuSearch::keepRecent(const QString& text) {
  QStringList texts = recentSearches(context_.store(), context_.cipher());
  texts.removeAll(text);
  texts.prepend(text);
  const QJsonArray array = QJsonArray::fromStringList(texts.mid(0, kRecentKept));
  context_.store().set(
      keys::cachedRecentSearches,
      aesEncode(context_.cipher(),
                QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact))));
}

void MenuSearch::open() {
  const QStringList recent = recentSearches(context_.store(), context_.cipher());
  QPointer<MenuSearch> self(this);
  // The menu has the keys again as soon as the dialog goes; results follow
  // when they are ready.
  auto done = [self](std::optional<QString> text) {
    if (!self) return;
    new DropEnterRelease(self);
    self->menu_.focusSelected();
    if (text && !text->isEmpty()) self->run(*text);
  };
  AddTextDialog* dialog =
      AddTextDialog::open(&menu_, context_.messages(), recent.value(0), TextForm::plain, done);
  if (dialog == nullptr) return;
  // The last search stands ready to be sent again or typed over; the others
  // come up as the first letters of one are typed.
  dialog->field()->selectAll();
  if (recent.size() > 1) {
    auto* completer = new QCompleter(recent, dialog);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    dialog->field()->setCompleter(completer);
  }
  // The keys are made while the user types.
  continuePreparing();
}

void MenuSearch::run(const QString& text) {
  keepRecent(text);
  pending_ = text;
  continuePreparing();
}

bool MenuSearch::prepareSlice() {
  if (!session_) return false;
  const QList<ChannelList>& lists = session_->channelLists();
  ChannelSearchIndex& index = cache_.index;
  if (!cache_.started) {
    index.reset(lists);
    cache_.started = true;
    cache_.programmesDone = -1;
  }
  if (!index.complete()) {
    index.addChannels(lists, kNamesPerSlice);
    return index.complete() && session_->guide() == nullptr;
  }
  GuideManager* guide = session_->guide();
  if (guide == nullptr) return true;
  const qint64 now = guide->now();
  if (cache_.programmesDone == index.size() && now < cache_.programmesUntil) return true;
  if (cache_.programmesDone < 0 || cache_.programmesDone == index.size()) {
    index.clearProgrammes();
    cache_.programmesDone = 0;
    cache_.programmesUntil = now + kProgrammesFreshSeconds;
  }
  const int end = std::min(index.size(), cache_.programmesDone + kProgrammesPerSlice);
  for (int entry = cache_.programmesDone; entry < end; ++entry) {
    const Channel* channel = channelAt(lists, index.position(entry));
    if (channel == nullptr || !channel->name) continue;
    const NowNext programmes = guide->nowNext(*channel->name, 1);
    const QString nextTitle = programmes.next.isEmpty() ? QString() : programmes.next[0].title;
    if (programmes.now) {
      cache_.programmesUntil = std::min(cache_.programmesUntil, programmes.now->stop);
      index.addProgrammes(entry, programmes.now->title, nextTitle);
    } else {
      index.addProgrammes(entry, QString(), nextTitle);
    }
  }
  cache_.programmesDone = end;
  // A title that went stale while the rest were asked for is asked again next time.
  if (cache_.programmesUntil <= now) cache_.programmesUntil = now + 1;
  return end == index.size();
}

void MenuSearch::continuePreparing() {
  if (preparing_) return;
  if (prepareSlice()) {
    if (!pending_.isEmpty()) showResults();
    return;
  }
  preparing_ = true;
  QTimer::singleShot(0, this, [this] {
    preparing_ = false;
    continuePreparing();
  });
}

void MenuSearch::showResults() {
  const QString text = std::exchange(pending_, QString());
  if (!session_) return;
  std::vector<SearchHit> hits = cache_.index.search(text);
  if (hits.empty()) {
    context_.feedback().showToast(context_.messages().lookup("search_none"));
    menu_.focusSelected();
    return;
  }
  ChannelList group;
  group.name = context_.messages().lookup("search_group") + text;
  const QList<ChannelList>& lists = session_->channelLists();
  for (const SearchHit& hit : hits) {
    if (const Channel* channel = channelAt(lists, hit.position)) group.channels.append(*channel);
  }
  hits_ = std::move(hits);
  results_ = std::move(group);
  shown_ = true;
  menu_._showSearchResults();
}

void MenuSearch::hide() {
  if (!shown_) return;
  shown_ = false;
  hits_.clear();
  results_ = {};
  menu_._takeExtraGroups();
}

std::optional<ChannelPosition> MenuSearch::place(int row) const {
  if (!shown_ || row < 0 || size_t(row) >= hits_.size()) return std::nullopt;
  return hits_[size_t(row)].position;
}

qint64 MenuSearch::rowNumber(int row) const {
  if (!session_ || row < 0 || size_t(row) >= hits_.size()) return 0;
  const ChannelPosition at = hits_[size_t(row)].position;
  return firstNumberOfGroup(session_->channelLists(), at.menuIndex) + at.channelIndex;
}

QString MenuSearch::rowNote(int row) const {
  if (row < 0 || size_t(row) >= hits_.size()) return {};
  const SearchHit& hit = hits_[size_t(row)];
  if (hit.kind == SearchHit::Kind::name) return {};
  const char* key = hit.kind == SearchHit::Kind::programmeNow ? "search_now" : "search_next";
  const int entry = cache_.index.entryOf(hit.position);
  return context_.messages().lookup(key) + cache_.index.programmeTitle(entry, hit.kind);
}

int MenuSearch::typeAhead(const QList<Channel>& channels, QChar letter, int selectedRow) {
  const bool goesOn = typedAt_.isValid() && typedAt_.elapsed() < kTypeAheadPauseMs;
  typed_ = goesOn ? typed_ + letter : QString(letter);
  typedAt_.start();
  // A first letter looks past the row it stands on; more letters refine it.
  const int row = nextChannelStartingWith(channels, selectedRow + (goesOn ? 0 : 1), typed_);
  return row;
}

int nextChannelStartingWith(const QList<Channel>& channels, int from, const QString& prefix) {
  const QString wanted = searchKey(prefix);
  const int count = static_cast<int>(channels.size());
  if (wanted.isEmpty() || count == 0) return -1;
  QString key;
  for (int step = 0; step < count; ++step) {
    const int row = (std::max(from, 0) + step) % count;
    key.clear();
    appendSearchKey(channels[row].name.value_or(QString()), key);
    if (key.startsWith(wanted)) return row;
  }
  return -1;
}

}  // namespace velmaro
