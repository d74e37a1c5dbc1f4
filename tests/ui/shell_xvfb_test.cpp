// The real binary in a real X server: first start in English and in Chinese,
// the consent dialog on screen, consent by keys, and the restart that follows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <tuple>

#include "model/preference_store.h"
#include "support/qt_wait.h"
#include "support/xvfb_display.h"

namespace velmaro {
namespace {

using test::waitFor;

class ShellOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(!x_.running()) << "Xvfb did not start";
    ASSERT_TRUE(home_.isValid());
    QDir(home_.path()).mkpath(QStringLiteral("runtime"));
    chmod(QFile::encodeName(home_.filePath(QStringLiteral("runtime"))).constData(), 0700);
    QDir().mkpath(QStringLiteral(VELMARO_SCREENSHOT_DIR));
  }
  void TearDown() override { stopApp(); }

  QProcessEnvironment environment(const QString& locale) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home_.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
    // No session bus here; the wake lock must cope without one.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("LANGUAGE"));
    return env;
  }

  QString run(const QStringList& command) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.name()));
    p.setProcessEnvironment(env);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(test::kPatienceMs)) {
      p.kill();
      p.waitForFinished();
      return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  // The first visible window matching the xdotool search criteria; "" when
  // none shows within the patience. xdotool's search stops at the first window
  // that goes away while it looks (BadWindow), and Qt makes and drops windows
  // as it starts, so an empty answer is asked again.
  QString findWindow(const QStringList& criteria) const {
    QString id;
    std::ignore = test::waitFor([&] {
      id = run(QStringList{QStringLiteral("xdotool"), QStringLiteral("search"),
                           QStringLiteral("--onlyvisible")} +
               criteria)
               .split(QLatin1Char('\n'))
               .value(0);
      return !id.isEmpty();
    });
    return id;
  }

  // Starts the binary and returns its window id once it is on screen.
  QString startApp(const QString& locale) {
    app_.setProcessEnvironment(environment(locale));
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(QStringLiteral(VELMARO_BINARY), {});
    if (!app_.waitForStarted(test::kPatienceMs)) return {};
    const QString id = findWindow({QStringLiteral("--name"), QStringLiteral("^Velmaro$")});
    if (!id.isEmpty())
      run({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    return id;
  }

  void stopApp() {
    if (app_.state() == QProcess::NotRunning) return;
    app_.terminate();
    if (!app_.waitForFinished(test::kPatienceMs)) {
      app_.kill();
      app_.waitForFinished();
    }
  }

  QImage screenshot(const QString& window, const QString& file) const {
    run({QStringLiteral("/usr/bin/import"), QStringLiteral("-window"), window, file});
    return QImage(file).convertToFormat(QImage::Format_RGB32);
  }

  // Waits until the screenshot of window satisfies ready; returns the last one.
  QImage waitForPicture(const QString& window, const QString& file,
                        const std::function<bool(const QImage&)>& ready) const {
    QImage image;
    // The caller judges the last picture, so the wait's own answer is not needed.
    std::ignore = waitFor([&] {
      image = screenshot(window, file);
      return !image.isNull() && ready(image);
    });
    return image;
  }

  QString storePath() const {
    return home_.filePath(QStringLiteral("data/Velmaro/Velmaro/preferences.sqlite"));
  }

  test::XvfbDisplay x_;
  QTemporaryDir home_;
  QProcess app_;
};

bool isWhite(QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; }
bool isDarkText(QRgb p) { return qRed(p) < 0x70 && qGreen(p) < 0x70 && qBlue(p) < 0x70; }
bool isBlue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 150 && qBlue(p) - qRed(p) > 80; }

struct Counts {
  int white = 0, dark = 0, blue = 0;
};

// Pixels of the dialog panel: the white box around the window's centre and
// the text drawn inside it.
Counts dialogPixels(const QImage& image) {
  Counts c;
  const QRect panel(image.width() / 2 - 300, image.height() / 2 - 200, 600, 400);
  for (int y = panel.top(); y <= panel.bottom(); ++y) {
    for (int x = panel.left(); x <= panel.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      c.white += isWhite(p);
      c.dark += isDarkText(p);
      c.blue += isBlue(p);
    }
  }
  return c;
}

bool dialogShown(const QImage& image) {
  return isWhite(image.pixel(image.width() / 2, image.height() / 2)) &&
         dialogPixels(image).dark > 500;
}

TEST_F(ShellOnX, ConsentDialogInEnglishAndChinese) {
  struct Case {
    const char* locale;
    const char* file;
  };
  QImage english;
  for (const Case& c :
       {Case{"en_US.UTF-8", "consent-en.png"}, Case{"zh_CN.UTF-8", "consent-zh.png"}}) {
    SCOPED_TRACE(c.locale);
    QFile::remove(storePath());
    const QString window = startApp(QString::fromLatin1(c.locale));
    ASSERT_FALSE(window.isEmpty());
    const QString file = QStringLiteral(VELMARO_SCREENSHOT_DIR "/") + QString::fromLatin1(c.file);
    const QImage shot = waitForPicture(window, file, dialogShown);
    ASSERT_TRUE(dialogShown(shot)) << "no consent dialog on " << file.toStdString();
    EXPECT_EQ(shot.width(), 1280);
    EXPECT_GE(shot.height(), 748);
    const Counts counts = dialogPixels(shot);
    EXPECT_GT(counts.white, 50000);
    EXPECT_GT(counts.dark, 1000);  // title, paragraph and "disagree"
    EXPECT_GT(counts.blue, 100);   // the policy link and "agree"
    // Around the dialog: the dimmed consent page, not the white panel.
    EXPECT_FALSE(isWhite(shot.pixel(20, 20)));
    if (english.isNull()) {
      english = shot;
    } else {
      EXPECT_NE(shot, english);  // the texts changed with the locale
    }
    stopApp();
  }
}

TEST_F(ShellOnX, ConsentByKeysStoresStateOneAndARestartOpensTheList) {
  const QString window = startApp(QStringLiteral("en_US.UTF-8"));
  ASSERT_FALSE(window.isEmpty());
  const QString file = QStringLiteral(VELMARO_SCREENSHOT_DIR "/consent-keys.png");
  ASSERT_TRUE(dialogShown(waitForPicture(window, file, dialogShown)));
  // The first action has the focus; Right reaches "agree", Return presses it.
  // Focus again now that the dialog is up: without a window manager the
  // first focus request can come before Qt has mapped the window.
  run({QStringLiteral("xdotool"), QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("--delay"),
       QStringLiteral("100"), QStringLiteral("Right"), QStringLiteral("XF86Select")});
  std::optional<qint64> state;
  // The state itself is checked below.
  std::ignore = waitFor([&] {
    PreferenceStore store(storePath());
    state = store.get(keys::checkInState);
    return state.has_value();
  });
  EXPECT_EQ(state, std::optional<qint64>(1));
  stopApp();

  const QString again = startApp(QStringLiteral("en_US.UTF-8"));
  ASSERT_FALSE(again.isEmpty());
  // The play-source list: its add button near the top holds the focus, drawn red.
  const auto addButtonFocused = [](const QImage& i) {
    return i.pixel(i.width() / 2, 105) == qRgb(0xFF, 0x00, 0x00);
  };
  const QImage list = waitForPicture(
      again, QStringLiteral(VELMARO_SCREENSHOT_DIR "/after-consent.png"), addButtonFocused);
  EXPECT_TRUE(addButtonFocused(list));
  EXPECT_FALSE(dialogShown(list));
}

// A second start while the player runs brings the running window to the
// front and ends at once, without opening the store; a player killed with -9
// leaves nothing that keeps the next start from running.
TEST_F(ShellOnX, SecondStartRaisesTheRunningWindowAndEnds) {
  QString window = startApp(QStringLiteral("en_US.UTF-8"));
  ASSERT_FALSE(window.isEmpty());
  // Another application's window covers the player.
  QProcess cover;
  QProcessEnvironment coverEnv = QProcessEnvironment::systemEnvironment();
  coverEnv.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.name()));
  cover.setProcessEnvironment(coverEnv);
  cover.start(QStringLiteral("xlogo"),
              {QStringLiteral("-geometry"), QStringLiteral("1920x1200+0+0")});
  const QString coverWindow = findWindow({QStringLiteral("--class"), QStringLiteral("xlogo")});
  ASSERT_FALSE(coverWindow.isEmpty());
  // xwininfo lists the top-level windows from the top of the stack down.
  const auto playerOnTop = [&] {
    const QString stack =
        run({QStringLiteral("xwininfo"), QStringLiteral("-root"), QStringLiteral("-children")});
    const auto at = [&](const QString& id) {
      return stack.indexOf(QStringLiteral("0x%1 ").arg(id.toULongLong(), 0, 16));
    };
    return at(window) >= 0 && at(coverWindow) >= 0 && at(window) < at(coverWindow);
  };

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "while running" : "after a kill -9");
    run({QStringLiteral("xdotool"), QStringLiteral("windowraise"), coverWindow});
    ASSERT_TRUE(waitFor([&] { return !playerOnTop(); }));
    const QDateTime stored = QFileInfo(storePath()).lastModified();
    const QFileInfoList before =
        QDir(QFileInfo(storePath()).absolutePath()).entryInfoList(QDir::Files, QDir::Name);

    QProcess second;
    second.setProcessEnvironment(environment(QStringLiteral("en_US.UTF-8")));
    second.start(QStringLiteral(VELMARO_BINARY), {});
    const bool ended = second.waitForFinished(test::kPatienceMs);
    if (!ended) {
      second.kill();
      second.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the second start kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor(playerOnTop)) << "the running window was not raised";
    EXPECT_EQ(QFileInfo(storePath()).lastModified(), stored);
    const QFileInfoList after =
        QDir(QFileInfo(storePath()).absolutePath()).entryInfoList(QDir::Files, QDir::Name);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].fileName(), before[i].fileName());
      EXPECT_EQ(after[i].size(), before[i].size()) << after[i].fileName().toStdString();
    }
    if (start == 1) break;

    app_.kill();
    app_.waitForFinished();
    window = startApp(QStringLiteral("en_US.UTF-8"));
    ASSERT_FALSE(window.isEmpty()) << "a crashed player's lock or socket blocked the start";
  }
  cover.terminate();
  cover.waitForFinished();
}

}  // namespace
}  // namespace velmaro

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
