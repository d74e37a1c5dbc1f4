#pragma once

#include <QRect>
#include <functional>
#include <optional>

class QPainter;
class QString;
class QWidget;

namespace velmaro {

class Messages;

// The catch-up mark in a programme's block: a small turning arrow in its top
// right corner, for programmes the channel's archive holds. The block's
// title keeps clear of kArchiveMarkRoom pixels at its right.
inline constexpr int kArchiveMarkRoom = 22;
// Where the mark of a block is drawn, and whether the block is wide enough
// for one.
QRect archiveMarkRect(const QRect& block);
void paintArchiveMark(QPainter& p, const QRect& block);

// Whether the player screen under over plays a recording: going live on its
// own channel is then a change, not a no-op.
bool playerPlaysRecording(const QWidget* over);

// Asks what OK on the programme on air means: "watch live" (focused, so OK
// twice is what OK always did) or "from the start". chosen hears true for
// the start, false for live, and nothing after a Back or a click outside.
void showLiveOrStartDialog(QWidget* over, const Messages& texts, const QString& title,
                           std::function<void(std::optional<bool> fromStart)> chosen);

}  // namespace velmaro
