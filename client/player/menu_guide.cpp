/*
 * Feeds the channel menu's rows with guide titles and logos, and fills the panel of next
 * programmes. titleFor answers from the titles_ cache, otherwise queues the name in wanted_, and a
 * zero-delay fetch reads the whole batch at once. Both a finished fetch and an arriving logo emit
 * titlesArrived, so the menu redraws the rows in view. showNextFor rebuilds the panel text on each
 * call.
 */
#include "player/menu_guide.h"

#include <QLabel>
#include <QTimer>

#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "player/guide_now_box.h"
#include "player/logo_cache.h"

namespace velmaro {

MenuGuide::MenuGuide(GuideManager* guide, LogoCache* logos, QWidget* panelParent,
                     const Messages& texts)
    : QObject(panelParent),
      guide_(guide),
      texts_(texts),
      panel_(new QLabel(panelParent)),
      logos_(logos) {
  // Logo arrivals reuse titlesArrived: either way the rows only need drawing again.
  if (logos_) connect(logos_, &LogoCache::logoReady, this, &MenuGuide::titlesArrived);
  panel_->setTextFormat(Qt::PlainText);
  panel_->setStyleSheet(QStringLiteral(
      "background: rgba(0, 0, 0, 153); color: white; font-size: 14px; padding: 8px;"));
  panel_->setFixedWidth(260);
  panel_->setWordWrap(true);
  // Clicks pass through the panel to whatever lies beneath it.
  panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  panel_->hide();
  if (guide_) {
    // A changed guide empties the cache, so the next titleFor of each channel asks again.
    connect(guide_, &GuideManager::guideChanged, this, [this] {
      titles_.clear();
      emit titlesArrived();
    });
  }
}

QString MenuGuide::titleFor(const QString& channelName) {
  if (!guide_) return {};
  const auto known = titles_.constFind(channelName);
  if (known != titles_.constEnd()) return *known;
  // Only the first name of a batch schedules fetch; names asked before it runs join the same
  // batch.
  if (wanted_.isEmpty()) QTimer::singleShot(0, this, &MenuGuide::fetch);
  wanted_.insert(channelName);
  return {};
}

QImage MenuGuide::logoFor(const QString& channelName) {
  if (!guide_ || !logos_) return {};
  return logos_->logo(guide_->logoAddress(channelName));
}

void MenuGuide::fetch() {
  if (!guide_ || wanted_.isEmpty()) return;
  for (const QString& name : std::as_const(wanted_)) {
    const NowNext nowNext = guide_->nowNext(name, 0);
    // A channel with nothing on now stores an empty title, so it is not asked for again.
    titles_.insert(name, nowNext.now ? nowNext.now->title : QString());
  }
  wanted_.clear();
  emit titlesArrived();
}

void MenuGuide::showNextFor(const QString& channelName, int left, int top) {
  if (!guide_ || channelName.isEmpty()) {
    panel_->hide();
    return;
  }
  const NowNext nowNext = guide_->nowNext(channelName, kNextShown);
  QStringList lines;
  if (nowNext.now) lines << guideSpan(*nowNext.now) + QStringLiteral("  ") + nowNext.now->title;
  if (!nowNext.next.isEmpty()) lines << texts_.lookup("guide_next");
  for (const GuideEntry& next : nowNext.next) {
    lines << guideClock(next.start) + QStringLiteral("  ") + next.title;
  }
  if (lines.isEmpty()) {
    panel_->hide();
    return;
  }
  panel_->setText(lines.join(QLatin1Char('\n')));
  panel_->adjustSize();
  const int parentHeight = panel_->parentWidget()->height();
  // The panel is kept inside its parent: in a 600 px parent, a 200 px panel asked for at top 500
  // goes to 400, and a panel taller than the parent goes to 0.
  panel_->move(left, std::clamp(top, 0, std::max(0, parentHeight - panel_->height())));
  panel_->show();
  panel_->raise();
}

}  // namespace velmaro
