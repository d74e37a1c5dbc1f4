/*
 * Draws the icons of PageIcon as stroked vector paths and builds the back-button column that pages
 * put at the left of their root row. iconPath gives each icon as an open or closed path on a 24 by
 * 24 grid. pageIcon strokes that path into transparent pixmaps at one and two times the requested
 * size, so one QIcon carries a sharp pixmap for normal and doubled device pixel ratios.
 * addBackColumn puts a button with the white default icon into a padded column whose stretch keeps
 * it at the top.
 */
#include "kit/page_icons.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

namespace velmaro {
namespace {

// Paths on a 24 x 24 grid.
QPainterPath iconPath(PageIcon icon) {
  QPainterPath path;
  // The switch has no default, so a value outside the four cases returns an empty path and draws
  // nothing.
  switch (icon) {
    case PageIcon::backArrow:
      path.moveTo(20, 12);
      path.lineTo(4, 12);
      path.moveTo(11, 5);
      path.lineTo(4, 12);
      path.lineTo(11, 19);
      break;
    case PageIcon::replyArrow:
      path.moveTo(10, 5);
      path.lineTo(3, 11);
      path.lineTo(10, 17);
      path.moveTo(3, 11);
      path.cubicTo(12, 11, 20, 11, 21, 20);
      break;
    case PageIcon::pencil:
      path.moveTo(4, 20);
      path.lineTo(5, 15);
      path.lineTo(16, 4);
      path.lineTo(20, 8);
      path.lineTo(9, 19);
      path.closeSubpath();
      path.moveTo(13, 7);
      path.lineTo(17, 11);
      break;
    case PageIcon::forwardArrow:
      path.moveTo(9, 4);
      path.lineTo(17, 12);
      path.lineTo(9, 20);
      break;
  }
  return path;
}

}  // namespace

QIcon pageIcon(PageIcon icon, QColor color, int size) {
  QIcon result;
  for (int scale : {1, 2}) {
    QPixmap pixmap(size * scale, size * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The grid is scaled, pen width included: for size 24 at scale 2 the pixmap is 48 pixels, the
    // factor is 2, grid point (20, 12) lands at (40, 24) and the 2.0 pen is 4 pixels wide.
    painter.scale(size * scale / 24.0, size * scale / 24.0);
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(iconPath(icon));
    painter.end();
    // A ratio of 2 makes the 48-pixel pixmap count as 24 logical pixels, so QIcon picks it on
    // doubled screens.
    pixmap.setDevicePixelRatio(scale);
    result.addPixmap(pixmap);
  }
  return result;
}

QPushButton* addBackColumn(QWidget* page, QBoxLayout* root, PageIcon icon,
                           const QString& styleSheet) {
  auto* left = new QVBoxLayout;
  left->setContentsMargins(10, 10, 10, 10);
  auto* back = new QPushButton(page);
  back->setObjectName(QStringLiteral("back"));
  back->setIcon(pageIcon(icon));
  back->setIconSize(QSize(26, 26));
  back->setStyleSheet(styleSheet);
  left->addWidget(back);
  left->addStretch(1);
  root->addLayout(left);
  return back;
}

}  // namespace velmaro
