#include "kit/app_navigator.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

#include "kit/remote_keys.h"

namespace velmaro {
namespace {

constexpr char kRefusesEscape[] = "velmaroRefusesEscape";
constexpr int kDialogInsetX = 40;
constexpr int kDialogInsetY = 24;

// Focusable controls inside root, in Tab order.
QList<QWidget*> focusChainOf(QWidget* root) {
  QList<QWidget*> chain;
  for (QWidget* w = root->nextInFocusChain(); w != root && w != nullptr;
       w = w->nextInFocusChain()) {
    if (!root->isAncestorOf(w)) continue;
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        w->focusProxy() == nullptr) {
      chain.append(w);
    }
  }
  return chain;
}

// The dimmed layer under a dialog: it takes every click on the page below and
// keeps Tab inside the dialog.
class DialogBarrier : public QWidget {
 public:
  DialogBarrier(AppNavigator* navigator, QWidget* content, bool dismissOnOutsideClick)
      : QWidget(navigator), dismiss_(dismissOnOutsideClick) {
    setObjectName(QStringLiteral("dialogBarrier"));
    enableDirectionalFocus(this);
    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("dialogPanel"));
    panel_->setStyleSheet(
        QStringLiteral("QFrame#dialogPanel { background: white; border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  }

  QFrame* panel() const { return panel_; }

  void relayout() {
    setGeometry(parentWidget()->rect());
    const QSize limit(std::max(0, width() - 2 * kDialogInsetX),
                      std::max(0, height() - 2 * kDialogInsetY));
    const QSize size =
        panel_->sizeHint().boundedTo(limit).expandedTo(panel_->minimumSizeHint().boundedTo(limit));
    panel_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0x8A)); }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (!dismiss_ || panel_->geometry().contains(event->position().toPoint())) return;
    if (auto* nav = AppNavigator::of(this)) {
      const auto children = panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
      if (!children.isEmpty()) nav->finish(children.first());
    }
  }
  bool focusNextPrevChild(bool next) override {
    const QList<QWidget*> chain = focusChainOf(this);
    if (chain.isEmpty()) return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0) {
      to = next ? 0 : chain.size() - 1;
    } else {
      to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    }
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }

 private:
  QFrame* panel_ = nullptr;
  bool dismiss_ = true;
};

using HeldKeys = QList<std::shared_ptr<QKeyEvent>>;

// Draws the incoming page growing about the centre, then gives way to it.
class ScaleTransition : public QWidget {
 public:
  ScaleTransition(QWidget* parent, QPixmap picture, qreal from, int durationMs,
                  std::function<void()> done)
      : QWidget(parent), picture_(std::move(picture)), scale_(from) {
    setGeometry(parent->rect());
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      scale_ = v.toReal();
      update();
    });
    connect(animation, &QVariantAnimation::finished, this, std::move(done));
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    animation->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(picture_.deviceIndependentSize()) * scale_;
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    p.drawPixmap(target, picture_, QRectF(picture_.rect()));
  }
  // Keys pressed while the page grows are held for it: the page below must
  // not act on them, and a remote user who presses OK as the page comes in
  // means the page.
  void keyPressEvent(QKeyEvent* event) override { hold(event); }
  void keyReleaseEvent(QKeyEvent* event) override { hold(event); }
  bool focusNextPrevChild(bool) override { return true; }

 public:
  HeldKeys takeHeldKeys() { return std::exchange(held_, {}); }

 private:
  void hold(QKeyEvent* event) {
    event->accept();
    // A release whose press went to the page below (the key that started
    // this page, say) is not the new page's: on a page that acts on release
    // it would act a second time.
    if (event->type() == QEvent::KeyPress) {
      pressed_.insert(event->key());
    } else if (!pressed_.contains(event->key())) {
      return;
    } else if (!event->isAutoRepeat()) {
      pressed_.remove(event->key());
    }
    held_.append(std::shared_ptr<QKeyEvent>(static_cast<QKeyEvent*>(event->clone())));
  }

  QPixmap picture_;
  qreal scale_;
  HeldKeys held_;
  QSet<int> pressed_;
};

}  // namespace

AppNavigator::AppNavigator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("appNavigator"));
  if (parent != nullptr) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
}

bool AppNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return false;
}

AppNavigator::~AppNavigator() {
  // Handlers may capture pages that are going away with us; none may run now,
  // and the pages' destruction must not call back into a half-destroyed navigator.
  for (Entry& e : entries_) {
    e.onResult = nullptr;
    if (e.content) disconnect(e.content, nullptr, this, nullptr);
  }
  entries_.clear();
}

AppNavigator* AppNavigator::of(const QWidget* widget) {
  for (auto* w = const_cast<QWidget*>(widget); w != nullptr; w = w->parentWidget()) {
    if (auto* nav = qobject_cast<AppNavigator*>(w)) return nav;
  }
  return nullptr;
}

void AppNavigator::push(QWidget* page, ResultHandler onResult, PageTransition transition) {
  endTransition();
  page->setParent(this);
  page->setGeometry(rect());
  page->hide();
  addEntry(page, page, false, std::move(onResult));
  startTransition(page, transition);
}

void AppNavigator::replace(QWidget* page, PageTransition transition) {
  if (entries_.isEmpty()) {
    push(page, transition);
    return;
  }
  replaceAt(entries_.size() - 1, page, transition);
}

bool AppNavigator::replaceEntry(QWidget* entry, QWidget* page, PageTransition transition) {
  const qsizetype index = indexOf(entry);
  if (index < 0) {
    delete page;
    return false;
  }
  replaceAt(index, page, transition);
  return true;
}

void AppNavigator::replaceAt(qsizetype index, QWidget* page, PageTransition transition) {
  endTransition();
  page->setParent(this);
  page->setGeometry(rect());
  page->hide();
  Entry old = entries_.takeAt(index);
  if (old.content) disconnect(old.content, nullptr, this, nullptr);
  if (old.layer) {
    old.layer->hide();
    old.layer->deleteLater();
  }
  // The replaced page's caller hears "nothing", and the new page answers to it.
  // Entries above keep the old page as their receiver: their handlers were
  // written for it and must not run for another page.
  Entry entry;
  entry.content = page;
  entry.layer = page;
  entry.receiver = old.receiver;
  entry.hasReceiver = old.hasReceiver;
  entries_.insert(index, std::move(entry));
  connect(page, &QObject::destroyed, this, &AppNavigator::forgetDestroyed);
  // A page that does not come out on top has nothing to grow over.
  const bool onTop = index == entries_.size() - 1;
  if (old.onResult && (old.receiver || !old.hasReceiver)) old.onResult(QVariant());
  startTransition(page, onTop ? transition : PageTransition::plain);
}

bool AppNavigator::pop(const QVariant& result) {
  if (entries_.isEmpty()) return false;
  return finish(entries_.last().content, result);
}

bool AppNavigator::finish(QWidget* entry, const QVariant& result) {
  const qsizetype index = indexOf(entry);
  if (index < 0) return false;
  if (index == 0 && !entries_.first().dialog) return false;
  endTransition();
  while (entries_.size() - 1 > index) removeAt(entries_.size() - 1, QVariant(), true);
  removeAt(index, result, true);
  return true;
}

void AppNavigator::showDialog(QWidget* content, DialogOptions options, ResultHandler onResult) {
  endTransition();
  setRefusesEscape(content, options.refuseEscape);
  auto* barrier = new DialogBarrier(this, content, options.dismissOnOutsideClick);
  barrier->relayout();
  addEntry(content, barrier, true, std::move(onResult));
  applyStack();
}

QWidget* AppNavigator::top() const {
  return entries_.isEmpty() ? nullptr : entries_.last().content.data();
}

QList<QWidget*> AppNavigator::entries() const {
  QList<QWidget*> list;
  for (const Entry& e : entries_) list.append(e.content);
  return list;
}

bool AppNavigator::contains(const QWidget* entry) const { return indexOf(entry) >= 0; }

bool AppNavigator::isDialog(const QWidget* entry) const {
  const qsizetype i = indexOf(entry);
  return i >= 0 && entries_[i].dialog;
}

void AppNavigator::setRefusesEscape(QWidget* entry, bool refuse) {
  entry->setProperty(kRefusesEscape, refuse);
}

bool AppNavigator::refusesEscape(const QWidget* entry) {
  return entry->property(kRefusesEscape).toBool();
}

void AppNavigator::resizeEvent(QResizeEvent*) {
  for (const Entry& e : entries_) {
    if (!e.layer) continue;
    if (e.dialog) {
      static_cast<DialogBarrier*>(e.layer.data())->relayout();
    } else {
      e.layer->setGeometry(rect());
    }
  }
  if (transition_) transition_->setGeometry(rect());
}

void AppNavigator::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Back) {
    event->ignore();
    return;
  }
  event->accept();
  if (event->isAutoRepeat() || entries_.isEmpty()) return;
  QWidget* current = entries_.last().content;
  if (current == nullptr || refusesEscape(current)) return;
  finish(current);
}

void AppNavigator::addEntry(QWidget* content, QWidget* layer, bool dialog, ResultHandler onResult) {
  Entry entry;
  entry.content = content;
  entry.layer = layer;
  entry.dialog = dialog;
  entry.onResult = std::move(onResult);
  if (!entries_.isEmpty()) {
    Entry& below = entries_.last();
    entry.receiver = below.content.data();
    entry.hasReceiver = true;
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && below.layer && below.layer->isAncestorOf(focus))
      below.lastFocus = focus;
  }
  entries_.append(std::move(entry));
  // A page deleted from outside leaves the stack without a word to its caller.
  connect(content, &QObject::destroyed, this, &AppNavigator::forgetDestroyed);
}

void AppNavigator::forgetDestroyed(QObject* content) {
  // QWidget announces its destruction before its guards are cleared, so the
  // entry is found by address.
  const qsizetype index = indexOf(static_cast<QWidget*>(content));
  if (index < 0) return;
  const bool wasTop = index == entries_.size() - 1;
  Entry entry = entries_.takeAt(index);
  if (entry.layer && entry.layer.data() != content) entry.layer->deleteLater();
  if (wasTop) applyStack();
}

void AppNavigator::removeAt(qsizetype index, const QVariant& result, bool deliver) {
  Entry entry = entries_.takeAt(index);
  if (entry.content) disconnect(entry.content, nullptr, this, nullptr);
  if (entry.layer) {
    entry.layer->hide();
    entry.layer->deleteLater();
  }
  applyStack();
  // Delivered after the stack is settled, so the handler may navigate at once.
  if (deliver && entry.onResult && (entry.receiver || !entry.hasReceiver)) entry.onResult(result);
}

void AppNavigator::startTransition(QWidget* page, PageTransition transition) {
  if (transition == PageTransition::plain || !isVisible()) {
    applyStack();
    return;
  }
  page->ensurePolished();
  if (page->layout() != nullptr) page->layout()->activate();
  const qreal from = transition == PageTransition::scale ? 0.0 : 0.2;
  const int duration = transition == PageTransition::scale ? 300 : 150;
  transition_ = new ScaleTransition(this, page->grab(), from, duration,
                                    [this] { endTransition(HeldKeyDelivery::now); });
  emit topChanged(top());
}

void AppNavigator::endTransition(HeldKeyDelivery delivery) {
  if (!transition_) return;
  auto* t = static_cast<ScaleTransition*>(transition_.data());
  HeldKeys keys = t->takeHeldKeys();
  transition_ = nullptr;
  t->hide();
  t->deleteLater();
  applyStack();
  if (keys.isEmpty()) return;
  // At the animation's own end nothing else has run since the last held key,
  // so the keys go on in the order they came, ahead of any key after them.
  // A navigation that cuts the transition short is still in progress here.
  if (delivery == HeldKeyDelivery::now) {
    deliverHeldKeys(keys);
  } else {
    QTimer::singleShot(0, this, [this, keys] { deliverHeldKeys(keys); });
  }
}

void AppNavigator::deliverHeldKeys(const HeldKeys& keys) {
  for (const auto& key : keys) {
    // Each to the focus of the moment: a key may open something that takes
    // the keys after it (another transition holds them in turn).
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || !isAncestorOf(target)) target = top();
    if (target == nullptr) return;
    QApplication::sendEvent(target, key.get());
  }
}

void AppNavigator::applyStack() {
  if (transition_) return;
  bool covered = false;
  for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
    QWidget* layer = entries_[i].layer;
    if (layer == nullptr) continue;
    layer->setVisible(!covered);
    if (!covered) layer->raise();
    if (!entries_[i].dialog) covered = true;
  }
  // Raise from the bottom up so that the visible entries stack in order.
  for (const Entry& e : entries_) {
    if (e.layer && e.layer->isVisible()) e.layer->raise();
  }
  focusTop();
  emit topChanged(top());
}

void AppNavigator::focusTop() {
  if (entries_.isEmpty()) return;
  Entry& entry = entries_.last();
  if (!entry.layer || !entry.content) return;
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && entry.layer->isAncestorOf(focus)) return;
  if (entry.lastFocus && entry.lastFocus->isVisible() && entry.lastFocus->isEnabled()) {
    entry.lastFocus->setFocus(Qt::OtherFocusReason);
    return;
  }
  QWidget* content = entry.content;
  if (content->focusPolicy() != Qt::NoFocus) {
    content->setFocus(Qt::OtherFocusReason);
    return;
  }
  const QList<QWidget*> chain = focusChainOf(content);
  if (!chain.isEmpty()) {
    chain.first()->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
  }
}

qsizetype AppNavigator::indexOf(const QWidget* entry) const {
  if (entry == nullptr) return -1;
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (entries_[i].content.data() == entry) return i;
  }
  return -1;
}

}  // namespace velmaro
