// Opening the channel menu on a group of 50,000 channels, Page Down and End in
// its channel column, and the launcher with 100,000 cached channels until the
// player screen is shown; median of runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <tuple>

#include "../../tests/player/display_fixture.h"
#include "app/app_navigator.h"
#include "home/home_page.h"
#include "home/media_player_page.h"
#include "home/video_engine.h"
#include "i18n/message.h"
#include "model/preference_store.h"
#include "tool/app_context.h"
#include "tool/tool.h"
#include "widget/menu.h"
#include "zap_common.h"

using namespace velmaro;

int main(int argc, char** argv) {
  test::XvfbDisplay display;
  if (!display.running()) return 1;
  display.exportEnvironment();
  QApplication app(argc, argv);
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  AppContext context(store, Settings::fromBuild(), QLocale(QStringLiteral("en_US")));
  context.engineFactory = [](QWidget* parent) -> std::unique_ptr<VideoEngine> {
    return std::make_unique<NullVideoEngine>(parent);
  };
  QWidget window;
  window.resize(1280, 720);
  auto* navigator = new AppNavigator(&window);
  navigator->setGeometry(window.rect());
  window.show();
  // A window that never shows makes the frame waits below fail.
  std::ignore = QTest::qWaitForWindowExposed(&window);

  // Menu on 50,000 channels: construction, overlay, and the first paint.
  ChannelList big;
  big.name = QStringLiteral("big");
  for (int i = 0; i < 50000; ++i)
    big.channels.append(
        {QStringLiteral("channel %1").arg(i), big.name, {QStringLiteral("http://x/%1").arg(i)}});
  navigator->push(new QWidget);
  std::vector<double> menuMs;
  for (int run = 0; run < 10; ++run) {
    QElapsedTimer clock;
    clock.start();
    auto* menu = new Menu(context, {QStringLiteral("my"), *big.name}, {big}, 1, 25000);
    menu->present(navigator);
    menu->repaint();
    QApplication::processEvents();
    menuMs.push_back(clock.nsecsElapsed() / 1e6);
    navigator->finish(menu);
    QApplication::processEvents();
  }
  std::printf("menu-open-50000   median %7.1f ms over %zu runs\n", bench::median(menuMs),
              menuMs.size());

  // Page keys in the channel column of that menu: from the key's release to
  // the column drawn again with the new row selected and in view.
  {
    auto* menu = new Menu(context, {QStringLiteral("my"), *big.name}, {big}, 1, 0);
    menu->present(navigator);
    QTest::qWait(200);  // the opening scroll
    QListView* column = menu->channelColumn();
    std::vector<double> pageDownMs, endMs;
    for (int i = 0; i < 60; ++i) {
      const int key = i % 20 == 19 ? Qt::Key_End : Qt::Key_PageDown;
      if (key == Qt::Key_End) {
        QKeyEvent home(QEvent::KeyRelease, Qt::Key_Home, Qt::NoModifier);
        QApplication::sendEvent(column, &home);
        column->viewport()->repaint();
      }
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(column, &press);
      QElapsedTimer clock;
      clock.start();
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(column, &release);
      column->viewport()->repaint();
      (key == Qt::Key_End ? endMs : pageDownMs).push_back(clock.nsecsElapsed() / 1e6);
    }
    const double slowest = *std::max_element(pageDownMs.begin(), pageDownMs.end());
    std::printf(
        "menu-pagedown-50000 median %5.2f ms, max %5.2f over %zu presses; end median %5.2f ms "
        "(row %d)\n",
        bench::median(pageDownMs), slowest, pageDownMs.size(), bench::median(endMs),
        menu->selectedChannelIndex());
    navigator->finish(menu);
    QApplication::processEvents();
  }

  // Launcher with 100,000 cached channels in 100 groups to the player shown.
  QJsonArray groups;
  for (int g = 0; g < 100; ++g) {
    QJsonArray channels;
    for (int i = 0; i < 1000; ++i)
      channels.append(
          QJsonObject{{"name", QStringLiteral("c%1-%2").arg(g).arg(i)},
                      {"group", QStringLiteral("g%1").arg(g)},
                      {"urls", QStringLiteral("http://127.0.0.1:9/%1/%2").arg(g).arg(i)}});
    groups.append(QJsonObject{{"name", QStringLiteral("g%1").arg(g)}, {"channels", channels}});
  }
  store.set(keys::cachedClient, QStringLiteral("orvantis"));
  store.set(keys::cachedChannelLists,
            aesEncode(QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Compact))));
  store.set(keys::cachedPlayingMenuIndex, 50);
  store.set(keys::cachedPlayingChannelIndex, 500);
  context.launcherTimings.sessionCheckMs = 600000;
  std::vector<double> launcherMs;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer clock;
    clock.start();
    navigator->replace(new HomePage(context));
    while (navigator->entries().size() < 2) QApplication::processEvents(QEventLoop::AllEvents, 5);
    navigator->top()->repaint();
    launcherMs.push_back(clock.nsecsElapsed() / 1e6);
    navigator->pop();
    QApplication::processEvents();
  }
  std::printf("launcher-100000   median %7.1f ms over %zu runs (to the player pushed and drawn)\n",
              bench::median(launcherMs), launcherMs.size());
  return 0;
}
