/*
 * Makes the list views of the channel menu and paints their rows. makeMenuColumn creates a
 * borderless list view with hidden scroll bars and no selection of its own, and hands it a
 * RowDelegate. The delegate reads the whole look of a row from model roles: Qt::UserRole for
 * selected, kFocusedRole for the column holding the keys, and, on channel rows only, the playing
 * mark, missing, favourite, number, logo and guide title. Menu rows use just the text and the
 * selected and focused colours.
 */
#include "player/menu_rows.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "kit/sq_color.h"

namespace velmaro {

using namespace menu_rows;

namespace {

// Rows of 50 px inside 5 px margins; the selected row is red while its column
// has the keys, and a menu entry turns light blue while the keys are elsewhere.
class RowDelegate : public QStyledItemDelegate {
 public:
  // channelRows chooses between the channel column's rows and the plain menu-entry rows.
  RowDelegate(bool channelRows, QObject* parent)
      : QStyledItemDelegate(parent), channelRows_(channelRows) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Every row has the same height and no width of its own, so the view lays the rows out across
    // its full width.
    return {0, kMenuRowPitch};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect row = option.rect.adjusted(0, kMenuRowMargin, 0, -kMenuRowMargin);
    const bool selected = index.data(Qt::UserRole).toBool();
    const bool focused = index.data(kFocusedRole).toBool();
    QColor text = Qt::white;
    if (selected && focused) p->fillRect(row, Qt::red);
    // Only menu rows show the selection once their column has lost the keys; channel rows stay
    // white.
    if (selected && !focused && !channelRows_) text = QColor::fromRgba(SQColor::lightBlue);
    // Grey for a missing channel wins over the light blue set above.
    if (channelRows_ && index.data(kMissingRole).toBool()) text = QColor::fromRgba(SQColor::gray);
    QRect textRect = row.adjusted(20, 0, -4, 0);
    if (channelRows_) {
      // A 24 px square centred in the row: for a 40 px row its top is 8 px down.
      const QRect lead(row.left() + 4, row.top() + (row.height() - 24) / 2, 24, 24);
      if (index.data(kPlayingRole).toBool()) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(lead).adjusted(3, 3, -3, -3);
        p->setPen(QPen(Qt::white, 1.5));
        p->drawEllipse(circle);
        QPainterPath triangle;
        const QPointF c = circle.center();
        triangle.moveTo(c.x() - 3, c.y() - 5);
        triangle.lineTo(c.x() + 5, c.y());
        triangle.lineTo(c.x() - 3, c.y() + 5);
        triangle.closeSubpath();
        p->fillPath(triangle, Qt::white);
        p->restore();
      }
      // The text starts after the lead square on every channel row, playing or not, so the names
      // stay aligned.
      textRect = row.adjusted(4 + 24 + 5, 0, -4, 0);
    }
    QFont font = option.font;
    font.setPixelSize(18);
    p->setFont(font);
    p->setPen(text);
    QString label = index.data(Qt::DisplayRole).toString();
    // Channels carry the number the player's digit keys jump to.
    if (channelRows_ && index.data(kFavouriteRole).toBool())
      label = QStringLiteral("\u2605 ") + label;
    // The star is added first, so the number comes before it: 12, then the star, then the name.
    if (channelRows_ && index.data(kNumberRole).isValid())
      label = QStringLiteral("%1  %2").arg(index.data(kNumberRole).toLongLong()).arg(label);
    const QImage logo = channelRows_ ? index.data(kLogoRole).value<QImage>() : QImage();
    if (!logo.isNull()) {
      // The logo fits a box 56 px wide and 14 px less than the row's height: a 200×100 logo in a
      // 40 px row becomes 52×26.
      const QSize size = logo.size().scaled(56, row.height() - 14, Qt::KeepAspectRatio);
      const QRect at(row.right() - 4 - size.width(), row.center().y() - size.height() / 2,
                     size.width(), size.height());
      p->drawImage(at, logo);
      // The name and title stop 6 px short of the logo.
      textRect.setRight(at.left() - 6);
    }
    const QString programme = channelRows_ ? index.data(kGuideRole).toString() : QString();
    if (programme.isEmpty()) {
      p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
      return;
    }
    // The programme now on, small and grey under the name.
    p->drawText(textRect.adjusted(0, 2, 0, -textRect.height() / 2 + 2),
                Qt::AlignBottom | Qt::AlignLeft | Qt::TextSingleLine, label);
    // The name sits at the bottom of the upper half and the title at the top of the lower half,
    // cut off with an ellipsis when too wide.
    font.setPixelSize(12);
    p->setFont(font);
    p->setPen(QColor::fromRgba(SQColor::overlayText));
    const QRect below = textRect.adjusted(0, textRect.height() / 2 + 2, 0, 0);
    p->drawText(below, Qt::AlignTop | Qt::AlignLeft | Qt::TextSingleLine,
                p->fontMetrics().elidedText(programme, Qt::ElideRight, below.width()));
  }

 private:
  bool channelRows_;
};

// Makes setViewportMargins public so makeColumn can set the margins from outside the view.
class Column : public QListView {
 public:
  using QListView::QListView;
  using QListView::setViewportMargins;
};

QListView* makeColumn(QWidget* parent, int alpha) {
  auto* view = new Column(parent);
  view->setUniformItemSizes(true);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setFrameShape(QFrame::NoFrame);
  // Focus comes from keys only: a click selects but leaves the focus as it was.
  view->setFocusPolicy(Qt::TabFocus);
  // The 20 px above and below lets the first and last rows scroll clear of the column's edges.
  view->setViewportMargins(0, 20, 0, 20);
  // alpha is the background's opacity, from 0 (clear) to 255 (solid black).
  view->setStyleSheet(
      QStringLiteral("QListView { background: rgba(0, 0, 0, %1); border: none; outline: none; }")
          .arg(alpha));
  return view;
}

}  // namespace

QListView* makeMenuColumn(QWidget* parent, int alpha, bool channelRows) {
  QListView* view = makeColumn(parent, alpha);
  // The delegate is a child of the view, so it is deleted with it.
  view->setItemDelegate(new RowDelegate(channelRows, view));
  return view;
}

}  // namespace velmaro
