#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>
#include <optional>

#include "context/app_context.h"
#include "model/preference_store.h"
#include "support/recording_feedback.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// What the application builds first, made as it makes them: a store in a
// private folder and the context over it, with the build's settings (or a
// test's) and its toasts and busy calls recorded.
//
//   StoreContext app;                      // English texts
//   app.store.set(keys::checkInState, 2);
//   runSomething(app.context);
//   EXPECT_EQ(app.feedback.toasts, ...);
struct StoreContext {
  explicit StoreContext(std::optional<QLocale> locale = QLocale(QLocale::English,
                                                                QLocale::UnitedStates),
                        Settings settings = Settings::fromBuild())
      : context(store, std::move(settings), std::move(locale)) {
    EXPECT_TRUE(dir.isValid());
    EXPECT_TRUE(store.isOpen());
    context.setFeedback(&feedback);
  }
  ~StoreContext() {
    if (&context.feedback() == &feedback) context.setFeedback(nullptr);
  }
  StoreContext(const StoreContext&) = delete;
  StoreContext& operator=(const StoreContext&) = delete;

  // A path in the store's private folder, for a test's other files.
  QString path(const QString& name) const { return dir.filePath(name); }
  QString text(const char* key) const { return context.messages().lookup(key); }

  // The build's settings with the server's addresses replaced.
  void useServer(const std::string& apiBaseUrl, const std::string& ossBucketUrl = {},
                 const std::string& uploadPublicBaseUrl = {}) {
    Settings settings = context.settings();
    settings.apiBaseUrl = apiBaseUrl;
    if (!ossBucketUrl.empty()) settings.ossBucketUrl = ossBucketUrl;
    if (!uploadPublicBaseUrl.empty()) settings.uploadPublicBaseUrl = uploadPublicBaseUrl;
    context.setSettings(std::move(settings));
  }

  QTemporaryDir dir;
  PreferenceStore store{dir.filePath(QStringLiteral("store.db"))};
  RecordingFeedback feedback;
  AppContext context;
};

}  // namespace velmaro::test
