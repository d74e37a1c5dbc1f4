#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "model/preference_store.h"
#include "support/store_context.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// Runs the event loop until the callback handed to start has run. A call
// that never reports back ends the wait after a minute as a failure, so a
// broken build cannot hang the whole test run.
template <typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> result;
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  start([&](T value) {
    result = std::move(value);
    loop.quit();
  });
  if (!result) {
    guard.start(60'000);
    loop.exec();
  }
  return result;
}

// The kit's store and context (English texts, recorded feedback) for each
// test, with the settings a test gives.
class ClientFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    // Finished clients delete themselves later; let them go (and close their
    // connections) before the next test's servers start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Build settings with the addresses replaced.
  void useSettings(const std::string& apiBaseUrl, const std::string& ossBucketUrl = {},
                   const std::string& uploadPublicBaseUrl = {},
                   const std::string& versionName = "1.2.3+45") {
    Settings settings = Settings::fromBuild();
    settings.apiBaseUrl = apiBaseUrl;
    settings.ossBucketUrl = ossBucketUrl;
    settings.uploadPublicBaseUrl = uploadPublicBaseUrl;
    settings.versionName = versionName;
    app_.context.setSettings(std::move(settings));
  }

  AppContext& app() { return app_.context; }
  PreferenceStore& store() { return app_.store; }
  QString tempPath(const QString& name) const { return app_.path(name); }

  StoreContext app_;
  RecordingFeedback& feedback_ = app_.feedback;
  QObject context_;
};

}  // namespace velmaro::test
