#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "model/preference_store.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// Remembers what the window would have shown.
class RecordingFeedback final : public Feedback {
 public:
  void showToast(const QString& text) override { toasts << text; }
  void showBusy() override {
    ++busyShown;
    busyVisible = true;
  }
  void dismissBusy() override {
    ++busyDismissed;
    busyVisible = false;
  }
  void clear() {
    toasts.clear();
    busyShown = busyDismissed = 0;
    busyVisible = false;
  }

  QStringList toasts;
  int busyShown = 0;
  int busyDismissed = 0;
  bool busyVisible = false;
};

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

// A private store, the given settings and recorded feedback for each test.
class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<PreferenceStore>(dir_.filePath(QStringLiteral("store.db")));
    ASSERT_TRUE(store_->isOpen());
    app_ = std::make_unique<AppContext>(*store_, Settings::fromBuild(),
                                        QLocale(QLocale::English, QLocale::UnitedStates));
    app_->setFeedback(&feedback_);
  }
  void TearDown() override {
    // Finished clients delete themselves later; let them go (and close their
    // connections) before the next test's servers start.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
    store_.reset();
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
    app_->setSettings(std::move(settings));
  }

  AppContext& app() { return *app_; }
  PreferenceStore& store() { return *store_; }
  QString tempPath(const QString& name) const { return dir_.filePath(name); }

  RecordingFeedback feedback_;
  QObject context_;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<PreferenceStore> store_;
  std::unique_ptr<AppContext> app_;
};

}  // namespace velmaro::test
