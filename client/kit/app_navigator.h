#pragma once

// The navigation stack every screen lives in. How a page uses it:
//
//   auto* nav = AppNavigator::of(this);
//   nav->push(new LoginPage, [this](const QVariant& r) {        // awaiting a result
//     if (r.isValid()) _onLogin(r.value<User>());
//   });
//   nav->replace(new HomePage, PageTransition::plain);          // the top page goes away
//   nav->replaceEntry(this, new WelcomePage);                   // this page goes away
//   nav->finish(this, QVariant::fromValue(user));                // close with a result
//   nav->showDialog(content, {.dismissOnOutsideClick = false}, handler);
//   if (nav->contains(this)) ...                                 // "still shown" guard
//
// A result handler runs only while the page below that pushed is alive, so a
// page that was removed in the meantime never hears of it. An invalid QVariant
// means "nothing" (Escape, a click outside a dialog, a replaced page).
// Escape (and the Back key) closes the top entry with nothing unless it
// refuses (setRefusesEscape) or it is the only page. Dialogs are modal: the
// page below takes no input, Tab and the arrow keys stay inside the dialog.

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;

namespace velmaro {

enum class PageTransition {
  plain,       // the new page simply appears
  scale,       // grows from 0 to full size, 300 ms, linear
  quickScale,  // grows from 0.2 to full size, 150 ms, linear
};

using ResultHandler = std::function<void(const QVariant& result)>;

struct DialogOptions {
  bool dismissOnOutsideClick = true;
  bool refuseEscape = false;
};

class AppNavigator : public QWidget {
  Q_OBJECT
 public:
  // With a parent, the navigator covers it and follows its size.
  explicit AppNavigator(QWidget* parent = nullptr);
  ~AppNavigator() override;

  // The navigator that widget lives in, or nullptr.
  static AppNavigator* of(const QWidget* widget);

  // Takes ownership of page and shows it above the current top.
  void push(QWidget* page, ResultHandler onResult = {},
            PageTransition transition = PageTransition::plain);
  void push(QWidget* page, PageTransition transition) { push(page, {}, transition); }
  // Removes the top entry (its awaiting handler hears nothing) and puts page in its place.
  void replace(QWidget* page, PageTransition transition = PageTransition::plain);
  // The same for entry wherever it stands: what is above it stays above page.
  // Takes ownership of page; false (and page deleted) when entry is not here.
  bool replaceEntry(QWidget* entry, QWidget* page,
                    PageTransition transition = PageTransition::plain);
  // Closes the top entry with result. The last page is never closed.
  bool pop(const QVariant& result = {});
  // Closes entry, and whatever stands above it, with result for entry.
  bool finish(QWidget* entry, const QVariant& result = {});
  // Shows content in a modal dialog panel above the top; finish(content, r) closes it.
  void showDialog(QWidget* content, DialogOptions options = {}, ResultHandler onResult = {});

  QWidget* top() const;  // the top page or dialog content
  int depth() const { return static_cast<int>(entries_.size()); }
  QList<QWidget*> entries() const;  // bottom first
  bool contains(const QWidget* entry) const;
  bool isDialog(const QWidget* entry) const;
  bool isTransitionRunning() const { return transition_ != nullptr; }

  // Pages and dialog contents that ignore Escape and Back.
  static void setRefusesEscape(QWidget* entry, bool refuse = true);
  static bool refusesEscape(const QWidget* entry);

 signals:
  void topChanged(QWidget* top);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> content;
    QPointer<QWidget> layer;  // the page itself, or the dialog's barrier
    bool dialog = false;
    ResultHandler onResult;
    QPointer<QObject> receiver;  // the top when this entry was pushed
    bool hasReceiver = false;    // false for the first page
    QPointer<QWidget> lastFocus;
  };

  void addEntry(QWidget* content, QWidget* layer, bool dialog, ResultHandler onResult);
  void replaceAt(qsizetype index, QWidget* page, PageTransition transition);
  void forgetDestroyed(QObject* content);
  void removeAt(qsizetype index, const QVariant& result, bool deliver);
  using HeldKeys = QList<std::shared_ptr<QKeyEvent>>;
  enum class HeldKeyDelivery { now, afterThisCall };
  void startTransition(QWidget* page, PageTransition transition);
  // Ends a running transition; the keys pressed during it go to the page that came in.
  void endTransition(HeldKeyDelivery delivery = HeldKeyDelivery::afterThisCall);
  void deliverHeldKeys(const HeldKeys& keys);
  void applyStack();
  void focusTop();
  qsizetype indexOf(const QWidget* entry) const;

  QList<Entry> entries_;
  QPointer<QWidget> transition_;
};

}  // namespace velmaro
