/*
 * Checks after a remote key that the screen is still drivable. remoteInvariantBroken returns an
 * empty string when all is well, or a sentence naming what went wrong. It looks at the navigator's
 * top page and the focused widget, with separate rules for the player, the channel menu and the
 * guide. Other pages need visible focus inside the top page, drawn in the red focus style, judged
 * by counting red pixels in a grab. MenuBackWatch wraps each key: beforeKey counts Backs pressed
 * while the menu is on top, and afterKey reports a menu that survives repeated Backs or a close
 * that does not land focused in the player.
 */
#include "remote_invariant.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "kit/app_navigator.h"
#include "kit/busy_indicator.h"
#include "player/guide_page.h"
#include "player/home_page.h"
#include "player/media_player_page.h"
#include "player/menu.h"

namespace velmaro::test {
namespace {

// Names a widget by class and object name for the messages, or "nothing" for null.
QString describe(const QWidget* w) {
  if (w == nullptr) return QStringLiteral("nothing");
  return QStringLiteral("%1 \"%2\"")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// The focus style fills the control with solid red; a fifth of its pixels
// leaves room for its text and rounded corners.
bool drawnFocused(QWidget* w) {
  const QImage picture = w->grab().toImage();
  if (picture.isNull()) return false;
  qint64 red = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  // The fifth is checked without division: a 100 x 40 grab needs at least 800 red pixels.
  return red * 5 >= qint64(picture.width()) * picture.height();
}

// The expected focus depends on the menu's focus area: the menu column, the channel column, or
// otherwise the slot button at the user index.
QString menuFocusBroken(const Menu& menu, QWidget* focus) {
  if (!menu.isReady()) return QStringLiteral("the channel menu is not ready");
  QWidget* expected = nullptr;
  if (menu.focusArea() == QLatin1String("menu")) {
    expected = menu.menuColumn();
  } else if (menu.focusArea() == QLatin1String("channel")) {
    expected = menu.channelColumn();
  } else {
    expected = menu.slotButton(menu.userIndex());
  }
  // The favourites and recent groups come and go: the selection never points
  // past the rows of the column shown.
  if (menu.focusArea() == QLatin1String("channel") &&
      menu.selectedChannelIndex() >= menu.channelColumn()->model()->rowCount())
    return QStringLiteral("the channel menu selects row %1 of %2")
        .arg(menu.selectedChannelIndex())
        .arg(menu.channelColumn()->model()->rowCount());
  if (focus != expected || !expected->isVisible())
    return QStringLiteral("the channel menu's focus area is %1 but the focus is on %2")
        .arg(menu.focusArea(), describe(focus));
  if (auto* button = qobject_cast<QPushButton*>(expected); button && !drawnFocused(button))
    return QStringLiteral("the menu's focused %1 is not drawn red").arg(describe(button));
  return {};
}

// The guide grid paints its own focus: the focused programme (or the
// selected group) filled red, in a page that holds the keys.
QString guideFocusBroken(GuidePage& guide, QWidget* focus) {
  // The guide takes the keys itself, so focus on any child counts as wrong.
  if (focus != &guide)
    return QStringLiteral("the guide is on top but the focus is on %1").arg(describe(focus));
  // The focused row must lie from topRow up to topRow + rowsInView - 1. With topRow 3 and 5 rows
  // in view, rows 3 to 7 pass.
  if (guide.focusArea() == QLatin1String("grid") &&
      (guide.focusedRow() < guide.topRow() ||
       guide.focusedRow() >= guide.topRow() + guide.rowsInView()))
    return QStringLiteral("the guide's focused row %1 is out of view").arg(guide.focusedRow());
  const QImage picture = guide.grab().toImage();
  qint64 red = 0;
  // Every second pixel is sampled in each direction, a quarter of the grab.
  for (int y = 0; y < picture.height(); y += 2) {
    for (int x = 0; x < picture.width(); x += 2) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
    }
  }
  // A block or group row is at least 40 x 40 pixels: 400 of every other one.
  if (red < 400)
    return QStringLiteral("the guide shows no focus in its %1 (%2 red pixels)")
        .arg(guide.focusArea())
        .arg(red);
  return {};
}

}  // namespace

// Checks run in order and the first failure wins: empty stack, a vanished top, the home page alone
// on top, a busy hold, then the rules for each kind of page.
QString remoteInvariantBroken(const AppNavigator& navigator) {
  if (navigator.depth() == 0) return QStringLiteral("the stack is empty");
  QWidget* top = navigator.top();
  if (top == nullptr) return QStringLiteral("the top entry is gone");
  if (qobject_cast<HomePage*>(top)) return QStringLiteral("the launcher is on top alone");
  QWidget* focus = QApplication::focusWidget();
  // The busy indicator holds the keys while a call is out; its time is checked apart.
  if (auto* busy = qobject_cast<BusyIndicator*>(focus); busy && busy->isBusy()) return {};
  // The player passes with the focus on itself or on any widget inside it; no focus style is
  // checked.
  if (auto* player = qobject_cast<MediaPlayerPage*>(top)) {
    if (focus == nullptr || (focus != player && !player->isAncestorOf(focus)))
      return QStringLiteral("the player is on top but the focus is on %1").arg(describe(focus));
    return {};
  }
  if (auto* menu = qobject_cast<Menu*>(top)) return menuFocusBroken(*menu, focus);
  if (auto* guide = qobject_cast<GuidePage*>(top)) return guideFocusBroken(*guide, focus);
  if (focus == nullptr) return QStringLiteral("nothing has the focus on %1").arg(describe(top));
  if (!focus->isVisible()) return QStringLiteral("the focused %1 is hidden").arg(describe(focus));
  if (focus != top && !top->isAncestorOf(focus))
    return QStringLiteral("the focus is on %1, outside the top %2")
        .arg(describe(focus), describe(top));
  // A text field shows its cursor.
  if (qobject_cast<QLineEdit*>(focus)) return {};
  // A widget counts as styled only if it is a button or has remoteFocus set true, and it must then
  // also pass drawnFocused.
  const bool styled =
      qobject_cast<QAbstractButton*>(focus) || focus->property("remoteFocus").toBool();
  if (!styled || !drawnFocused(focus))
    return QStringLiteral("the focused %1 is not drawn in the focus style").arg(describe(focus));
  return {};
}

// Back and Escape both count as Back. Any other key, or a Back while another page is on top,
// resets inARow_ to zero, so it counts consecutive Backs in the menu; backsInMenu_ keeps counting
// across runs.
void MenuBackWatch::beforeKey(const AppNavigator& navigator, int key) {
  const bool back = key == Qt::Key_Back || key == Qt::Key_Escape;
  if (!back || !qobject_cast<Menu*>(navigator.top())) {
    inARow_ = 0;
    return;
  }
  ++inARow_;
  ++backsInMenu_;
}

// Nothing is checked unless the last key was a Back in the menu. A single Back that leaves the
// menu open passes; two or more in a row fail. Once the menu has closed, the close is counted, the
// run resets, and the new top must be the player holding the focus.
QString MenuBackWatch::afterKey(const AppNavigator& navigator) {
  if (inARow_ == 0) return {};
  QWidget* top = navigator.top();
  if (qobject_cast<Menu*>(top)) {
    if (inARow_ < 2) return {};
    return QStringLiteral("%1 Backs in a row left the channel menu open").arg(inARow_);
  }
  ++closes_;
  inARow_ = 0;
  auto* player = qobject_cast<MediaPlayerPage*>(top);
  if (player == nullptr)
    return QStringLiteral("Back from the channel menu led to %1, not the player")
        .arg(describe(top));
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || (focus != player && !player->isAncestorOf(focus)))
    return QStringLiteral("Back closed the channel menu but the focus is on %1")
        .arg(describe(focus));
  return {};
}

}  // namespace velmaro::test
