/*
 * The launcher screen under the player. On its first show it checks the cached client marker and
 * leaves for the welcome page when the marker differs. Otherwise it loads the cached channel
 * lists, restores the last playing position and pushes a MediaPlayerPage. It also schedules a
 * session check and a quiet refresh of the playlist source. A change of channel lists rebuilds its
 * state and reopens the player. Log-out, account deletion or a failed load sends the navigator
 * back to the welcome page.
 */
#include "home/home_page.h"

#include <QPainter>
#include <QTimer>

#include "guide/guide_manager.h"
#include "home/media_player_page.h"
#include "i18n/message.h"
#include "model/channel_position.h"
#include "model/groups_json.h"
#include "model/playlist_channels.h"
#include "model/playlist_download.h"
#include "model/preference_store.h"
#include "tool/account_state.h"
#include "tool/feedback.h"
#include "tool/server_api.h"
#include "tool/tool.h"
#include "widget/sq_color.h"

#if __has_include("app/welcome_page.h")
#include "app/welcome_page.h"
// Defined only when the welcome page's header is present; otherwise makeWelcomePage builds a
// labelled placeholder.
#define VELMARO_HOME_HAS_WELCOME 1
#else
#include <QLabel>
#include <QVBoxLayout>
#endif

namespace velmaro {

namespace {

// Compared with the stored cachedClient value. Any other value forgets the sign-in and shows the
// welcome page.
constexpr char kClientMarker[] = "orvantis";

QWidget* makeWelcomePage() {
#ifdef VELMARO_HOME_HAS_WELCOME
  return new WelcomePage;
#else
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("WelcomePage"));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("WelcomePage"), page));
  return page;
#endif
}

}  // namespace

// A single function-local instance shared by every HomePage, so a changed delay applies to all of
// their later timers.
HomePage::Timings& HomePage::timings() {
  static Timings t;
  return t;
}

HomePage::HomePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomePage"));
  // menus_ always starts with this label, and _fetchChannelData appends one label per channel list
  // after it.
  menus_ = {lookupMessage("my")};
  auto& bus = eventBus();
  subscriptions_.push_back(
      bus.on<ChannelListsChangedEvent>([this](const ChannelListsChangedEvent&) {
        // Deferred by reopenMs. State is reset before _reInit because _fetchChannelData appends to
        // channelLists_ and menus_ rather than replacing them.
        QTimer::singleShot(timings().reopenMs, this, [this] {
          menus_ = {lookupMessage("my")};
          channelLists_.clear();
          _reInit();
        });
      }));
  subscriptions_.push_back(bus.on<UserLogOutEvent>([this](const UserLogOutEvent&) { _leave(); }));
  subscriptions_.push_back(
      bus.on<UserDeleteAccountEvent>([this](const UserDeleteAccountEvent&) { _leave(); }));
}

HomePage::~HomePage() = default;

void HomePage::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SQColor::color(SQColor::loadingBackground));
}

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Started once the launcher stands in the navigator, so it can push the player.
  if (started_) return;
  // Set before the deferred start, so later shows never start a second time.
  started_ = true;
  QTimer::singleShot(0, this, [this] { _start(); });
}

bool HomePage::isShown() const {
  const AppNavigator* nav = AppNavigator::of(this);
  return nav != nullptr && nav->contains(this);
}

void HomePage::_start() {
  auto& store = PreferenceStore::instance();
  // A mismatched marker ends the start here: no session check, no player and no refresh.
  if (store.value(keys::cachedClient) != QLatin1String(kClientMarker)) {
    forgetSignedIn();
    // The welcome page takes the place of the top entry, and only while this page is in the
    // navigator.
    if (isShown()) AppNavigator::of(this)->replace(makeWelcomePage(), PageTransition::plain);
    return;
  }
  // Scheduled before the channel load, so the session check still runs when no channel can be
  // opened.
  QTimer::singleShot(timings().sessionCheckMs, this, [this] { _fetchCheck(); });
  if (!_fetchChannelData()) {
    _noChannelToOpen();
    return;
  }
  _initChannel();
  // When this page has left the navigator by now, the position is restored but no player opens and
  // no refresh runs.
  if (!isShown()) return;
  _openPlayer(PageTransition::scale);
  _refreshChannelList();
}

// Succeeds only when the cached lists decode and the first list has at least one channel; later
// lists are not consulted for that.
bool HomePage::_fetchChannelData() {
  const auto groups =
      decodeCachedGroups(PreferenceStore::instance().value(keys::cachedChannelLists));
  if (!groups) return false;
  for (const ChannelList& group : *groups) {
    channelLists_.append(group);
    // A nameless list gets an empty label, so menus_ stays one entry longer than channelLists_.
    menus_.append(group.name.value_or(QString()));
  }
  return !channelLists_.isEmpty() && !channelLists_.first().channels.isEmpty();
}

void HomePage::_initChannel() {
  auto& store = PreferenceStore::instance();
  const ChannelPosition at =
      restoredPosition(channelLists_, store.get(keys::cachedPlayingMenuIndex),
                       store.get(keys::cachedPlayingChannelIndex));
  menuIndex_ = at.menuIndex;
  channelIndex_ = at.channelIndex;
  // Dereferenced without a check. The position comes from restoredPosition over lists whose first
  // entry _fetchChannelData has just found to hold channels.
  current_ = *channelAt(channelLists_, at);
}

void HomePage::_openPlayer(PageTransition transition) {
  auto* player = new MediaPlayerPage(menus_, current_, channelLists_, menuIndex_, channelIndex_);
  // The guide is made to follow the stored playlist each time a player opens, and the same guide_
  // is handed to it.
  followPlaylistGuide(guide_, PreferenceStore::instance());
  player->setGuide(guide_.get());
  // The deadline is made on the first open only and handed to every later player, so reopening
  // after a list change does not restart its countdown.
  if (!sessionFlagCheckDue_)
    sessionFlagCheckDue_ = QDeadlineTimer(MediaPlayerPage::timings().sessionFlagCheckMs);
  player->setSessionFlagCheckDue(*sessionFlagCheckDue_);
  AppNavigator::of(this)->push(player, transition);
}

void HomePage::_fetchCheck() {
  // Nothing is checked or stored while the network is unreachable.
  netConnectCheck(this, [this](bool reachable) {
    if (!reachable) return;
    api::userCheck(this, [](CallResult<CheckAnswer> result) {
      auto& store = PreferenceStore::instance();
      if (result.status == CallStatus::Refused) return;  // toasted, or silent for "Nosession"
      if (!result.succeeded()) {
        // Any other failure is only recorded through cachedCheckF.
        store.set(keys::cachedCheckF, 1);
        return;
      }
      const CheckAnswer& answer = result.value;
      // The update fields are written only when an update is announced; otherwise their earlier
      // values stay.
      if (answer.update == 1) {
        store.set(keys::cachedUpdate, 1);
        store.set(keys::cachedUpdateUrl, answer.update_url);
        store.set(keys::cachedForcedUpdate, answer.forced_update);
        store.set(keys::cachedUpdateType, answer.update_type);
      }
      // kick_out is stored on every successful check, and the user only when the answer names one.
      store.set(keys::cachedKickOut, answer.kick_out);
      if (!answer.user.isEmpty()) store.set(keys::cachedUser, answer.user);
    });
  });
}

void HomePage::_refreshChannelList() {
  auto& store = PreferenceStore::instance();
  const QString url = store.value(keys::cachedUrl);
  const QString content = store.value(keys::cachedContent);
  // A refresh needs both the source address and the cached text of the last accepted source.
  if (url.isEmpty() || content.isEmpty()) return;
  // Both values are stored enciphered with aesEncode and are deciphered before use.
  const QString cachedText = aesDecode(content);
  getContentFormUrlQuietly(aesDecode(url), this, [this, cachedText](QByteArray text) {
    if (text.isEmpty()) return;
    // cachedContent holds the deciphered text, and so does cachedNewContent,
    // which replaces it once the refresh is accepted: an enciphered source
    // that has not changed then never counts as changed.
    const QString plain = QString::fromUtf8(playlistText(text));
    if (plain == cachedText) return;
    auto& s = PreferenceStore::instance();
    // A source whose lists getChannelListsForRefresh does not accept saves nothing and fires
    // nothing.
    if (!getChannelListsForRefresh(s, text)) return;
    s.set(keys::cachedNewContent, aesEncode(plain));
    // The new text waits in cachedNewContent; listeners of this event decide when it replaces the
    // current lists.
    eventBus().fire(RefreshChannelListsEvent{});
  });
}

void HomePage::_reInit() {
  if (!_fetchChannelData()) {
    _noChannelToOpen();
    return;
  }
  _initChannel();
  // A rebuilt player opens without the scale growth used at start.
  if (isShown()) _openPlayer(PageTransition::plain);
}

void HomePage::_noChannelToOpen() {
  Feedback::instance().showToast(lookupMessage("network_error"));
  // The launcher's dark box alone on top would leave no key anything to do:
  // back to the play-source list, where another source can be opened.
  _leave();
}

void HomePage::_leave() {
  // checkInState is set at once; only the change of screen waits for leaveMs.
  PreferenceStore::instance().set(keys::checkInState, 1);
  QTimer::singleShot(timings().leaveMs, this, [this] {
    if (!isShown()) return;
    // The launcher goes with whatever is still above it, never another screen
    // in its place, so no player or launcher outlives the log-out.
    AppNavigator* nav = AppNavigator::of(this);
    // Pops until this page is on top. pop returns false when nothing can be taken off, such as a
    // non-dialog first entry, which ends the loop.
    while (nav->top() != this && nav->pop()) {
    }
    // The welcome page takes over this page's own entry, and the replaced page is deleted later by
    // the navigator.
    nav->replaceEntry(this, makeWelcomePage());
  });
}

}  // namespace velmaro
