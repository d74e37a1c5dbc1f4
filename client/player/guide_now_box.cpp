/*
 * Shows what is on now on one channel in a small rounded box above that channel's name label, and
 * the channel's logo inside the label. The box is a sibling of the label and the logo is a child
 * of it. An event filter on the label makes follow() keep the box centred above it and visible
 * only with it. start() runs once, from the timer or from a caller, and calls fill(). fill() reads
 * the guide's clock, now/next and logo address, then places the logo, moves the box and repaints.
 * After start(), guide changes refill the box, and a logo arriving for this channel's address is
 * shown.
 */
#include "player/guide_now_box.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/sq_color.h"
#include "player/logo_cache.h"

namespace velmaro {
namespace {

// Box size and its gap above the name label; follow() centres the box horizontally over the
// label's geometry.
constexpr int kWidth = 300;
constexpr int kHeight = 64;
constexpr int kGap = 6;
constexpr int kLogoWidth = 64;
constexpr int kLogoInset = 8;
// Longer than a zap on a slow stream, well within the 3 s the name shows.
constexpr int kNoPictureMs = 1000;

}  // namespace

// Takes seconds since the epoch and formats them in local time on a 24-hour clock.
QString guideClock(qint64 utc) {
  return QDateTime::fromSecsSinceEpoch(utc).toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString guideSpan(const GuideEntry& entry) {
  return guideClock(entry.start) + QChar(0x2013) + guideClock(entry.stop);
}

GuideNowBox::GuideNowBox(QLabel* anchor, GuideManager* guide, LogoCache* logos, QString channelName,
                         const Messages& texts)
    : QWidget(anchor->parentWidget()),
      anchor_(anchor),
      guide_(guide),
      logos_(logos),
      channelName_(std::move(channelName)),
      logo_(new QLabel(anchor)),
      texts_(texts) {
  // The box only displays; clicks pass through to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
  logo_->setObjectName(QStringLiteral("channelLogo"));
  logo_->setStyleSheet(QStringLiteral("background: transparent;"));
  logo_->setScaledContents(true);
  logo_->hide();
  anchor_->installEventFilter(this);
  // Filled after the new channel's first frame (start()): the guide lookup,
  // the logo and the name box's new margins then cost the zap nothing. A
  // stream that shows no picture still gets its guide a moment later.
  QTimer::singleShot(kNoPictureMs, this, &GuideNowBox::start);
  if (guide_) {
    // Before start() a guide change is ignored, so the first fill still waits for start().
    connect(guide_, &GuideManager::guideChanged, this, [this] {
      if (started_) fill();
    });
  }
  if (logos_) {
    connect(logos_, &LogoCache::logoReady, this, [this](const QString& address) {
      // The cache announces every logo it loads; only the address this channel's guide named is
      // shown.
      if (address == logoAddress_) showLogo();
    });
  }
}

QString GuideNowBox::nowText() const {
  // With no current programme, the first line of paintEvent comes out empty.
  if (!nowNext_.now) return {};
  return nowNext_.now->title + QStringLiteral("  ") + guideSpan(*nowNext_.now);
}

QString GuideNowBox::nextText() const {
  // Only the first upcoming entry is used; fill() asks the guide for one.
  if (nowNext_.next.isEmpty()) return {};
  const GuideEntry& next = nowNext_.next.first();
  return texts_.lookup("guide_next") + QStringLiteral(" ") + guideClock(next.start) +
         QStringLiteral("  ") + next.title;
}

void GuideNowBox::start() {
  // Whichever comes first, the timer or a caller, fills the box; the other does nothing.
  if (started_) return;
  started_ = true;
  fill();
}

void GuideNowBox::fill() {
  if (!guide_) return;
  // The progress bar reads now_, so it holds this moment until the next fill.
  now_ = guide_->now();
  nowNext_ = guide_->nowNext(channelName_, 1);
  logoAddress_ = guide_->logoAddress(channelName_);
  showLogo();
  follow();
  update();
}

void GuideNowBox::showLogo() {
  const QImage image = logos_ ? logos_->logo(logoAddress_) : QImage();
  // No cache, or no image yet: the label stays untouched and logoReady retries later.
  if (image.isNull()) return;
  logo_->setPixmap(QPixmap::fromImage(image));
  placeLogo();
  logo_->show();
}

void GuideNowBox::placeLogo() {
  // Before a logo arrives, the name label's margins are left as they are.
  if (logo_->pixmap().isNull()) return;
  // Inside the name box's rounded end, the name centred in what is left.
  const int end = anchor_->height() / 2;
  const QSize size = logo_->pixmap().size().scaled(
      kLogoWidth, std::max(1, anchor_->height() - 2 * kLogoInset), Qt::KeepAspectRatio);
  logo_->setGeometry(end - kLogoInset, (anchor_->height() - size.height()) / 2, size.width(),
                     size.height());
  anchor_->setContentsMargins(end + size.width(), 0, end, 0);
}

void GuideNowBox::follow() {
  const QRect a = anchor_->geometry();
  setGeometry(a.center().x() - kWidth / 2, a.top() - kGap - kHeight, kWidth, kHeight);
  // The box is hidden while the label is, or when the guide has neither a current nor a next
  // programme.
  setVisible(anchor_->isVisible() && (nowNext_.now || !nowNext_.next.isEmpty()));
  raise();
}

bool GuideNowBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_) {
    const auto type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show ||
        type == QEvent::Hide) {
      follow();
    }
    // A new label height changes the logo's size and the label's margins.
    if (type == QEvent::Resize) placeLogo();
  }
  // The label's events always continue to it; the filter only watches them.
  return QWidget::eventFilter(watched, event);
}

void GuideNowBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(SQColor::overlay));
  p.drawRoundedRect(rect(), 10, 10);
  const QRect inner = rect().adjusted(12, 6, -12, -6);
  QFont font = p.font();
  font.setPixelSize(15);
  p.setFont(font);
  p.setPen(Qt::white);
  // The inner height is split into thirds: title, bar, next. With kHeight 64, inner is 52 and line
  // is 17.
  const int line = inner.height() / 3;
  p.drawText(QRect(inner.left(), inner.top(), inner.width(), line),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(nowText(), Qt::ElideRight, inner.width()));
  // A zero or negative length would divide by zero, so no bar is drawn then.
  if (nowNext_.now && nowNext_.now->stop > nowNext_.now->start) {
    const GuideEntry& now = *nowNext_.now;
    // Example: a 20:00–21:00 programme with now_ at 20:15 gives 0.25; the clamp keeps times before
    // the start or after the stop within 0 to 1.
    const double done = std::clamp(double(now_ - now.start) / double(now.stop - now.start), 0., 1.);
    const QRectF bar(inner.left(), inner.top() + line + line / 2 - 1.5, inner.width(), 3);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(bar, 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * done, bar.height()), 1.5, 1.5);
  }
  font.setPixelSize(13);
  p.setFont(font);
  p.setPen(QColor(0xBB, 0xBB, 0xBB));
  p.drawText(QRect(inner.left(), inner.top() + 2 * line, inner.width(), line),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             p.fontMetrics().elidedText(nextText(), Qt::ElideRight, inner.width()));
}

}  // namespace velmaro
