// The forced update's exit button ends the process with status 0. Each case
// runs in a process of its own (a death test, re-executed rather than forked,
// so no Qt thread is ever copied): a window on the test's Xvfb shows the
// update dialog, and xdotool presses a key on it as the X server delivers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "context/app_context.h"
#include "display_fixture.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "kit/update_dialog.h"
#include "model/preference_store.h"
#include "support/qt_wait.h"

namespace velmaro::test {
namespace {

// Exit status of a case whose dialog closed and left the process running.
constexpr int kStillRunning = 7;
// Exit status of a case in which nothing happened at all.
constexpr int kNothingHappened = 3;

// Shows the dialog, focuses its second button (exit or cancel) and presses
// xkey there; never returns.
[[noreturn]] void pressSecondButton(int forced, const char* xkey) {
  int argc = 1;
  char name[] = "update_exit_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  AppContext context(store, Settings::fromBuild(), QLocale(QStringLiteral("en_US")));
  RemoteKeys keys;
  QWidget window;
  window.resize(1280, 720);
  auto* navigator = new AppNavigator(&window);
  navigator->setGeometry(window.rect());
  navigator->push(new QWidget);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::exit(kNothingHappened);
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) std::exit(kNothingHappened);
  auto* dialog = new UpdateDialog(context, QStringLiteral("https://example.org/download"), forced,
                                  QStringLiteral("major"));
  dialog->present(navigator);
  QPointer<UpdateDialog> shown(dialog);
  dialog->otherButton()->setFocus(Qt::OtherFocusReason);
  if (!waitFor([&] { return dialog->otherButton()->hasFocus(); })) std::exit(kNothingHappened);
  QProcess::execute(QStringLiteral("xdotool"), {"key", "--window", QString::number(window.winId()),
                                                QString::fromLatin1(xkey)});
  const bool closed = waitFor([&] { return shown.isNull() || !shown->isVisible(); });
  std::exit(closed ? kStillRunning : kNothingHappened);
}

TEST(UpdateExitTest, ExitOfAForcedUpdateEndsTheProcessWithStatusZero) {
  for (const char* key : {"XF86Select", "Return", "space"}) {
    SCOPED_TRACE(key);
    EXPECT_EXIT(pressSecondButton(1, key), ::testing::ExitedWithCode(0), "");
  }
}

TEST(UpdateExitTest, CancelOfAnOptionalUpdateOnlyClosesTheDialog) {
  for (const int forced : {0, 2}) {
    SCOPED_TRACE(forced);
    EXPECT_EXIT(pressSecondButton(forced, "XF86Select"), ::testing::ExitedWithCode(kStillRunning),
                "");
  }
}

}  // namespace
}  // namespace velmaro::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Each case re-executes this program; only the first run starts the display,
  // the cases inherit it through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (GTEST_FLAG_GET(list_tests) || !GTEST_FLAG_GET(internal_run_death_test).empty())
    return RUN_ALL_TESTS();
  QCoreApplication app(argc, argv);
  velmaro::test::XvfbDisplay display;
  if (!display.running()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  display.exportEnvironment();
  return RUN_ALL_TESTS();
}
