#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "ui_test_support.h"
#include "widget/busy_indicator.h"
#include "widget/toast.h"

namespace velmaro {
namespace {

using test::sendKey;

TEST(Toast, SeveralShowAtOnceCentredAndEachGoesAway) {
  test::TestWindow w(new QWidget);
  ToastOverlay* overlay = w.feedback->toasts();
  w.context->feedback().showToast(QStringLiteral("first"));
  w.context->feedback().showToast(QStringLiteral("second"));
  const QList<QLabel*> shown = overlay->toasts();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0]->text(), QStringLiteral("first"));
  EXPECT_EQ(shown[1]->text(), QStringLiteral("second"));
  for (QLabel* t : shown) {
    EXPECT_TRUE(t->isVisible());
    const QRect g = t->geometry();
    EXPECT_NEAR(g.center().x(), w.window->width() / 2, 1);
    EXPECT_EQ(t->font().pixelSize(), 15);
  }
  EXPECT_FALSE(shown[0]->geometry().intersects(shown[1]->geometry()));
  // The pair sits around the window's middle.
  const int middle = (shown[0]->geometry().top() + shown[1]->geometry().bottom()) / 2;
  EXPECT_NEAR(middle, w.window->height() / 2, 2);
  // Toasts let clicks through to the page.
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(test::waitFor([&] { return overlay->toasts().isEmpty(); },
                            ToastOverlay::kShowMs + 4 * ToastOverlay::kFadeMs + 2000));
}

TEST(Toast, LongTextKeepsTheOuterMargin) {
  test::TestWindow w(new QWidget);
  w.context->feedback().showToast(QString(400, QLatin1Char('x')) + QStringLiteral(" end"));
  const QLabel* t = w.feedback->toasts()->toasts().value(0);
  ASSERT_NE(t, nullptr);
  EXPECT_GE(t->geometry().left(), 50);
  EXPECT_LE(t->geometry().right(), w.window->width() - 50);
}

TEST(BusyIndicator, BlocksInputUntilDismissedAndReshowReplaces) {
  auto* page = new QWidget;
  auto* button = new QPushButton(QStringLiteral("go"), page);
  test::TestWindow w(page);
  button->setFocus();
  QSignalSpy clicked(button, &QPushButton::clicked);
  BusyIndicator* busy = w.feedback->busy();

  w.context->feedback().showBusy();
  w.context->feedback().showBusy();
  EXPECT_TRUE(busy->isBusy());
  EXPECT_EQ(busy->shownCount(), 2);
  EXPECT_EQ(w.window->findChildren<BusyIndicator*>().size(), 1);
  // Keys sent to the button itself and clicks on it are both taken.
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(button, &ret);
  sendKey(Qt::Key_Space);
  sendKey(Qt::Key_Tab);
  QWidget* hit = w.window->childAt(button->mapTo(w.window.get(), QPoint(3, 3)));
  EXPECT_EQ(hit, busy);
  QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicked.count(), 0);

  w.context->feedback().dismissBusy();
  EXPECT_FALSE(busy->isBusy());
  EXPECT_EQ(QApplication::focusWidget(), button);
  sendKey(Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 1);
  w.context->feedback().dismissBusy();  // dismissing when nothing is shown is harmless
  EXPECT_EQ(QApplication::focusWidget(), button);
}

TEST(BusyIndicator, ToastsStayAboveIt) {
  test::TestWindow w(new QWidget);
  w.context->feedback().showBusy();
  w.context->feedback().showToast(QStringLiteral("over"));
  const QList<QObject*> order = w.window->children();
  EXPECT_GT(order.indexOf(w.feedback->toasts()), order.indexOf(w.feedback->busy()));
  w.context->feedback().dismissBusy();
}

}  // namespace
}  // namespace velmaro
