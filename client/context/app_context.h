#pragma once

#include <QLocale>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "context/event_bus.h"
#include "context/feedback.h"
#include "context/memory_trim.h"
#include "context/request_timeouts.h"
#include "context/session.h"
#include "i18n/message.h"
#include "velmaro/cipher.h"
#include "velmaro/settings.h"

class QWidget;

namespace velmaro {

class FilePicker;
class PreferenceStore;
class Screens;
class VideoEngine;

// Delays of the player screen; tests shorten them, nothing else does.
struct PlayerTimings {
  int channelNameMs = 3000;
  int sessionFlagCheckMs = 12000;
  int networkRecheckMs = 3000;
  int nextAfterEndMs = 100;
  int scaleInMs = 150;
  int numberEntryMs = 1500;
};

// Delays of the player launcher; tests shorten them, nothing else does.
struct LauncherTimings {
  int sessionCheckMs = 6000;
  int reopenMs = 100;
  int leaveMs = 200;
};

// Makes the engine of each player screen; empty makes mpv.
using VideoEngineFactory = std::function<std::unique_ptr<VideoEngine>(QWidget* parent)>;

// Opens a web address; false when it could not be opened.
using WebOpener = std::function<bool(const QUrl& url)>;

// What the code of one run shares: the deployment settings, the store, the
// texts, the event bus, the signed-in session, where feedback goes, how
// server calls, the video engine and web pages are opened, and the delays of
// the player screens. MyApp builds the application's own and hands it to
// every screen it makes; a test builds one with its own parts.
class AppContext {
 public:
  AppContext(PreferenceStore& store, Settings settings, std::optional<QLocale> locale);
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  PreferenceStore& store() const { return store_; }
  const Settings& settings() const { return settings_; }
  // The cipher of the settings' key and IV: everything of this run that
  // enciphers, deciphers or signs goes through it.
  const Cipher& cipher() const { return cipher_; }
  // For tests that point a run at a server of their own; the texts and the
  // cipher follow.
  void setSettings(Settings settings);
  const Messages& messages() const { return messages_; }
  EventBus& events() { return events_; }
  Session& session() { return session_; }
  const Session& session() const { return session_; }
  MemoryTrim& memoryTrim() { return memoryTrim_; }

  // Where toasts and the busy indicator go; nothing is shown until one is set.
  Feedback& feedback() const { return feedback_ ? *feedback_ : const_cast<Silent&>(silent_); }
  // feedback is not owned; nullptr silences again.
  void setFeedback(Feedback* feedback) { feedback_ = feedback; }

  // The picker the screens ask for a file, not owned: the shell sets the
  // system's, a test its own. Asking before one is set is a fault.
  FilePicker& filePicker() const;
  void setFilePicker(FilePicker* picker) { filePicker_ = picker; }

  // The maker of the screens a screen opens, not owned: the shell sets its
  // own, a test window that navigates sets one too. Asking before one is set
  // is a fault.
  Screens& screens() const;
  void setScreens(Screens* screens) { screens_ = screens; }

  // Opens url through webOpener, or the default browser when it is empty.
  bool openInBrowser(const QUrl& url) const;

  RequestTimeouts requestTimeouts;
  VideoEngineFactory engineFactory;
  WebOpener webOpener;
  PlayerTimings playerTimings;
  LauncherTimings launcherTimings;

 private:
  class Silent final : public Feedback {
   public:
    void showToast(const QString&) override {}
    void showBusy() override {}
    void dismissBusy() override {}
  };

  PreferenceStore& store_;
  Settings settings_;
  // Before session_, which holds on to it.
  Cipher cipher_;
  Messages messages_;
  EventBus events_;
  Session session_;
  MemoryTrim memoryTrim_;
  Feedback* feedback_ = nullptr;
  Silent silent_;
  FilePicker* filePicker_ = nullptr;
  Screens* screens_ = nullptr;
};

}  // namespace velmaro
