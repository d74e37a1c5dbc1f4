// Jumping by channel number against a zap, side by side in one run, on a
// playlist of 100,000 channels (100 groups of 1,000): from channel 99,999 to
// channel 100,000, either by Down or by typing 1 0 0 0 0 0 and OK. Each is
// timed from the release of its last key to the first frame of the new
// channel drawn; the channels are local HLS streams of solid colours.
//   JUMP_ROUNDS (default 15) rounds of each.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "../../tests/player/display_fixture.h"
#include "../../tests/player/engines.h"
#include "context/app_context.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "model/channel_number.h"
#include "model/preference_store.h"
#include "player/media_player_page.h"
#include "player/player_session.h"
#include "support/http_test_server.h"
#include "zap_common.h"

using namespace velmaro;

namespace {

// kLast is 100,000, the highest channel number; numbers run from 1 upward through the groups in
// order.
constexpr int kGroups = 100;
constexpr int kPerGroup = 1000;
constexpr qint64 kLast = qint64(kGroups) * kPerGroup;

// Keys go to the focused widget, or to the window when nothing has focus.
void press(QWidget* window, int key) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}
void release(QWidget* window, int key) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}
// Qt's digit key codes are consecutive, so Key_0 plus the digit's value is that digit's key. For
// example, 100000 is sent as 1, 0, 0, 0, 0, 0, each as a press and a release.
void typeNumber(QWidget* window, qint64 number) {
  for (QChar digit : QString::number(number)) {
    const int key = Qt::Key_0 + digit.digitValue();
    press(window, key);
    release(window, key);
  }
}

// On an empty vector minmax_element returns end iterators, so min and max are not read and -1 is
// printed instead.
void report(const char* name, const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::printf("%-14s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", name, bench::median(v),
              v.empty() ? -1 : *lo, v.empty() ? -1 : *hi, v.size());
}

}  // namespace

int main(int argc, char** argv) {
  // An unset, zero or negative JUMP_ROUNDS falls back to 15.
  const int rounds = qEnvironmentVariableIntValue("JUMP_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("JUMP_ROUNDS")
                         : 15;
  // The display is started and exported before QApplication is constructed, so the application
  // connects to it.
  test::XvfbDisplay display;
  if (!display.running()) return 1;
  display.exportEnvironment();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const auto media = test::TestMedia::make(dir.path(), {"red", "lime", "blue"}, 60);
  if (!media.ok) return 1;
  test::HttpTestServer server;
  server.keepRequests(false);
  test::serveMedia(server, media);
  const QString urls[3] = {QString::fromStdString(server.url("/red/index.m3u8")),
                           QString::fromStdString(server.url("/lime/index.m3u8")),
                           QString::fromStdString(server.url("/blue/index.m3u8"))};
  // By the colourOf rule, 99,999 plays blue ((99,998) % 3 = 2) and 100,000 plays red (99,999 % 3 =
  // 0), so the watch can tell the new channel's frame from the old one's.
  const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  // Channel number n plays colour (n - 1) % 3.
  auto colourOf = [&](qint64 number) { return colours[(number - 1) % 3]; };

  QList<ChannelList> groups;
  QStringList menus{QStringLiteral("my")};
  // Channel i of group g is named c(g * 1000 + i + 1) and uses URL (g * 1000 + i) % 3, which
  // matches colourOf for that number. menus lists "my" ahead of the group names.
  for (int g = 0; g < kGroups; ++g) {
    ChannelList group;
    group.name = QStringLiteral("g%1").arg(g);
    group.channels.reserve(kPerGroup);
    for (int i = 0; i < kPerGroup; ++i)
      group.channels.append({QStringLiteral("c%1").arg(g * kPerGroup + i + 1),
                             group.name,
                             {urls[(g * kPerGroup + i) % 3]}});
    groups.append(group);
    menus.append(*group.name);
  }

  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  AppContext context(store, Settings::fromBuild(), QLocale(QStringLiteral("en_US")));
  // Real mpv engines are used, because the watch reads the colours of drawn frames.
  context.engineFactory = test::mpvEngines();
  // The number is taken on OK here; the pause after the last digit is the
  // viewer's choice, not work of the player.
  context.playerTimings.numberEntryMs = 600000;

  PlayerSession session(context);
  // The player opens on channel 99,999, so a single Down and the typed number both lead to the
  // last channel.
  const ChannelPosition start = *positionOfNumber(groups, kLast - 1);
  session.setPlaylist(menus, groups, start);
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new AppNavigator(&window);
  layout->addWidget(navigator);
  navigator->push(new QWidget);
  navigator->push(new MediaPlayerPage(context, session));
  window.show();
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return 1;
  bench::FrameWatch watch;
  // Nothing is timed until the first frame of channel 99,999 has been drawn.
  auto* page = qobject_cast<MediaPlayerPage*>(navigator->top());
  watch.attach(static_cast<MpvPlayer*>(page->engine()));
  watch.arm(colourOf(kLast - 1));
  watch.wait();

  // Back to channel 99,999 between runs, by number, untimed.
  auto backToStart = [&] {
    // The return trip uses the same typing and OK as the jump. It is awaited, but the time it
    // takes is dropped.
    typeNumber(&window, kLast - 1);
    press(&window, Qt::Key_Return);
    // Arming after the press and before the release keeps the press's own handling out of the wait
    // and has the watch ready before the release can change channel.
    watch.arm(colourOf(kLast - 1));
    release(&window, Qt::Key_Return);
    watch.wait();
    // A 300 ms pause separates each change from the next step.
    QTest::qWait(300);
  };
  std::vector<double> zap, jump;
  for (int round = 0; round < rounds; ++round) {
    // Down from channel 99,999 moves to the next channel in the same last group, 100,000.
    press(&window, Qt::Key_Down);
    watch.arm(colourOf(kLast));
    release(&window, Qt::Key_Down);
    zap.push_back(watch.wait());
    QTest::qWait(300);
    backToStart();
    // With numberEntryMs set to ten minutes, the typed number waits for Return instead of timing
    // out.
    typeNumber(&window, kLast);
    press(&window, Qt::Key_Return);
    watch.arm(colourOf(kLast));
    release(&window, Qt::Key_Return);
    jump.push_back(watch.wait());
    QTest::qWait(300);
    backToStart();
  }
  // The final position checks where the rounds left the player. It reads -1/-1 if the top page is
  // not a player page.
  const auto* last = qobject_cast<MediaPlayerPage*>(navigator->top());
  std::printf("channel 99,999 to 100,000 of %lld, key release to the first new frame\n", kLast);
  report("zap (Down)", zap);
  report("jump (number)", jump);
  std::printf("last position %d/%d\n", last ? last->position().menuIndex : -1,
              last ? last->position().channelIndex : -1);
  delete navigator;
  return 0;
}
