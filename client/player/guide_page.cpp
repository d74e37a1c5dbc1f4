/*
 * Shows a full-screen programme guide over the playing picture: a group column, a details band for
 * the focused programme, a time scale, and one row per channel of the selected group with
 * programme blocks along the time axis. The page's state is group_ (1-based), row_, top_,
 * focusTime_, axisStart_ and focusArea_ ("group" or "grid"). Key presses are recorded by
 * eventFilter and acted on at release by _onKey. _onKey updates that state, then calls
 * keepRowInView, then fetchView, which fills the rows_ cache from the guide, then repaints. OK
 * goes through _ok to live play, archive play, a details dialog or the live-or-start dialog.
 * _close ends the page only once and tells the session.
 */
#include "player/guide_page.h"

#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "context/app_context.h"
#include "context/feedback.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/dialog_box.h"
#include "kit/remote_keys.h"
#include "kit/sq_color.h"
#include "model/channel_number.h"
#include "player/archive_playback.h"
#include "player/channel_number_box.h"
#include "player/guide_archive.h"
#include "player/guide_now_box.h"
#include "player/logo_cache.h"
#include "player/overlay_frame.h"
#include "player/player_session.h"

namespace velmaro {

namespace {

// Pixel layout: the grid's time area starts at x 380 (group plus channel column) and y 202
// (details plus scale band).
constexpr int kGroupWidth = 140;
constexpr int kChannelWidth = 240;
constexpr int kDetailsHeight = 170;
constexpr int kScaleHeight = 32;
constexpr int kRowPitch = 60;
constexpr int kBlockGap = 2;
constexpr int kSlotWidth = 200;  // pixels of half an hour
// kBlock is for ordinary blocks and channel cells; kBlockNow is for blocks on air now and the
// focused row's channel cell.
constexpr QRgb kBlock = 0xE0333333;
constexpr QRgb kBlockNow = 0xE0474747;
// A row's programmes are asked for this far beyond the time in view, so that
// Left and Right along a few programmes ask the guide nothing.
constexpr qint64 kFetchMargin = 3 * 3600;
// Rows kept beyond the ones in view: scrolling back a little asks nothing again.
constexpr int kRowsKeptAround = 60;

qint64 floorSlot(qint64 t) {
  // C++ % keeps the sign of t, so a negative remainder is moved into [0, kSlotSeconds) before
  // subtracting; the result is never above t.
  const qint64 r = t % GuidePage::kSlotSeconds;
  return t - (r < 0 ? r + GuidePage::kSlotSeconds : r);
}

QString dayAndSpan(qint64 start, qint64 stop) {
  const QDateTime from = QDateTime::fromSecsSinceEpoch(start).toLocalTime();
  return QLocale().toString(from.date(), QStringLiteral("ddd d MMM")) + QStringLiteral("  ") +
         guideClock(start) + QChar(0x2013) + guideClock(stop);
}

void setPixelFont(QPainter& p, int pixels, bool bold = false) {
  QFont font = p.font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  p.setFont(font);
}

}  // namespace

GuidePage::GuidePage(AppContext& context, PlayerSession& session)
    : context_(context),
      session_(&session),
      menus_(session.menus()),
      channelLists_(session.channelLists()),
      playing_(session.position()),
      openedAt_(session.guide() ? session.guide()->now() : QDateTime::currentSecsSinceEpoch()) {
  setObjectName(QStringLiteral("GuidePage"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  // menuIndex is 1-based. If the playing group is not among the lists, the page opens on the first
  // group, or on 0 when there are none, which makes channels() empty.
  const bool playingGroup = playing_.menuIndex >= 1 && playing_.menuIndex <= channelLists_.size();
  group_ = playingGroup ? playing_.menuIndex : (channelLists_.isEmpty() ? 0 : 1);
  row_ = playingGroup ? playing_.channelIndex : 0;
  // The axis starts at the slot holding the opening time; the focus sits on the opening time
  // itself.
  axisStart_ = floorSlot(openedAt_);
  focusTime_ = openedAt_;

  // Digits build a channel number; entered jumps to it through _jumpToNumber.
  numberBox_ = new ChannelNumberBox(this, context_.playerTimings.numberEntryMs);
  connect(numberBox_, &ChannelNumberBox::entered, this, &GuidePage::_jumpToNumber);
  // The page moves its focus by its own table, on release as the player does.
  disableDirectionalFocus(this);
  QList<int> keys{Qt::Key_Up,     Qt::Key_Down,     Qt::Key_Left,      Qt::Key_Right,
                  Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_ChannelUp, Qt::Key_ChannelDown,
                  Qt::Key_Home,   Qt::Key_Select,   Qt::Key_Return,    Qt::Key_Enter,
                  Qt::Key_Tab,    Qt::Key_Backtab,  Qt::Key_Back,      Qt::Key_Escape,
                  Qt::Key_Guide,  Qt::Key_G};
  for (int digit = Qt::Key_0; digit <= Qt::Key_9; ++digit) keys.append(digit);
  new KeyReleaseHandler(this, keys, [this](int key) {
    // A release whose press went elsewhere (the OK that opened the guide, the
    // Back that closed a dialog above it) is not a key for the guide.
    if (!pressed_.remove(key)) return true;
    return _onKey(key);
  });
  // Installed after the handler, so it sees the presses the handler takes.
  installEventFilter(this);

  if (LogoCache* logos = session.logos())
    connect(logos, &LogoCache::logoReady, this, qOverload<>(&QWidget::update));
  if (GuideManager* guide = session.guide()) {
    connect(guide, &GuideManager::guideChanged, this, [this] {
      // Every cached row is dropped; rows are asked for again when fetchView next runs, on a key
      // or a resize.
      rows_.clear();
      update();
    });
  }
  auto& bus = context_.events();
  // A change of channel lists, a log-out or an account deletion each close the page.
  subscriptions_.push_back(
      bus.on<ChannelListsChangedEvent>([this](const ChannelListsChangedEvent&) { _close(); }));
  subscriptions_.push_back(bus.on<UserLogOutEvent>([this](const UserLogOutEvent&) { _close(); }));
  subscriptions_.push_back(
      bus.on<UserDeleteAccountEvent>([this](const UserDeleteAccountEvent&) { _close(); }));
}

GuidePage::~GuidePage() {
  // The session hears dialogClosed once: here only if _close has not already told it.
  if (!closed_ && session_) session_->dialogClosed();
}

void GuidePage::present(AppNavigator* navigator) {
  presentOverPicture(this, navigator);
  setFocus(Qt::OtherFocusReason);
}

const QList<Channel>& GuidePage::channels() const {
  static const QList<Channel> none;
  // A group_ outside 1..size, such as 0 when there are no lists, yields the shared empty list.
  if (group_ < 1 || group_ > channelLists_.size()) return none;
  return channelLists_[group_ - 1].channels;
}

QString GuidePage::channelName(int row) const {
  // A row out of range, or a channel without a name, yields an empty name.
  return channels().value(row).name.value_or(QString());
}

// The guide's clock when there is a guide, otherwise the system clock.
qint64 GuidePage::now() const {
  return session_ && session_->guide() ? session_->guide()->now()
                                       : QDateTime::currentSecsSinceEpoch();
}

// The reachable span is kReachSeconds either side of the opening slot, fixed for the page's life
// however far the axis scrolls.
qint64 GuidePage::earliest() const { return floorSlot(openedAt_) - kReachSeconds; }
qint64 GuidePage::latest() const { return floorSlot(openedAt_) + kReachSeconds; }

qint64 GuidePage::secondsInView() const {
  // The time area is never narrower than one slot. Example: width 1280 leaves 900 px, which is 4.5
  // slots of seconds.
  const int width = std::max(kSlotWidth, this->width() - kGroupWidth - kChannelWidth);
  return qint64(width) * kSlotSeconds / kSlotWidth;
}

qint64 GuidePage::axisEnd() const { return axisStart_ + secondsInView(); }

int GuidePage::rowsInView() const {
  // Rows below the details and the scale, at least one. Example: height 720 gives (720 − 202) / 60
  // = 8.
  return std::max(1, (height() - kDetailsHeight - kScaleHeight) / kRowPitch);
}

void GuidePage::fetch(int first, int last, qint64 from, qint64 to) {
  GuideManager* guide = session_ ? session_->guide() : nullptr;
  if (guide == nullptr) return;
  first = std::max(first, 0);
  // With an empty group, last is below first and nothing is asked.
  last = std::min<int>(last, static_cast<int>(channels().size()) - 1);
  QList<int> wanted;
  QStringList names;
  for (int row = first; row <= last; ++row) {
    const auto held = rows_.constFind(row);
    // A row is skipped only when its cached span covers all of [from, to].
    if (held != rows_.constEnd() && held->from <= from && held->to >= to) continue;
    wanted.append(row);
    names.append(channelName(row));
  }
  if (wanted.isEmpty()) return;
  // One request covers every missing row, widened by kFetchMargin on each side.
  from -= kFetchMargin;
  to += kFetchMargin;
  QList<QList<GuideProgramme>> found = guide->programmes(names, from, to);
  for (qsizetype i = 0; i < wanted.size(); ++i)
    rows_.insert(wanted[i], Row{from, to, std::move(found[i])});
  // Rows far from the view go: however far one scrolls, a bounded number stay.
  if (rows_.size() > 3 * kRowsKeptAround) {
    for (auto it = rows_.begin(); it != rows_.end();) {
      // Pruning starts only above 180 held rows; it keeps those within kRowsKeptAround above top_
      // or below the last row in view.
      if (it.key() < top_ - kRowsKeptAround || it.key() > top_ + rowsInView() + kRowsKeptAround)
        it = rows_.erase(it);
      else
        ++it;
    }
  }
}

void GuidePage::fetchView() {
  // The second fetch covers the focused row out to focusTime_, which may lie beyond the axis. The
  // + 1 keeps the span non-empty.
  fetch(top_, top_ + rowsInView() - 1, axisStart_, axisEnd());
  fetch(row_, row_, std::min(focusTime_, axisStart_), std::max(focusTime_ + 1, axisEnd()));
}

const GuideProgramme* GuidePage::programmeAt(int row, qint64 time) const {
  const auto held = rows_.constFind(row);
  if (held == rows_.constEnd()) return nullptr;
  // Of overlapping programmes, the latest to start, as now/next has it.
  const GuideProgramme* found = nullptr;
  for (const GuideProgramme& programme : held->programmes) {
    // Reading stops at the first programme starting after time, so the list is taken as ordered by
    // start.
    if (programme.start > time) break;
    // stop is exclusive: a programme ending exactly at time is passed over.
    if (programme.stop > time) found = &programme;
  }
  return found;
}

std::optional<GuideProgramme> GuidePage::focusedProgramme() const {
  const GuideProgramme* programme = programmeAt(row_, focusTime_);
  if (programme == nullptr) return std::nullopt;
  return *programme;
}

void GuidePage::selectGroup(int group, int row) {
  if (group < 1 || group > channelLists_.size()) return;
  // Cached rows are indexed by row within a group, so a new group drops them.
  if (group != group_) rows_.clear();
  group_ = group;
  // The row is clamped into the group; an empty group gives row 0.
  row_ = std::clamp<int>(row, 0, std::max<int>(0, static_cast<int>(channels().size()) - 1));
  // The row is centred first; keepRowInView then clamps top_ to the list.
  top_ = std::max(0, row_ - rowsInView() / 2);
  keepRowInView();
}

void GuidePage::keepRowInView() {
  const int count = static_cast<int>(channels().size());
  const int inView = rowsInView();
  if (row_ < top_) top_ = row_;
  if (row_ >= top_ + inView) top_ = row_ - inView + 1;
  // top_ never goes past the point where the last page fills the view. Example: 20 channels, 8 in
  // view, row 19 gives top_ 12.
  top_ = std::clamp(top_, 0, std::max(0, count - inView));
}

void GuidePage::scrollAxisTo(qint64 start) {
  // If the view is wider than the reachable span, the upper bound falls below earliest and the
  // axis stays at earliest.
  axisStart_ =
      std::clamp(floorSlot(start), earliest(), std::max(earliest(), latest() - secondsInView()));
}

bool GuidePage::_onKey(int key) {
  // Digits go to the number box whichever area has the focus.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    numberBox_->addDigit(key - Qt::Key_0);
    return true;
  }
  const int count = static_cast<int>(channels().size());
  const bool grid = focusArea_ == QLatin1String("grid");
  switch (key) {
    case Qt::Key_Back:
    case Qt::Key_Escape:
    case Qt::Key_Guide:
    case Qt::Key_G:
      _close();
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      focusArea_ = grid ? QStringLiteral("group") : QStringLiteral("grid");
      break;
    case Qt::Key_Up:
    case Qt::Key_ChannelUp:
      // In the group column, Up and Down change group and go to its first row; selectGroup ignores
      // a step past either end.
      if (!grid)
        selectGroup(group_ - 1, 0);
      else if (row_ > 0)
        --row_;
      break;
    case Qt::Key_Down:
    case Qt::Key_ChannelDown:
      if (!grid)
        selectGroup(group_ + 1, 0);
      else if (row_ < count - 1)
        ++row_;
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (grid)
        row_ = jumpedRow(row_, count, rowsInView(),
                         key == Qt::Key_PageUp ? RowJump::pageUp : RowJump::pageDown);
      break;
    case Qt::Key_Home:
      // Back to the present, on the row where the focus is.
      focusArea_ = QStringLiteral("grid");
      focusTime_ = now();
      scrollAxisTo(focusTime_);
      break;
    case Qt::Key_Left:
      if (grid) _moveAlongTime(-1);
      break;
    case Qt::Key_Right:
      if (grid)
        _moveAlongTime(1);
      else if (count > 0)
        focusArea_ = QStringLiteral("grid");
      break;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // OK while digits are pending commits the number first.
      if (numberBox_->isPending())
        numberBox_->commit();
      else if (!grid && count > 0)
        focusArea_ = QStringLiteral("grid");
      else if (grid)
        _ok();
      break;
    default:
      return false;
  }
  // Back, or an OK that started playback, has closed the page: nothing more is fetched or drawn.
  if (closed_) return true;
  // An empty group cannot hold the focus in the grid.
  if (count == 0) focusArea_ = QStringLiteral("group");
  keepRowInView();
  fetchView();
  update();
  return true;
}

void GuidePage::_moveAlongTime(int step) {
  // From a programme to its neighbour; along a row (or a stretch of it)
  // without information, by half-hour slots.
  const GuideProgramme* current = programmeAt(row_, focusTime_);
  qint64 target = 0;
  // Right goes to the current programme's stop, its first uncovered second, or to the next slot.
  // Left goes to one second before the current start, or to the previous slot.
  if (step > 0)
    target = current ? current->stop : floorSlot(focusTime_) + kSlotSeconds;
  else
    target = current ? current->start - 1 : floorSlot(focusTime_) - kSlotSeconds;
  if (target < earliest()) {
    // Nothing further back: Left goes on to the group column, as in the menu.
    focusArea_ = QStringLiteral("group");
    return;
  }
  // Right at the end of the reach changes nothing.
  if (target >= latest()) return;
  // The target may lie outside the cached span; the fetch margin makes nearby neighbours cost
  // nothing.
  fetch(row_, row_, target, target + 1);
  const GuideProgramme* next = programmeAt(row_, target);
  // A programme that began before the reach is treated as starting at earliest, so the axis
  // scrolls no further back.
  const qint64 start = next ? std::max(next->start, earliest()) : target;
  // A gap is handled as the slot that holds the target.
  const qint64 stop = next ? next->stop : floorSlot(target) + kSlotSeconds;
  // The time axis follows when the newly focused block is out of view.
  if (stop <= axisStart_ || start >= axisEnd()) scrollAxisTo(start);
  // Example: a 18:00–22:00 programme with the axis at 20:00–22:15 takes the focus at 20:00, the
  // axis's left edge. In a gap, the focus is the target itself.
  focusTime_ = next ? std::clamp(start, axisStart_, std::min(axisEnd(), next->stop) - 1) : target;
}

void GuidePage::_ok() {
  if (channels().isEmpty()) return;
  const std::optional<GuideProgramme> programme = focusedProgramme();
  const qint64 t = now();
  GuideManager* guide = session_ ? session_->guide() : nullptr;
  const Catchup catchup = guide ? guide->catchup(channelName(row_)) : Catchup{};
  // archived holds only for a known programme that archivePlays accepts at this moment.
  const bool archived = programme && archivePlays(catchup, channels()[row_], *programme, t);
  // An ended programme plays from the archive, or a toast says there is none.
  if (programme && programme->stop <= t) {
    if (archived)
      _playArchive(*programme);
    else
      context_.feedback().showToast(context_.messages().lookup("guide_no_archive"));
    return;
  }
  // A programme not yet begun only shows its details.
  if (programme && programme->start > t) {
    _showDetailsDialog(*programme, channelName(row_));
    return;
  }
  if (!archived) {
    // On now without an archive, or nothing known: the channel itself.
    _playLive();
    return;
  }
  // On now, with an archive that holds its start: live, or from the start.
  QPointer<GuidePage> self(this);
  // The answer comes later; self is empty then if the page is gone. No answer, after Back or a
  // click outside, returns the focus to the page.
  showLiveOrStartDialog(this, context_.messages(), programme->title,
                        [self, onAir = *programme](std::optional<bool> fromStart) {
                          if (!self) return;
                          if (!fromStart)
                            self->setFocus(Qt::OtherFocusReason);
                          else if (*fromStart)
                            self->_playArchive(onAir);
                          else
                            self->_playLive();
                        });
}

void GuidePage::_playLive() {
  const ChannelPosition picked{group_, row_};
  // The session is kept in a guarded local before _close, which hands the page to the navigator's
  // finish; it is used only if it still exists.
  QPointer<PlayerSession> session = session_;
  // The channel that plays live is left untouched; from a recording, it goes live.
  const bool change = !(picked == playing_) || playerPlaysRecording(this);
  _close();
  if (session && change) session->changeChannel(picked);
}

void GuidePage::_playArchive(const GuideProgramme& programme) {
  // The player screen made for the channel plays it, as after a zap.
  const ChannelPosition picked{group_, row_};
  QPointer<PlayerSession> session = session_;
  _close();
  if (session) session->playArchive(picked, programme);
}

void GuidePage::_showDetailsDialog(const GuideProgramme& programme, const QString& channel) {
  AppNavigator* nav = AppNavigator::of(this);
  if (!nav) return;
  DialogBox dialog(QStringLiteral("guideDetails"), 460, 10);
  QStringList lines{programme.title,
                    channel + QStringLiteral("  ") + dayAndSpan(programme.start, programme.stop)};
  // Empty fields are left out; the description comes last.
  for (const QString& more :
       {programme.subTitle, programme.episode, programme.categories.join(QStringLiteral(", ")),
        programme.description}) {
    if (!more.isEmpty()) lines << more;
  }
  dialog.addText(lines.join(QLatin1Char('\n')))->setObjectName(QStringLiteral("guideDetailsText"));
  auto* close = dialog.addButton(context_.messages().lookup("confirm"), QStringLiteral("confirm"));
  QPointer<GuidePage> self(this);
  // Whichever way the dialog closes, the page takes the focus back if it still exists.
  nav->showDialog(dialog.widget(), {.dismissOnOutsideClick = true, .refuseEscape = false},
                  [self](const QVariant&) {
                    if (self) self->setFocus(Qt::OtherFocusReason);
                  });
  close->setFocus(Qt::OtherFocusReason);
}

void GuidePage::_jumpToNumber(qint64 number) {
  // A number past the last channel keeps the focus where it is.
  const auto position = positionOfNumber(channelLists_, number);
  // A number entered after the page closed changes nothing.
  if (!position || closed_) return;
  selectGroup(position->menuIndex, position->channelIndex);
  focusArea_ = QStringLiteral("grid");
  fetchView();
  update();
}

void GuidePage::_close() {
  if (closed_) return;
  closed_ = true;
  // Subscriptions go first, so a later bus event cannot reach _close again.
  subscriptions_.clear();
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this);
  // The session is told here, so the destructor does not tell it again.
  if (session_) session_->dialogClosed();
}

bool GuidePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only presses on this page are recorded, and no auto-repeats; the release handler acts only
    // on keys it finds here.
    if (!key->isAutoRepeat()) pressed_.insert(remoteKey(*key));
  }
  // Key presses always continue on to the handler.
  return false;
}

// Clicks are accepted, so they do not propagate to the parent widgets below the page.
void GuidePage::mousePressEvent(QMouseEvent* event) { event->accept(); }

void GuidePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new size changes the rows and seconds in view, so the view is clamped and fetched again.
  keepRowInView();
  fetchView();
}

QStringList GuidePage::detailsLines() const {
  // The channel's number is the group's first number plus the row.
  const QString channel = channels().isEmpty()
                              ? QString()
                              : QStringLiteral("%1  %2")
                                    .arg(firstNumberOfGroup(channelLists_, group_) + row_)
                                    .arg(channelName(row_));
  const std::optional<GuideProgramme> programme = focusedProgramme();
  if (!programme) return {context_.messages().lookup("guide_no_information"), channel};
  QStringList lines{programme->title, dayAndSpan(programme->start, programme->stop) +
                                          QStringLiteral("   ") + channel};
  QStringList about;
  for (const QString& part : {programme->subTitle, programme->episode,
                              programme->categories.join(QStringLiteral(", "))}) {
    if (!part.isEmpty()) about << part;
  }
  lines << about.join(QStringLiteral("  \u00b7  ")) << programme->description;
  return lines;
}

void GuidePage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture plays on beneath, dimmed.
  p.fillRect(rect(), QColor(0, 0, 0, 215));
  // marks_ is rebuilt on each paint with the (row, start) of every block that draws an archive
  // mark.
  marks_.clear();
  paintGroups(p);
  paintDetails(p);
  paintScale(p);
  const int inView = rowsInView();
  const int count = static_cast<int>(channels().size());
  const int gridTop = kDetailsHeight + kScaleHeight;
  for (int i = 0; i < inView && top_ + i < count; ++i)
    paintRow(p, top_ + i, gridTop + i * kRowPitch);
  // The present time, across every row.
  const qint64 t = now();
  if (t >= axisStart_ && t < axisEnd()) {
    const int x = kGroupWidth + kChannelWidth +
                  static_cast<int>((t - axisStart_) * kSlotWidth / kSlotSeconds);
    p.fillRect(QRect(x - 1, kDetailsHeight + kScaleHeight / 2, 2, height()),
               QColor::fromRgba(SQColor::lightBlue));
  }
  // painted is emitted after each paint.
  emit painted();
}

void GuidePage::paintGroups(QPainter& p) {
  p.fillRect(QRect(0, 0, kGroupWidth, height()), QColor(0, 0, 0, 153));
  setPixelFont(p, 18);
  const bool focused = focusArea_ == QLatin1String("group");
  // The selected group stays near the middle of the column.
  const int shown = std::max(1, (height() - 40) / kRowPitch);
  const int count = static_cast<int>(channelLists_.size());
  // The column keeps the selected group near the middle, clamped so the list never scrolls past
  // either end. Example: 10 groups with 11 shown gives first 0.
  const int first = std::clamp(group_ - 1 - shown / 2, 0, std::max(0, count - shown));
  for (int i = 0; i < shown && first + i < count; ++i) {
    const int group = first + i + 1;
    const QRect row(0, 20 + i * kRowPitch + 5, kGroupWidth, kRowPitch - 10);
    QColor text = Qt::white;
    // A focused column marks the selected group red; otherwise its text turns blue.
    if (group == group_ && focused) p.fillRect(row, Qt::red);
    if (group == group_ && !focused) text = QColor::fromRgba(SQColor::lightBlue);
    p.setPen(text);
    p.drawText(row.adjusted(20, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(menus_.value(group), Qt::ElideRight, row.width() - 24));
  }
}

void GuidePage::paintDetails(QPainter& p) {
  const QRect area(kGroupWidth + 20, 14, width() - kGroupWidth - 40, kDetailsHeight - 24);
  const QStringList lines = detailsLines();
  int y = area.top();
  setPixelFont(p, 24, true);
  p.setPen(Qt::white);
  p.drawText(QRect(area.left(), y, area.width(), 32), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(lines.value(0), Qt::ElideRight, area.width()));
  y += 36;
  setPixelFont(p, 16);
  p.setPen(QColor::fromRgba(SQColor::overlayText));
  for (int i = 1; i < 3 && i < lines.size(); ++i) {
    p.drawText(QRect(area.left(), y, area.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(lines[i], Qt::ElideRight, area.width()));
    y += 24;
  }
  if (lines.size() > 3 && !lines[3].isEmpty()) {
    setPixelFont(p, 14);
    p.setPen(Qt::white);
    p.drawText(QRect(area.left(), y, area.width(), area.bottom() - y),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines[3]);
  }
}

void GuidePage::paintScale(QPainter& p) {
  const int top = kDetailsHeight;
  const int left = kGroupWidth + kChannelWidth;
  p.fillRect(QRect(kGroupWidth, top, width() - kGroupWidth, kScaleHeight), QColor(0, 0, 0, 120));
  setPixelFont(p, 14);
  p.setPen(QColor::fromRgba(SQColor::overlayText));
  const QDateTime day = QDateTime::fromSecsSinceEpoch(axisStart_).toLocalTime();
  p.drawText(QRect(kGroupWidth + 20, top, kChannelWidth - 20, kScaleHeight),
             Qt::AlignLeft | Qt::AlignVCenter,
             QLocale().toString(day.date(), QStringLiteral("ddd d MMM")));
  p.setPen(Qt::white);
  // axisStart_ is slot-aligned, so each tick lands on a slot boundary.
  for (qint64 slot = axisStart_; slot < axisEnd(); slot += kSlotSeconds) {
    const int x = left + static_cast<int>((slot - axisStart_) * kSlotWidth / kSlotSeconds);
    p.fillRect(QRect(x, top + kScaleHeight - 8, 1, 8), QColor::fromRgba(SQColor::overlayText));
    p.drawText(QRect(x + 6, top, kSlotWidth - 6, kScaleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               guideClock(slot));
  }
}

void GuidePage::paintRow(QPainter& p, int row, int y) {
  // The row shows as focused only while the grid holds the focus.
  const bool focusedRow = row == row_ && focusArea_ == QLatin1String("grid");
  const QRect cell(kGroupWidth, y + kBlockGap, kChannelWidth - kBlockGap,
                   kRowPitch - 2 * kBlockGap);
  p.fillRect(cell, QColor::fromRgba(focusedRow ? kBlockNow : kBlock));
  const QString name = channelName(row);
  // The logo, as the menu rows have it, once the shared cache has it.
  GuideManager* guide = session_ ? session_->guide() : nullptr;
  LogoCache* logos = session_ ? session_->logos() : nullptr;
  int textLeft = cell.left() + 10;
  if (guide && logos) {
    const QImage logo = logos->logo(guide->logoAddress(name));
    if (!logo.isNull()) {
      // The logo is at most 56 px wide; the label moves 62 px right.
      const QSize size = logo.size().scaled(56, cell.height() - 12, Qt::KeepAspectRatio);
      p.drawImage(QRect(QPoint(textLeft, cell.center().y() - size.height() / 2), size), logo);
      textLeft += 62;
    }
  }
  setPixelFont(p, 16);
  p.setPen(Qt::white);
  const QString label =
      QStringLiteral("%1  %2").arg(firstNumberOfGroup(channelLists_, group_) + row).arg(name);
  const QRect labelRect(textLeft, cell.top(), cell.right() - textLeft - 6, cell.height());
  p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(label, Qt::ElideRight, labelRect.width()));

  const int left = kGroupWidth + kChannelWidth;
  const auto xOf = [&](qint64 t) {
    // Times are clamped to the axis, so a block reaching past either edge is cut there.
    return left + static_cast<int>((std::clamp(t, axisStart_, axisEnd()) - axisStart_) *
                                   kSlotWidth / kSlotSeconds);
  };
  const auto block = [&](qint64 start, qint64 stop, const QString& title, const QString& time,
                         bool focused, bool onNow, bool archived = false) {
    const QRect r(xOf(start) + kBlockGap / 2, y + kBlockGap, xOf(stop) - xOf(start) - kBlockGap,
                  kRowPitch - 2 * kBlockGap);
    // A block clamped to nothing, or narrower than the gap, is not drawn.
    if (r.width() <= 0) return;
    p.fillRect(r, focused ? QColor(Qt::red) : QColor::fromRgba(onNow ? kBlockNow : kBlock));
    // The mark is drawn only when archiveMarkRect finds room; the title then keeps clear of
    // kArchiveMarkRoom.
    const bool marked = archived && !archiveMarkRect(r).isEmpty();
    if (marked) {
      paintArchiveMark(p, r);
      marks_.append({row, start});
    }
    const QRect text = r.adjusted(8, 4, marked ? -kArchiveMarkRoom : -6, -4);
    // Too narrow for text, the block stays a plain coloured block.
    if (text.width() < 8) return;
    setPixelFont(p, 16);
    p.setPen(Qt::white);
    p.drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2 + 2),
               Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    if (time.isEmpty()) return;
    setPixelFont(p, 12);
    p.setPen(focused ? QColor(Qt::white) : QColor::fromRgba(SQColor::overlayText));
    p.drawText(QRect(text.left(), text.center().y() + 2, text.width(), text.height() / 2),
               Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(time, Qt::ElideRight, text.width()));
  };
  const qint64 t = now();
  // The focused block is picked by address: it is the very programme programmeAt returns for
  // focusTime_.
  const GuideProgramme* focused = focusedRow ? programmeAt(row, focusTime_) : nullptr;
  const auto held = rows_.constFind(row);
  // A channel without an archive never builds an address, not even to ask.
  const Catchup catchup = guide ? guide->catchup(name) : Catchup{};
  const Channel& channel = channels()[row];
  bool drawn = false;
  if (held != rows_.constEnd()) {
    for (const GuideProgramme& programme : held->programmes) {
      if (programme.stop <= axisStart_ || programme.start >= axisEnd()) continue;
      drawn = true;
      block(programme.start, programme.stop, programme.title,
            guideClock(programme.start) + QChar(0x2013) + guideClock(programme.stop),
            &programme == focused, programme.start <= t && t < programme.stop,
            catchup.hasArchive() && archivePlays(catchup, channel, programme, t));
    }
  }
  // A channel the guide knows nothing of in view: one block saying so; a
  // focus in a gap between programmes marks its half hour.
  const QString nothing = context_.messages().lookup("guide_no_information");
  // The no-information block spans the whole axis and is red when its row has the focus.
  if (!drawn)
    block(axisStart_, axisEnd(), nothing, QString(), focusedRow, false);
  else if (focusedRow && focused == nullptr)
    block(floorSlot(focusTime_), floorSlot(focusTime_) + kSlotSeconds, nothing, QString(), true,
          false);
}

}  // namespace velmaro
