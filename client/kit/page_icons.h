#pragma once

#include <QColor>
#include <QIcon>

class QBoxLayout;
class QPushButton;
class QWidget;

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

// The column of a page's back button at the left of its root row; returns
// the button (named "back") for the page to connect.
QPushButton* addBackColumn(QWidget* page, QBoxLayout* root, PageIcon icon,
                           const QString& styleSheet);

}  // namespace velmaro
