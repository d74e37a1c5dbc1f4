#pragma once

// What the play-source screen tests share: the real velmaro-server in a
// private data folder, a loopback HTTP server for playlists, a window with the
// navigator and feedback, a private store, and a signed-in account.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

#include "context/app_context.h"
#include "context/feedback.h"
#include "context/session.h"
#include "i18n/message.h"
#include "model/cipher_text.h"
#include "model/preference_store.h"
#include "platform/file_picker.h"
#include "support/http_test_server.h"
#include "support/screen_window.h"
#include "support/server_process.h"
#include "tool/server_api.h"
#include "tool/tool.h"
#include "velmaro/settings.h"

namespace velmaro::test {

// The real server (tests/support) with the objects of its upload endpoint
// counted in its own database.
class SourceServer : public ServerProcess {
 public:
  SourceServer() : ServerProcess({}, {}, {"--threads", "4"}) {
    serveUploadsOnOwnPort();
    EXPECT_TRUE(start()) << "velmaro-server did not start";
  }

  int storedObjects() const {
    sqlite3* db = nullptr;
    int count = -1;
    const QByteArray path = QByteArray::fromStdString(dataDir() + "/velmaro.db");
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM objects", -1, &statement, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
  }
};

// Answers the file picker with the paths queued by the test ("" = cancelled).
class QueuedFilePicker final : public FilePicker {
 public:
  void pickFile(const FilePickRequest& request, QObject* context, Done done) override {
    requests.push_back(request);
    const QString path = answers.empty() ? QString() : answers.front();
    if (!answers.empty()) answers.pop_front();
    QTimer::singleShot(0, context, [done = std::move(done), path] { done(path); });
  }
  std::deque<QString> answers;
  std::vector<FilePickRequest> requests;
};

template <typename T>
std::optional<T> awaitCall(const std::function<void(QObject*, std::function<void(T)>)>& start) {
  std::optional<T> result;
  QObject context;
  start(&context, [&](T value) { result = std::move(value); });
  if (!waitFor([&] { return result.has_value(); })) return std::nullopt;
  return result;
}

// The kit's screen test against the real server and a loopback playlist
// server, texts shown by their keys, and the test's file picker.
class SourceScreenTest : public ScreenTest {
 protected:
  SourceScreenTest() : ScreenTest(std::nullopt) {}
  void SetUp() override {
    app_.useServer(server_.url("/api/v1/"), server_.url("/oss/"), server_.url("/files/"));
    ScreenTest::SetUp();
    context().setFilePicker(&picker_);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    context().setFilePicker(nullptr);
  }

  AppNavigator* nav() { return navigator(); }
  QStringList& toasts() { return feedback().toasts; }

  // A new account on the server, stored as this client's login stores it.
  void signIn(bool withClientMarker = true) {
    static int accounts = 0;
    const QString account = QStringLiteral("viewer%1.%2@example.org")
                                .arg(QCoreApplication::applicationPid())
                                .arg(++accounts);
    const auto user = awaitCall<CallResult<QString>>([&](QObject* c, auto done) {
      api::userSignup(context(), account, QStringLiteral("secret-pass-1"), c, done);
    });
    ASSERT_TRUE(user && user->succeeded());
    store().set(keys::cachedUser, user->value);
    if (withClientMarker)
      store().set(keys::cachedClient, QString::fromLatin1(Session::kClientMarker));
    account_ = account;
  }

  // A source added straight through the server, as another screen would.
  MyChannelList addUrlSource(const QString& name, const QString& url) {
    const auto answer = awaitCall<CallResult<api::ChannelListAnswer>>([&](QObject* c, auto done) {
      api::myChannelListAddFromUrl(context(), name, url, c, done);
    });
    EXPECT_TRUE(answer && answer->succeeded() && answer->value);
    return answer && answer->value ? *answer->value : MyChannelList{};
  }

  QList<MyChannelList> serverSources() {
    const auto answer = awaitCall<CallResult<QList<MyChannelList>>>(
        [this](QObject* c, auto done) { api::myChannelListList(context(), c, done); });
    return answer && answer->succeeded() ? answer->value : QList<MyChannelList>{};
  }

  // Focus on widget, then the remote's Select key, as a user would press it.
  static void press(QWidget* widget, int key = Qt::Key_Select) {
    ASSERT_NE(widget, nullptr);
    widget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == widget; }));
    sendKey(key);
  }
  // Types text into the open AddTextDialog and confirms it with Enter.
  void typeIntoDialog(const QString& text) {
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    field->clear();
    QTest::keyClicks(field, text);
    sendKey(Qt::Key_Return);
  }
  bool settled() {
    return waitFor([&] { return !feedback().busyVisible && !nav()->isTransitionRunning(); });
  }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = app_.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  SourceServer server_;
  HttpTestServer playlists_;
  QueuedFilePicker picker_;
  QString account_;
};

}  // namespace velmaro::test
