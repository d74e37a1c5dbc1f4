/*
 * Helpers around archive playback: where a guide block shows its archive mark and how it is
 * painted, whether a player under a widget is playing a recording, and a dialog asking whether to
 * watch live or from the start. Painting goes through archiveMarkRect, so a block too narrow for
 * the mark draws nothing.
 */
#include "player/guide_archive.h"

#include <QPainter>
#include <QPushButton>

#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/dialog_box.h"
#include "player/archive_playback.h"
#include "player/media_player_page.h"

namespace velmaro {

namespace {

constexpr int kMarkSize = 14;

}  // namespace

QRect archiveMarkRect(const QRect& block) {
  // Blocks narrower than three times kArchiveMarkRoom get an empty rectangle, which
  // paintArchiveMark takes as no mark.
  if (block.width() < 3 * kArchiveMarkRoom) return {};
  return QRect(block.right() - kMarkSize - 5, block.top() + 5, kMarkSize, kMarkSize);
}

void paintArchiveMark(QPainter& p, const QRect& block) {
  const QRect mark = archiveMarkRect(block);
  if (mark.isEmpty()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // An arrow turning back: the time the archive goes back to.
  const QRectF ring = QRectF(mark).adjusted(2, 2, -2, -2);
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Arc angles are in sixteenths of a degree: the ring starts at 100° and sweeps 280°, leaving an
  // 80° gap at the upper right, with the arrowhead at the top beside the arc's start.
  p.drawArc(ring, 100 * 16, 280 * 16);
  const QPointF tip(ring.center().x() - 1, ring.top());
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPolygonF head;
  head << tip + QPointF(-4, 0) << tip + QPointF(1, -4) << tip + QPointF(1, 4);
  p.drawPolygon(head);
  p.restore();
}

bool playerPlaysRecording(const QWidget* over) {
  const AppNavigator* nav = AppNavigator::of(over);
  if (!nav) return false;
  // Every navigator entry is checked, so a player below the current page also counts.
  for (QWidget* entry : nav->entries()) {
    const auto* player = qobject_cast<const MediaPlayerPage*>(entry);
    if (player && player->archive() && player->archive()->active()) return true;
  }
  return false;
}

void showLiveOrStartDialog(QWidget* over, const Messages& texts, const QString& title,
                           std::function<void(std::optional<bool> fromStart)> chosen) {
  AppNavigator* nav = AppNavigator::of(over);
  if (!nav) return;
  DialogBox dialog(QStringLiteral("liveOrStart"));
  dialog.addText(title);
  auto* live =
      dialog.addButton(texts.lookup("guide_watch_live"), QStringLiteral("watchLive"), false);
  dialog.addButton(texts.lookup("guide_from_start"), QStringLiteral("fromStart"), true);
  nav->showDialog(dialog.widget(), {.dismissOnOutsideClick = true, .refuseEscape = false},
                  [chosen = std::move(chosen)](const QVariant& result) {
                    // An invalid result, with no button chosen, reaches chosen as nullopt rather
                    // than false.
                    chosen(result.isValid() ? std::optional<bool>(result.toBool()) : std::nullopt);
                  });
  live->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmaro
