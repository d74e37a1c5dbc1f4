/*
 * Gives a remote control's keys their meaning across the application. One application-wide filter,
 * RemoteKeys, turns an activation key on a focused button, line edit or link label into one click,
 * one Return or one followed link, and records the key so that its release is also taken. Arrow
 * keys pressed in a widget under a directional-focus scope move the focus to the geometrically
 * nearest control, found by boxing the candidates in scope coordinates, keeping those that lie
 * that way, preferring those that share a row or column, then the lowest score. The scope is a
 * dynamic property that scopeOf finds on the nearest ancestor carrying it. KeyReleaseHandler is
 * the per-page alternative that acts on releases only.
 */
#include "kit/remote_keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>

namespace velmaro {
namespace {

constexpr quint32 kSelectKeysym = 0xff60;
// Dynamic property on a widget: true makes it a scope, false makes it and everything below it
// handle the arrows itself.
constexpr char kScopeProperty[] = "velmaroDirectionalFocus";

// Coordinates are 64-bit so the squared distances in score cannot overflow for any widget
// geometry.
struct Box {
  qint64 left, top, right, bottom;  // right and bottom exclusive
  qint64 centerX() const { return (left + right) / 2; }
  qint64 centerY() const { return (top + bottom) / 2; }
};

// Maps into scope coordinates, so all boxes compared by one search share one origin.
Box boxOf(QWidget* scope, QWidget* widget) {
  const QPoint origin = widget->mapTo(scope, QPoint(0, 0));
  return {origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
}

// The candidate lies in the direction at all: it begins beyond the source's
// near edge or reaches further than the source on the far side.
bool liesTowards(FocusDirection d, const Box& s, const Box& c) {
  // Example for right: source spans x 0 to 100. A candidate from 50 to 200 passes (it starts
  // further right and ends further right). One from 0 to 80 fails, since it neither starts right
  // of 0 nor begins at or past 100.
  switch (d) {
    case FocusDirection::left:
      return (s.right > c.right || s.left >= c.right) && s.left > c.left;
    case FocusDirection::right:
      return (s.left < c.left || s.right <= c.left) && s.right < c.right;
    case FocusDirection::up:
      return (s.bottom > c.bottom || s.top >= c.bottom) && s.top > c.top;
    case FocusDirection::down:
      return (s.top < c.top || s.bottom <= c.top) && s.bottom < c.bottom;
  }
  return false;
}

// Shares a row (for left/right) or a column (for up/down) with the source.
bool inBeam(FocusDirection d, const Box& s, const Box& c) {
  // Edges are exclusive, so a candidate that only touches the source's top or bottom edge is not
  // in the beam.
  if (d == FocusDirection::left || d == FocusDirection::right)
    return c.bottom > s.top && c.top < s.bottom;
  return c.right > s.left && c.left < s.right;
}

// Example for right: source right edge 100, centre y 50. A candidate with left edge 110 and centre
// y 80 scores 13 × 10² + 30² = 1300 + 900 = 2200.
qint64 score(FocusDirection d, const Box& s, const Box& c) {
  qint64 major = 0;
  qint64 minor = 0;
  switch (d) {
    case FocusDirection::left:
      major = s.left - c.right;
      minor = s.centerY() - c.centerY();
      break;
    case FocusDirection::right:
      major = c.left - s.right;
      minor = s.centerY() - c.centerY();
      break;
    case FocusDirection::up:
      major = s.top - c.bottom;
      minor = s.centerX() - c.centerX();
      break;
    case FocusDirection::down:
      major = c.top - s.bottom;
      minor = s.centerX() - c.centerX();
      break;
  }
  // Overlapping boxes give a negative gap. Clamped to 0, they rank by sideways offset alone.
  major = std::max<qint64>(major, 0);
  // Distance along the direction weighs more than sideways offset, so that
  // the control straight ahead wins over a nearer one off to the side.
  return 13 * major * major + minor * minor;
}

// A scroll area is a frame, never a control: nothing draws it focused.
bool isFocusTarget(QWidget* w) {
  // StrongFocus and TabFocus both contain the TabFocus bit; ClickFocus-only and NoFocus widgets
  // are skipped. A widget with a focus proxy is skipped, so that only the proxy can be chosen.
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
         w->focusProxy() == nullptr && !qobject_cast<QScrollArea*>(w);
}

QWidget* scopeOf(QWidget* w) {
  // The nearest ancestor that has the property decides, so a false below a scope turns arrows off
  // for its subtree. The walk stops at a window, so a dialog never joins the scope of the window
  // below it.
  for (; w != nullptr; w = w->parentWidget()) {
    if (const QVariant scope = w->property(kScopeProperty); scope.isValid())
      return scope.toBool() ? w : nullptr;
    if (w->isWindow()) break;
  }
  return nullptr;
}

std::optional<FocusDirection> directionOf(int key) {
  switch (key) {
    case Qt::Key_Up:
      return FocusDirection::up;
    case Qt::Key_Down:
      return FocusDirection::down;
    case Qt::Key_Left:
      return FocusDirection::left;
    case Qt::Key_Right:
      return FocusDirection::right;
    default:
      return std::nullopt;
  }
}

// Controls that need some arrow keys for themselves.
bool keepsArrow(QWidget* w, FocusDirection d) {
  // A line edit moves its cursor until it reaches an end, then lets go.
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // With a selection, Left and Right go to the edit so it can collapse the selection; Up and
    // Down still move the focus.
    if (edit->hasSelectedText()) return d == FocusDirection::left || d == FocusDirection::right;
    if (d == FocusDirection::left) return edit->cursorPosition() > 0;
    // Right leaves the edit only once the cursor sits after the last character.
    if (d == FocusDirection::right) return edit->cursorPosition() < edit->text().size();
    return false;
  }
  // These controls keep all four arrows, so focus never leaves them by arrow.
  return qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

void revealInScrollArea(QWidget* w) {
  // Each enclosing scroll area is asked in turn, so nested areas all scroll. The ancestor check
  // skips an area when the widget is not inside its content widget.
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      if (area->widget() != nullptr && area->widget()->isAncestorOf(w)) {
        area->ensureWidgetVisible(w, 0, 0);
      }
    }
  }
}

// A label follows its focused link on Return. A paragraph with a single link
// follows that one even when the focus came by arrow and no link is marked.
void activateLabelLink(QLabel* label) {
  // First lets the label handle a synthetic Return, which it accepts when a link is marked. Only
  // then does it fall back to the text's href attributes.
  QKeyEvent follow(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  follow.setAccepted(false);
  QApplication::sendEvent(label, &follow);
  if (follow.isAccepted()) return;
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  QStringList links;
  // Zero or several links follow nothing, because no link is marked to choose between them.
  for (auto it = href.globalMatch(label->text()); it.hasNext();) links << it.next().captured(1);
  if (links.size() == 1) emit label->linkActivated(links.first());
}

}  // namespace

int remoteKey(const QKeyEvent& event) {
  // Only a key-0 event whose native keysym is Select is folded in; any other key passes unchanged.
  if (event.key() == 0 && event.nativeVirtualKey() == kSelectKeysym) return Qt::Key_Select;
  return event.key();
}

bool isActivationKey(int key) {
  return key == Qt::Key_Select || key == Qt::Key_Enter || key == Qt::Key_Return ||
         key == Qt::Key_Space;
}

// A candidate in the beam beats any candidate outside it, whatever the scores. Within the same
// group the lowest score wins, and on equal scores the first in findChildren order stays, because
// the comparison is strict. Ancestors of from are skipped, and so are widgets in another window,
// such as a dialog parented inside scope.
QWidget* neighbourInDirection(QWidget* scope, QWidget* from, FocusDirection direction) {
  if (scope == nullptr || from == nullptr) return nullptr;
  const Box source = boxOf(scope, from);
  QWidget* best = nullptr;
  bool bestInBeam = false;
  qint64 bestScore = std::numeric_limits<qint64>::max();
  const auto children = scope->findChildren<QWidget*>();
  for (QWidget* candidate : children) {
    if (candidate == from || candidate->isAncestorOf(from) || !isFocusTarget(candidate)) continue;
    if (candidate->window() != from->window()) continue;
    const Box box = boxOf(scope, candidate);
    if (!liesTowards(direction, source, box)) continue;
    const bool beam = inBeam(direction, source, box);
    const qint64 s = score(direction, source, box);
    if (best == nullptr || (beam && !bestInBeam) || (beam == bestInBeam && s < bestScore)) {
      best = candidate;
      bestInBeam = beam;
      bestScore = s;
    }
  }
  return best;
}

void enableDirectionalFocus(QWidget* scope) { scope->setProperty(kScopeProperty, true); }

void disableDirectionalFocus(QWidget* widget) { widget->setProperty(kScopeProperty, false); }

bool hasDirectionalFocus(const QWidget* widget) {
  // The cast only satisfies scopeOf's signature; scopeOf reads properties and changes nothing.
  return scopeOf(const_cast<QWidget*>(widget)) != nullptr;
}

// An application filter runs before the filters installed on the widgets, so it sees the keys
// first.
RemoteKeys::RemoteKeys(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool RemoteKeys::eventFilter(QObject* watched, QEvent* event) {
  // Events this class sends itself pass through the same filter; the flag lets them reach their
  // widget.
  if (forwarding_) return false;
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // An auto-repeat release leaves the key recorded, so the physical release that follows is still
  // taken; that release removes it.
  if (event->type() == QEvent::KeyRelease) {
    const int k = remoteKey(*key);
    if (!swallowedReleases_.contains(k)) return false;
    if (!key->isAutoRepeat()) swallowedReleases_.remove(k);
    return true;
  }
  return handlePress(widget, key);
}

bool RemoteKeys::handlePress(QWidget* widget, QKeyEvent* event) {
  const int k = remoteKey(*event);
  if (isActivationKey(k)) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      // One click per physical press; holding the key does not repeat it.
      if (!event->isAutoRepeat() && button->isEnabled()) button->click();
      // Recorded even for an auto-repeat or a disabled button, so the release never reaches the
      // button.
      swallowedReleases_.insert(k);
      return true;
    }
    // Only Select is turned into Return, so the edit reacts as to Return. Enter, Return and Space
    // reach a line edit unchanged.
    if (k == Qt::Key_Select && qobject_cast<QLineEdit*>(widget)) {
      QKeyEvent submit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      forwarding_ = true;
      QApplication::sendEvent(widget, &submit);
      forwarding_ = false;
      swallowedReleases_.insert(k);
      return true;
    }
    auto* label = qobject_cast<QLabel*>(widget);
    // Space is left to the label; other activation keys follow a link only when keyboard link
    // access is on.
    if (label != nullptr && k != Qt::Key_Space &&
        (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard)) {
      if (!event->isAutoRepeat()) {
        forwarding_ = true;
        activateLabelLink(label);
        forwarding_ = false;
      }
      swallowedReleases_.insert(k);
      return true;
    }
    // Activation keys on every other widget go on to it unchanged.
    return false;
  }
  const auto direction = directionOf(k);
  // An ignored key event goes on to the parents and through this filter again. Only its delivery
  // to the focus widget moves the focus.
  if (!direction || widget != QApplication::focusWidget()) return false;
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
    return false;
  QWidget* scope = scopeOf(widget);
  // Outside any scope, and for controls that keep the arrow, Qt's own handling runs.
  if (scope == nullptr || keepsArrow(widget, *direction)) return false;
  if (QWidget* next = neighbourInDirection(scope, widget, *direction)) {
    // As for Tab, so that a label with links selects its first link.
    next->setFocus(Qt::TabFocusReason);
    revealInScrollArea(next);
  }
  // Taken even at the edge: Qt would otherwise walk the Tab order instead.
  return true;
}

// Widgets other than buttons opt into the red focus by setting the remoteFocus property.
QString remoteStyleSheet() {
  return QStringLiteral(
      "QPushButton { background: #eeeeee; color: #333333; border: none; padding: 6px 16px; }"
      "QPushButton[flat=\"true\"] { background: transparent; }"
      "QAbstractButton:focus, QAbstractButton:hover, QAbstractButton:pressed,"
      " *[remoteFocus=\"true\"]:focus"
      " { background: red; border: none; outline: none; }");
}

// Parenting to target makes it delete this handler, and so the filter goes away with the target.
KeyReleaseHandler::KeyReleaseHandler(QWidget* target, QList<int> keys, Handler onRelease)
    : QObject(target), keys_(std::move(keys)), onRelease_(std::move(onRelease)) {
  target->installEventFilter(this);
}

bool KeyReleaseHandler::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const int k = remoteKey(*key);
  if (!keys_.contains(k)) return false;
  // Presses and auto-repeat releases are taken even when the handler would not act, so the target
  // never sees them. Only the physical release calls onRelease.
  if (event->type() == QEvent::KeyPress || key->isAutoRepeat()) return true;
  // An empty handler, or one that returns false, lets the release go on to the target.
  return onRelease_ ? onRelease_(k) : false;
}

}  // namespace velmaro
