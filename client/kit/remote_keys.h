#pragma once

// The remote-control kit. How a page uses it:
//
//  - The program keeps one RemoteKeys for as long as its window lives, and
//    the shell sets the red focus style (remoteStyleSheet()). From then on Select, Enter, Return
//    and Space click whatever button has the focus, on every page and dialog.
//  - A page whose controls are walked with the arrow keys calls
//    enableDirectionalFocus(this) in its constructor. Up/Down/Left/Right then
//    move the focus to the nearest focusable control in that direction,
//    scrolling an enclosing QScrollArea to it; Tab/Backtab keep Qt's order.
//    A line edit keeps Left/Right for its cursor until it reaches an end.
//    Dialogs shown through AppNavigator are scopes already.
//  - A page that acts on key release only (player, channel menu) does not opt
//    in; it installs a KeyReleaseHandler and reacts once per physical release.
//
// Custom focusable controls other than buttons get the red style by setting
// the dynamic property "remoteFocus" to true.

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QWidget;

namespace velmaro {

// The X keysym "Select" (0xff60) reaches Qt as key 0; only XF86Select maps to
// Qt::Key_Select. Returns the event's key with that case folded in.
int remoteKey(const QKeyEvent& event);
bool isActivationKey(int key);  // Select, Enter, Return, Space

enum class FocusDirection { up, down, left, right };

// The focusable, visible, enabled control of scope nearest to from in the
// given direction, by geometry; nullptr when there is none that way.
QWidget* neighbourInDirection(QWidget* scope, QWidget* from, FocusDirection direction);

// Marks scope so that the arrow keys move the focus among its controls.
void enableDirectionalFocus(QWidget* scope);
// Marks widget as handling the arrow keys of its controls itself, also when
// it lies inside a scope (the channel menu inside its dialog frame).
void disableDirectionalFocus(QWidget* widget);
bool hasDirectionalFocus(const QWidget* widget);  // widget or an ancestor is a scope

// Application-wide key handling for activation and directional focus.
class RemoteKeys : public QObject {
  Q_OBJECT
 public:
  // Filters the application's key events until destroyed; one at a time.
  explicit RemoteKeys(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool handlePress(QWidget* focus, QKeyEvent* event);
  // Keys whose press we took; their releases are taken too, so that a button
  // does not see a lone release and Qt does not click it a second time.
  QSet<int> swallowedReleases_;
  bool forwarding_ = false;  // a key we send on ourselves passes untouched
};

// The application style sheet: a focused, hovered or pressed control is drawn
// solid red.
QString remoteStyleSheet();

// For pages that act on the release of a key only: presses and auto-repeats
// of the keys it handles are taken and dropped, and onRelease runs once per
// physical release. onRelease returns whether it handled the key; keys it
// does not handle pass on untouched.
class KeyReleaseHandler : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<bool(int key)>;
  // Installs itself on target and is owned by it.
  KeyReleaseHandler(QWidget* target, QList<int> keys, Handler onRelease);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QList<int> keys_;
  Handler onRelease_;
};

}  // namespace velmaro
