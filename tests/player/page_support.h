#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <memory>

#include "context/app_context.h"
#include "context/feedback.h"
#include "engines.h"
#include "i18n/message.h"
#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "model/preference_store.h"
#include "player/media_player_page.h"
#include "player/mpv_player.h"
#include "player/player_session.h"
#include "shell/screen_maker.h"
#include "support/qt_wait.h"
#include "support/store_context.h"

namespace velmaro::test {

// Press then release, as the platform delivers a key, to the focus widget of
// window (the one that has the keys once the window is active).
inline void sendKey(QWidget* window, int key) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// Keys (X key names) pressed on window as the X server delivers them, by
// xdotool's action: "key" presses and releases, "keydown" or "keyup" only one.
inline void pressKeys(QWidget* window, const QStringList& keys, const char* action = "key") {
  const QStringList arguments{QString::fromLatin1(action), QStringLiteral("--window"),
                              QString::number(window->winId())};
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments + keys), 0) << "xdotool failed";
}

// text typed on window, each character as a key the X server delivers.
inline void typeText(QWidget* window, const QString& text) { pressKeys(window, {text}, "type"); }

// What a test changes in the context of its windows.
struct PlayerSetup {
  Settings settings = Settings::fromBuild();
  VideoEngineFactory engineFactory;
  PlayerTimings playerTimings;
  LauncherTimings launcherTimings;
};

// A window with a navigator over the kit's store and context (English
// texts, recorded toasts) and the test's player settings.
struct PlayerWindow {
  StoreContext app;
  PreferenceStore* const store = &app.store;
  AppContext& context = app.context;
  RecordingFeedback& feedback = app.feedback;
  ScreenMaker screens{context};
  RemoteKeys keys;  // as the shell has: activation keys press the focused button
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  AppNavigator* navigator = nullptr;

  explicit PlayerWindow(const PlayerSetup& setup = {}, int height = 720)
      : app(QLocale(QStringLiteral("en_US")), setup.settings) {
    context.setScreens(&screens);
    context.engineFactory = setup.engineFactory;
    context.playerTimings = setup.playerTimings;
    context.launcherTimings = setup.launcherTimings;
    window->resize(1280, height);
    navigator = new AppNavigator(window.get());
    navigator->push(new QWidget);  // stands for the launcher underneath
    window->show();
    // Without a window manager the window is only activated once it is mapped.
    (void)QTest::qWaitForWindowExposed(window.get());
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    navigator->setGeometry(window->rect());
  }
  ~PlayerWindow() { window.reset(); }
  MediaPlayerPage* player() const { return qobject_cast<MediaPlayerPage*>(navigator->top()); }
};

inline ChannelList group(const QString& name, QList<Channel> channels) {
  ChannelList list;
  list.name = name;
  list.channels = std::move(channels);
  return list;
}

inline Channel channel(const QString& name, QStringList urls) { return {name, std::nullopt, urls}; }

// Two groups of four channels, "g<group>c<row>", on an address that never answers.
inline QList<ChannelList> twoGroups() {
  QList<ChannelList> groups;
  for (int k = 1; k <= 2; ++k) {
    QList<Channel> channels;
    for (int i = 0; i < 4; ++i)
      channels.append(channel(QStringLiteral("g%1c%2").arg(k).arg(i),
                              {QStringLiteral("http://127.0.0.1:9/g%1c%2").arg(k).arg(i)}));
    groups.append(group(QStringLiteral("group %1").arg(k), channels));
  }
  return groups;
}

inline QStringList menusOf(const Messages& texts, const QList<ChannelList>& groups) {
  QStringList menus{texts.lookup("my")};
  for (const auto& g : groups) menus.append(g.name.value_or(QString()));
  return menus;
}

// The session a launcher would hand its players, on groups at position. The
// window owns it, so that it goes after the screens.
inline PlayerSession& playerSession(PlayerWindow& w, const QList<ChannelList>& groups,
                                    ChannelPosition at = {}) {
  auto* session = new PlayerSession(w.context, w.window.get());
  session->setPlaylist(menusOf(w.context.messages(), groups), groups, at);
  return *session;
}

}  // namespace velmaro::test
