// Opening the channel menu on a group of 50,000 channels (without a guide and
// with the guide and logos on, side by side, and with 1,000 favourites), Page
// Down and End in its channel column, and the launcher with 100,000 cached
// channels until the player screen is shown; median of runs.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "../../tests/player/display_fixture.h"
#include "../../tests/player/engines.h"
#include "context/app_context.h"
#include "context/session.h"
#include "guide/guide_manager.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "model/cipher_text.h"
#include "model/favourites.h"
#include "model/preference_store.h"
#include "player/home_page.h"
#include "player/logo_cache.h"
#include "player/media_player_page.h"
#include "player/menu.h"
#include "player/player_session.h"
#include "support/http_test_server.h"
#include "xmltv_generator.h"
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
  context.engineFactory = test::nullEngines();
  QWidget window;
  window.resize(1280, 720);
  auto* navigator = new AppNavigator(&window);
  navigator->setGeometry(window.rect());
  window.show();
  // A window that never shows makes the frame waits below fail.
  std::ignore = QTest::qWaitForWindowExposed(&window);

  // Menu on 50,000 channels: construction, overlay, and the first paint;
  // without a guide and with the guide and logos on, in turn in one run. Every
  // channel has a guide entry and a logo address of its own on loopback; the
  // logo cache is shared by the runs, as the player shares it, so the first
  // run with the guide fetches the logos and later ones find them at hand.
  ChannelList big;
  big.name = QStringLiteral("big");
  for (int i = 0; i < 50000; ++i)
    big.channels.append(
        {QStringLiteral("channel %1").arg(i), big.name, {QStringLiteral("http://x/%1").arg(i)}});
  // The same menu with 1,000 favourites of this play source (every 50th
  // channel, and ten the playlist no longer has) and 20 recent channels, beside
  // the same menu without them in this run: the groups after "my" are found in
  // one pass over the group they name.
  navigator->push(new QWidget);
  PlayerSession favouriteSession(context);
  favouriteSession.setPlaylist({QStringLiteral("my"), *big.name}, {big}, {1, 25000});
  int favouriteGroups = 0;
  auto openMenus = [&] {
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
      QElapsedTimer clock;
      clock.start();
      auto* menu = new Menu(context, favouriteSession);
      menu->present(navigator);
      menu->repaint();
      QApplication::processEvents();
      ms.push_back(clock.nsecsElapsed() / 1e6);
      favouriteGroups = menu->favouriteGroupCount();
      navigator->finish(menu);
      QApplication::processEvents();
    }
    return bench::median(ms);
  };
  const double withoutFavourites = openMenus();
  store.set(keys::cachedSourceId, QStringLiteral("bench-source"));
  QList<Favourite> favourites;
  for (int i = 0; i < 1000; ++i) {
    const QString name =
        i < 990 ? QStringLiteral("channel %1").arg(i * 50) : QStringLiteral("gone %1").arg(i);
    favourites.append({QStringLiteral("bench-source"), *big.name, name, {}});
  }
  FavouriteList(store, context.cipher()).takeServerList(favourites);
  for (int i = 0; i < RecentChannels::kLimit; ++i)
    RecentChannels(store, context.cipher())
        .played({}, {*big.name, QStringLiteral("channel %1").arg(i * 7)});
  const double withFavourites = openMenus();
  std::printf(
      "menu-open-50000   median %7.1f ms over 10 runs (1,000 favourites, 20 recent; %d groups "
      "after my); %.1f ms without them\n",
      withFavourites, favouriteGroups, withoutFavourites);
  store.remove(keys::favourites);
  store.remove(keys::recentChannels);
  navigator->pop();

  const qint64 now = QDateTime::currentSecsSinceEpoch();
  test::HttpTestServer server;
  server.keepRequests(false);
  server.serve("/guide.xml",
               {200, bench::makeXmltv({50000, 2, now - 900, 30, 0}), "application/xml"});
  server.serve("/logo.png", {200, bench::logoPng(), "image/png"});
  PlaylistTags tags;
  tags.guideAddresses << QString::fromStdString(server.url("/guide.xml"));
  for (int i = 0; i < 50000; ++i) {
    PlaylistTags::Channel tagged;
    tagged.name = QStringLiteral("channel %1").arg(i);
    tagged.tvgLogo = QString::fromStdString(server.url("/logo.png?c=" + std::to_string(i)));
    tags.channels.append(tagged);
  }
  GuideManager guide(
      {dir.filePath(QStringLiteral("guide")), [] { return QDateTime::currentSecsSinceEpoch(); }});
  LogoCache logos({dir.filePath(QStringLiteral("logos"))});
  guide.setPlaylist(tags);
  if (!QTest::qWaitFor([&] { return guide.importsPending() == 0; }, 900000) ||
      !guide.lastError(tags.guideAddresses[0]).isEmpty()) {
    std::fprintf(stderr, "the guide was not imported: %s\n",
                 qPrintable(guide.lastError(tags.guideAddresses[0])));
    return 1;
  }
  navigator->push(new QWidget);
  // The player's session stands open before the menu, as it does under a player.
  PlayerSession plain(context);
  plain.setPlaylist({QStringLiteral("my"), *big.name}, {big}, {1, 25000});
  PlayerSession guided(context);
  guided.setPlaylist({QStringLiteral("my"), *big.name}, {big}, {1, 25000});
  guided.setGuide(&guide, &logos);
  std::vector<double> menuMs, guideMenuMs, filledMs;
  for (int run = 0; run < 20; ++run) {
    const bool withGuide = run % 2 == 1;
    QElapsedTimer clock;
    clock.start();
    auto* menu = new Menu(context, withGuide ? guided : plain);
    menu->present(navigator);
    menu->repaint();
    QApplication::processEvents();
    (withGuide ? guideMenuMs : menuMs).push_back(clock.nsecsElapsed() / 1e6);
    if (withGuide) {
      // Until the focused row shows its programme and its logo.
      const QString focused = QStringLiteral("channel 25000");
      std::ignore = QTest::qWaitFor(
          [&] {
            return !menu->guideTitle(focused).isEmpty() && !menu->guideLogo(focused).isNull();
          },
          10000);
      filledMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    navigator->finish(menu);
    QApplication::processEvents();
  }
  std::printf("menu-open-50000   median %7.1f ms over %zu runs (no guide)\n", bench::median(menuMs),
              menuMs.size());
  std::printf(
      "menu-open-50000   median %7.1f ms over %zu runs (guide and logos on; first run %.1f ms)\n",
      bench::median(guideMenuMs), guideMenuMs.size(), guideMenuMs.front());
  std::printf(
      "menu-filled-50000 median %7.1f ms (focused row's title and logo shown; first run %.1f ms, "
      "logos fetched)\n",
      bench::median(filledMs), filledMs.front());

  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load_average %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  // Page keys in the channel column of that menu: from the key's release to
  // the column drawn again with the new row selected and in view.
  {
    plain.setPlaylist({QStringLiteral("my"), *big.name}, {big}, {1, 0});
    auto* menu = new Menu(context, plain);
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
  store.set(keys::cachedClient, QString::fromLatin1(Session::kClientMarker));
  store.set(keys::cachedChannelLists,
            aesEncode(context.cipher(),
                      QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Compact))));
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
