// The remote "monkey": the real client in this process under its own Xvfb,
// against the real server and the demo channels played by real mpv. From an
// empty store it agrees to the consent, signs up and adds the demo playlist
// by keys, then presses keys drawn at random from a remote's set, checking
// after each one that the remote's promise holds (remote_invariant.h) and
// that no busy indicator stays up longer than its request may take.
//   remote_monkey [--keys N] [--seed S]
// A failure prints the seed and the last 50 keys; the same seed replays the run.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>

#include "../player/display_fixture.h"
#include "../player/engines.h"
#include "accounts/account_form.h"
#include "context/app_context.h"
#include "kit/app_navigator.h"
#include "kit/busy_indicator.h"
#include "kit/remote_keys.h"
#include "model/preference_store.h"
#include "platform/file_picker.h"
#include "remote_invariant.h"
#include "shell/my_app.h"
#include "sources/play_source_page.h"
#include "support/qt_wait.h"
#include "support/server_process.h"
#include "tool/request.h"
#include "velmaro/settings.h"

using namespace velmaro;
using velmaro::test::waitFor;

namespace {

struct RemoteKey {
  int key;
  const char* name;
  int weight;
  bool held = false;  // held past a long press, with the X server's auto-repeats
};

// A remote's keys and a keyboard's stand-ins for them; arrows, OK and Back most often.
constexpr RemoteKey kKeys[] = {
    {Qt::Key_Up, "Up", 12},
    {Qt::Key_Down, "Down", 12},
    {Qt::Key_Left, "Left", 10},
    {Qt::Key_Right, "Right", 10},
    {Qt::Key_Return, "Return", 9},
    {Qt::Key_Return, "LongReturn", 2, true},
    {Qt::Key_Menu, "Menu", 2},
    {Qt::Key_Select, "Select", 4},
    {Qt::Key_Escape, "Escape", 4},
    // Often enough that Back meets the channel menu open, in one and in two presses.
    {Qt::Key_Back, "Back", 9},
    {Qt::Key_Tab, "Tab", 2},
    {Qt::Key_PageUp, "PageUp", 2},
    {Qt::Key_PageDown, "PageDown", 2},
    {Qt::Key_ChannelUp, "ChannelUp", 1},
    {Qt::Key_ChannelDown, "ChannelDown", 1},
    {Qt::Key_Home, "Home", 1},
    {Qt::Key_End, "End", 1},
    // The guide grid, from the player.
    {Qt::Key_Guide, "Guide", 1},
    {Qt::Key_G, "G", 2},
    {Qt::Key_0, "0", 1},
    {Qt::Key_1, "1", 1},
    {Qt::Key_3, "3", 1},
    {Qt::Key_7, "7", 1},
    {Qt::Key_9, "9", 1},
    // The search: its dialog over the menu, its results as a group.
    {Qt::Key_Search, "Search", 1},
    {Qt::Key_Slash, "Slash", 1},
};

// The last keys, kept as text the crash handler can write without allocating.
std::array<char, 2048> g_lastKeys{};
std::deque<const char*> g_history;
unsigned long long g_seed = 0;

void rememberKey(const char* name) {
  g_history.push_back(name);
  if (g_history.size() > 50) g_history.pop_front();
  QByteArray text = QByteArray("seed ") + QByteArray::number(g_seed) + ", last keys:";
  for (const char* k : g_history) text += QByteArray(" ") + k;
  text += '\n';
  const size_t n = std::min<size_t>(text.size(), g_lastKeys.size() - 1);
  std::copy_n(text.constData(), n, g_lastKeys.data());
  g_lastKeys[n] = '\0';
}

void onCrash(int signal) {
  const char* text = g_lastKeys.data();
  ssize_t ignored = write(STDERR_FILENO, "remote monkey crashed; ", 23);
  ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void sendKey(QWidget* window, int key) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// A key held about a second: the press, then the release and press pairs the
// X server sends as auto-repeats, then the last release; each to whatever has
// the focus by then (the dialog a long press opens, say).
void holdKey(QWidget* window, int key) {
  auto send = [window, key](QEvent::Type type, bool repeat) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::KeyPress, false);
  QElapsedTimer held;
  held.start();
  // The hold itself is the input here: its length is what makes it long.
  while (held.elapsed() < 1000) {
    QTest::qWait(40);
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
}

void typeText(const QString& text) {
  if (QWidget* field = QApplication::focusWidget()) QTest::keyClicks(field, text);
}

int freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

QString topClass(const AppNavigator& navigator) {
  const QWidget* top = navigator.top();
  return top ? QString::fromLatin1(top->metaObject()->className()) : QString();
}

// A cancelled pick: the system's file dialog is another window, outside the test.
class CancellingPicker final : public FilePicker {
 public:
  void pickFile(const FilePickRequest&, QObject* context, Done done) override {
    QTimer::singleShot(0, context, [done] { done(QString()); });
  }
};

bool fail(const QString& why) {
  std::fprintf(stderr, "remote monkey: %s\n%s", qPrintable(why), g_lastKeys.data());
  return false;
}

int exitWith(const QString& why) {
  fail(why);
  return 1;
}

// The way every user starts: consent, sign-up, the demo playlist added by its
// URL. Each key waits for the screen it leads to, so a slow machine only
// makes the steps slower.
bool firstSteps(MyApp& window, AppNavigator& navigator, int demoPort) {
  auto* busy = window.findChild<BusyIndicator*>();
  auto ready = [&](const char* className) {
    return [&navigator, busy, className] {
      if (topClass(navigator) != QLatin1String(className)) return false;
      if (busy != nullptr && busy->isBusy()) return false;
      const auto* form = qobject_cast<const AccountForm*>(navigator.top());
      return form == nullptr || form->isReady();
    };
  };
  // Sends keys, then waits for the screen named; false when it never comes.
  auto step = [&](std::initializer_list<int> keys, const char* className) {
    for (int key : keys) {
      sendKey(&window, key);
      QTest::qWait(100);
    }
    if (waitFor(ready(className))) return true;
    return fail(QStringLiteral("%1 did not come up, %2 is on top")
                    .arg(QLatin1String(className), topClass(navigator)));
  };
  auto enter = [&](const QString& text, const char* back) {
    if (!step({Qt::Key_Return}, "velmaro::AddTextDialog")) return false;
    typeText(text);
    return step({Qt::Key_Return}, back);
  };
  if (!waitFor([&] { return navigator.isDialog(navigator.top()); }))
    return fail(QStringLiteral("the consent dialog did not open"));
  // Add with nobody signed in asks to sign in; sign-up has the focus.
  if (!step({Qt::Key_Right, Qt::Key_Return}, "velmaro::WelcomePage") ||
      !waitFor([&] { return navigator.top()->focusWidget() != nullptr; }) ||
      !step({Qt::Key_Return, Qt::Key_Return}, "velmaro::SignupPage") ||
      !enter(QStringLiteral("monkey%1@example.com").arg(QCoreApplication::applicationPid()),
             "velmaro::SignupPage") ||
      !step({Qt::Key_Down}, "velmaro::SignupPage") ||
      !enter(QStringLiteral("secret12"), "velmaro::SignupPage") ||
      !step({Qt::Key_Down, Qt::Key_Return}, "velmaro::WelcomePage"))
    return false;
  if (!waitFor([&] { return window.context().store().get(keys::cachedUser).has_value(); }))
    return fail(QStringLiteral("the sign-up did not come back signed in"));
  if (!step({Qt::Key_Return}, "velmaro::ChannelListAddPage") ||
      !enter(QStringLiteral("Demo"), "velmaro::ChannelListAddPage") ||
      !step({Qt::Key_Down}, "velmaro::ChannelListAddPage") ||
      !enter(QStringLiteral("http://127.0.0.1:%1/demo.m3u").arg(demoPort), "velmaro::WelcomePage"))
    return false;
  auto* list = qobject_cast<PlaySourcePage*>(navigator.entries().value(0));
  if (!waitFor([&] { return list && list->sourceButton(0) != nullptr; }))
    return fail(QStringLiteral("the demo playlist was not added"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int keyCount = 400;
  g_seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--keys") keyCount = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--seed") g_seed = std::strtoull(argv[i + 1], nullptr, 10);
  }
  rememberKey("(start)");
  g_history.clear();
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) signal(s, onCrash);
  std::printf("remote monkey: seed %llu, %d keys\n", g_seed, keyCount);
  std::fflush(stdout);

  test::XvfbDisplay display;
  if (!display.running()) return exitWith(QStringLiteral("no Xvfb"));
  display.exportEnvironment();
  qputenv("LANG", "en_US.UTF-8");
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(images);
  std::setlocale(LC_NUMERIC, "C");

  QTemporaryDir dir;
  test::ServerProcess server;
  if (!server.start()) return exitWith(QStringLiteral("velmaro-server did not start"));
  const int demoPort = freePort();
  QProcess makeDemo;
  makeDemo.start(QStringLiteral("bash"),
                 {QStringLiteral(VELMARO_SOURCE_DIR "/demo/make_demo.sh"),
                  QStringLiteral(VELMARO_DEMO_DIR), QString::number(demoPort)});
  if (!makeDemo.waitForFinished(600000) || makeDemo.exitCode() != 0)
    return exitWith(QStringLiteral("the demo channels were not made"));
  QProcess demo;
  demo.start(QStringLiteral(VELMARO_DEMO_SERVER),
             {QStringLiteral(VELMARO_DEMO_DIR), QString::number(demoPort)});
  if (!demo.waitForReadyRead(10000))
    return exitWith(QStringLiteral("the demo server did not start"));

  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  Settings settings = Settings::fromBuild();
  settings.apiBaseUrl = server.url("/api/v1/");
  int browserOpenings = 0;
  CancellingPicker picker;
  const RemoteKeys remoteKeys;
  auto shell = std::make_unique<MyApp>(store, settings);
  shell->context().webOpener = [&](const QUrl&) { return ++browserOpenings > 0; };
  shell->context().engineFactory = test::mpvEngines();
  shell->context().setFilePicker(&picker);
  shell->resize(1280, 720);
  shell->show();
  shell->activateWindow();
  if (!QTest::qWaitForWindowActive(shell.get()) ||
      !waitFor([&] { return shell->navigator() != nullptr; }))
    return exitWith(QStringLiteral("the window did not come up"));
  AppNavigator& navigator = *shell->navigator();
  if (!firstSteps(*shell, navigator, demoPort)) return 1;

  // A request may take its connect and its receive time-out before it fails.
  const RequestTimeouts timeouts;
  const int busyLimitMs = timeouts.connectMs + timeouts.receiveMs + 2000;
  // Long enough for a page transition on a loaded machine (a 300 ms one took
  // over 5 s beside a build, each frame of the player drawn in software); a
  // stuck one still fails.
  constexpr int kSettleLimitMs = 15000;
  std::mt19937_64 random(g_seed);
  std::vector<int> weights;
  for (const RemoteKey& k : kKeys) weights.push_back(k.weight);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::map<QString, int> keysOnScreen;
  QElapsedTimer clock;
  clock.start();
  qint64 slowestSettleMs = 0;
  qint64 longestBusyMs = 0;
  auto* busy = shell->findChild<BusyIndicator*>();
  test::MenuBackWatch backFromMenu;
  for (int i = 0; i < keyCount; ++i) {
    const RemoteKey& key = kKeys[pick(random)];
    keysOnScreen[topClass(navigator)]++;
    rememberKey(key.name);
    backFromMenu.beforeKey(navigator, key.key);
    if (key.held)
      holdKey(shell.get(), key.key);
    else
      sendKey(shell.get(), key.key);
    QTest::qWait(5);
    // The promise holds once what the key started has settled: a page
    // transition, the launcher reopening the player, a call with its busy spinner.
    QElapsedTimer settle, calm;
    settle.start();
    calm.start();
    QElapsedTimer busyFor;
    QString broken;
    while (true) {
      broken = navigator.isTransitionRunning() ? QStringLiteral("a page transition runs")
                                               : test::remoteInvariantBroken(navigator);
      if (busy != nullptr && busy->isBusy()) {
        if (!busyFor.isValid()) busyFor.start();
        longestBusyMs = std::max(longestBusyMs, busyFor.elapsed());
        if (busyFor.elapsed() > busyLimitMs)
          return exitWith(QStringLiteral("the busy indicator stayed up %1 ms after key %2")
                              .arg(busyFor.elapsed())
                              .arg(i));
        calm.restart();
      } else {
        busyFor.invalidate();
        if (broken.isEmpty() || calm.elapsed() > kSettleLimitMs) break;
      }
      QTest::qWait(10);
    }
    slowestSettleMs = std::max(slowestSettleMs, settle.elapsed());
    if (broken.isEmpty()) broken = backFromMenu.afterKey(navigator);
    if ((i + 1) % 1000 == 0) {
      std::printf("remote monkey: %d keys, %.1f s\n", i + 1, clock.elapsed() / 1000.0);
      std::fflush(stdout);
    }
    if (!broken.isEmpty())
      return exitWith(QStringLiteral("after key %1 (%2) on %3: %4")
                          .arg(i)
                          .arg(QLatin1String(key.name), topClass(navigator), broken));
  }
  std::printf(
      "remote monkey: %d keys in %.1f s, invariant held after every key; slowest settle "
      "%lld ms, browser openings %d\n",
      keyCount, clock.elapsed() / 1000.0, slowestSettleMs, browserOpenings);
  std::printf("keys pressed per top screen:\n");
  for (const auto& [screen, count] : keysOnScreen)
    std::printf("  %6d  %s\n", count, qPrintable(screen));
  std::printf("longest busy indicator %lld ms (limit %d)\n", longestBusyMs, busyLimitMs);
  std::printf("Back or Escape with the channel menu on top: %d, which closed it %d times\n",
              backFromMenu.backsInMenu(), backFromMenu.closes());
  std::fflush(stdout);
  shell.reset();
  demo.terminate();
  demo.waitForFinished();
  return 0;
}
