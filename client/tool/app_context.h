#pragma once

#include <QLocale>
#include <functional>
#include <memory>
#include <optional>

#include "i18n/message.h"
#include "tool/event_bus.h"
#include "tool/feedback.h"
#include "tool/request.h"
#include "tool/session.h"
#include "velmaro/settings.h"

class QWidget;

namespace velmaro {

class FilePicker;
class PreferenceStore;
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

// What the code of one run shares: the deployment settings, the store, the
// texts, the event bus, the signed-in session, where feedback goes, how
// server calls and the video engine are made, and the delays of the player
// screens. MyApp builds the application's own; a test builds one with its own
// parts. current() is the one built last of those alive, which end in the
// reverse order of their start.
class AppContext {
 public:
  AppContext(PreferenceStore& store, Settings settings, std::optional<QLocale> locale);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  static AppContext& current();

  PreferenceStore& store() const { return store_; }
  const Settings& settings() const { return settings_; }
  // For tests that point a run at a server of their own; the texts follow.
  void setSettings(Settings settings);
  const Messages& messages() const { return messages_; }
  EventBus& events() { return events_; }
  Session& session() { return session_; }

  // Where toasts and the busy indicator go; nothing is shown until one is set.
  Feedback& feedback() const { return feedback_ ? *feedback_ : const_cast<Silent&>(silent_); }
  // feedback is not owned; nullptr silences again.
  void setFeedback(Feedback* feedback) { feedback_ = feedback; }

  // The picker screens ask for a file, not owned; nullptr is the system's own.
  FilePicker* filePicker() const { return filePicker_; }
  void setFilePicker(FilePicker* picker) { filePicker_ = picker; }

  // A client for one server call, on the settings' address, in the texts'
  // language and with requestTimeouts.
  ApiClient* createApiClient() const;

  RequestTimeouts requestTimeouts;
  VideoEngineFactory engineFactory;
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
  Messages messages_;
  EventBus events_;
  Session session_;
  Feedback* feedback_ = nullptr;
  Silent silent_;
  FilePicker* filePicker_ = nullptr;
  AppContext* previous_;
};

}  // namespace velmaro
