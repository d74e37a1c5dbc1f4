#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <vector>

#include "kit/busy_indicator.h"
#include "kit/toast.h"
#include "playlist/playlist_download.h"
#include "support/http_test_server.h"
#include "support/screen_window.h"

namespace velmaro {
namespace {

using test::sendKey;

TEST(Toast, SeveralShowAtOnceCentredAndEachGoesAway) {
  test::ScreenWindow w(new QWidget);
  ToastOverlay* overlay = w.overlay->toasts();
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
  test::ScreenWindow w(new QWidget);
  w.context->feedback().showToast(QString(400, QLatin1Char('x')) + QStringLiteral(" end"));
  const QLabel* t = w.overlay->toasts()->toasts().value(0);
  ASSERT_NE(t, nullptr);
  EXPECT_GE(t->geometry().left(), 50);
  EXPECT_LE(t->geometry().right(), w.window->width() - 50);
}

TEST(BusyIndicator, BlocksInputUntilDismissedAndReshowReplaces) {
  auto* page = new QWidget;
  auto* button = new QPushButton(QStringLiteral("go"), page);
  test::ScreenWindow w(page);
  button->setFocus();
  QSignalSpy clicked(button, &QPushButton::clicked);
  BusyIndicator* busy = w.overlay->busy();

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
  test::ScreenWindow w(new QWidget);
  w.context->feedback().showBusy();
  w.context->feedback().showToast(QStringLiteral("over"));
  const QList<QObject*> order = w.window->children();
  EXPECT_GT(order.indexOf(w.overlay->toasts()), order.indexOf(w.overlay->busy()));
  w.context->feedback().dismissBusy();
}

// Back ends a wait that can be ended: the indicator goes, its action runs
// once, the focus is where it was and the page under it stays. A wait
// without such an action keeps taking Back like every other key.
TEST(BusyIndicator, BackEndsACancellableWaitOnly) {
  auto* page = new QWidget;
  auto* button = new QPushButton(QStringLiteral("go"), page);
  test::ScreenWindow w(new QWidget);
  w.navigator->push(page);
  button->setFocus();
  BusyIndicator* busy = w.overlay->busy();

  w.context->feedback().showBusy();
  sendKey(Qt::Key_Escape);
  EXPECT_TRUE(busy->isBusy());
  EXPECT_EQ(w.navigator->top(), page);
  w.context->feedback().dismissBusy();

  for (const int back : {Qt::Key_Escape, Qt::Key_Back}) {
    int ended = 0;
    w.context->feedback().showCancellableBusy([&] { ++ended; });
    sendKey(back);
    EXPECT_FALSE(busy->isBusy());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(w.navigator->top(), page) << "the page under the wait stays";
    // A later dismissal or Back belongs to no wait any more.
    w.context->feedback().dismissBusy();
    EXPECT_EQ(ended, 1);
  }
  // Showing a new wait forgets the previous wait's action.
  int stale = 0;
  w.context->feedback().showCancellableBusy([&] { ++stale; });
  w.context->feedback().showBusy();
  sendKey(Qt::Key_Escape);
  EXPECT_TRUE(busy->isBusy());
  EXPECT_EQ(stale, 0);
  w.context->feedback().dismissBusy();
}

// A page that is closed while its playlist download runs never hears of it:
// its callback would touch a destroyed page (the sanitizer build reports
// that) and show a toast over whatever screen came next.
class DownloadingPage : public QWidget {
 public:
  explicit DownloadingPage(const AppContext& app, const QString& url, bool* answered)
      : answered_(answered), names_{QStringLiteral("before")} {
    getContentFormUrl(app, url, this, [this](const QByteArray& text) {
      *answered_ = true;
      names_.push_back(QString::fromUtf8(text));
    });
  }

 private:
  bool* answered_;
  std::vector<QString> names_;
};

TEST(PlaylistDownload, APageClosedMidDownloadHearsNothing) {
  test::HttpTestServer server;
  server.stall("/silent.m3u");
  test::ScreenWindow w(new QWidget);
  bool answered = false;
  auto* page =
      new DownloadingPage(*w.context, QString::fromStdString(server.url("/silent.m3u")), &answered);
  w.navigator->push(page);
  EXPECT_TRUE(w.overlay->busy()->isBusy());
  ASSERT_TRUE(test::waitFor([&] { return server.requestCount("/silent.m3u") == 1; }));
  delete page;
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(w.overlay->toasts()->toasts().isEmpty());
  EXPECT_FALSE(w.overlay->busy()->isBusy());
}

}  // namespace
}  // namespace velmaro
