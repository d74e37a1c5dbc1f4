#pragma once

#include <QColor>
#include <QIcon>

namespace velmaro {

// The few line icons the account and settings screens draw themselves, so
// that they stay sharp at any scale and need no image files.
enum class PageIcon {
  backArrow,     // the account screens' back button
  replyArrow,    // the settings and about screens' back button
  pencil,        // a field row's edit button
  forwardArrow,  // the end of a settings row
};

QIcon pageIcon(PageIcon icon, QColor color = Qt::white, int size = 24);

}  // namespace velmaro
