// The favourites' sync against the real server: two devices of one account
// see each other's changes at their next sync, a change made while the server
// does not answer is sent once it does, a change the server refuses is told
// once and dropped without holding up the others, and the server's list wins
// only after the device's own changes have gone.
#include "tool/favourite_sync.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include "model/favourites.h"
#include "support/server_process.h"
#include "support/store_context.h"
#include "support/wait.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

template <typename T, typename Start>
CallResult<T> await(Start start) {
  std::optional<CallResult<T>> result;
  QObject receiver;
  start(&receiver, [&](CallResult<T> r) { result = std::move(r); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, test::kPatienceMs));
  return result.value_or(CallResult<T>{});
}

QStringList names(const QList<Favourite>& list) {
  QStringList out;
  for (const Favourite& entry : list) out << entry.name;
  return out;
}

class FavouriteSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << "velmaro-server did not start";
    for (test::StoreContext* device : {&a_, &b_}) device->useServer(server_.url("/api/v1/"));
    const QString account =
        QStringLiteral("fav%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
    const QString password = QStringLiteral("secret-pass-1");
    const auto signedUp = await<QString>(
        [&](QObject* c, auto done) { api::userSignup(a_.context, account, password, c, done); });
    ASSERT_TRUE(signedUp.succeeded());
    a_.store.set(keys::cachedUser, signedUp.value);
    const auto loggedIn = await<QString>(
        [&](QObject* c, auto done) { api::userLogin(b_.context, account, password, c, done); });
    ASSERT_TRUE(loggedIn.succeeded());
    b_.store.set(keys::cachedUser, loggedIn.value);
    const auto source = await<api::ChannelListAnswer>([&](QObject* c, auto done) {
      api::myChannelListAddFromUrl(a_.context, QStringLiteral("home"),
                                   QStringLiteral("http://127.0.0.1:9/list.m3u"), c, done);
    });
    ASSERT_TRUE(source.succeeded() && source.value.has_value());
    sourceId_ = source.value->id;
  }

  Favourite channel(const char* name) const {
    return {sourceId_, QStringLiteral("news"), QString::fromUtf8(name), {}};
  }

  // One sync of device; whether it succeeded.
  static bool sync(test::StoreContext& device) {
    FavouriteSync sync(device.context);
    QSignalSpy finished(&sync, &FavouriteSync::finished);
    sync.sync();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, test::kPatienceMs));
    return !finished.isEmpty() && finished.first().first().toBool();
  }

  test::ServerProcess server_;
  test::StoreContext a_, b_;
  QString sourceId_;
};

TEST_F(FavouriteSyncTest, OneDeviceAddsTheOtherSeesItAtItsNextSync) {
  FavouriteList onA(a_.store, a_.context.cipher());
  onA.add(channel("red"));
  onA.add(channel("CCTV-1 综合 \"HD\""));
  ASSERT_TRUE(sync(a_));
  EXPECT_TRUE(onA.pending().isEmpty());
  ASSERT_TRUE(sync(b_));
  FavouriteList onB(b_.store, b_.context.cipher());
  EXPECT_EQ(names(onB.all()), QStringList({"red", "CCTV-1 综合 \"HD\""}));
  EXPECT_FALSE(onB.all().first().createdAt.isEmpty());

  // B removes one; A, whose copy still has it, loses it at its next sync.
  onB.remove(channel("red"));
  ASSERT_TRUE(sync(b_));
  ASSERT_TRUE(sync(a_));
  EXPECT_EQ(names(onA.all()), QStringList({"CCTV-1 综合 \"HD\""}));
  EXPECT_TRUE(a_.feedback.toasts.isEmpty());
}

TEST_F(FavouriteSyncTest, AChangeMadeOfflineIsSentWhenTheServerAnswersAgain) {
  server_.stop();
  FavouriteList onA(a_.store, a_.context.cipher());
  onA.add(channel("blue"));
  EXPECT_FALSE(sync(a_));
  // Nothing is lost and nothing is toasted: it waits in the queue.
  EXPECT_EQ(names(onA.all()), QStringList({"blue"}));
  ASSERT_EQ(onA.pending().size(), 1);
  EXPECT_TRUE(a_.feedback.toasts.isEmpty());

  ASSERT_TRUE(server_.start());
  for (test::StoreContext* device : {&a_, &b_}) device->useServer(server_.url("/api/v1/"));
  ASSERT_TRUE(sync(a_));
  EXPECT_TRUE(onA.pending().isEmpty());
  ASSERT_TRUE(sync(b_));
  EXPECT_EQ(names(FavouriteList(b_.store, b_.context.cipher()).all()), QStringList({"blue"}));
}

TEST_F(FavouriteSyncTest, AChangeTheServerRefusesIsToldOnceAndHoldsUpNoOther) {
  // A favourite marked offline on a play source deleted since (on another
  // device, say): the server refuses it as no longer the caller's.
  const auto gone = await<api::ChannelListAnswer>([&](QObject* c, auto done) {
    api::myChannelListAddFromUrl(a_.context, QStringLiteral("gone"),
                                 QStringLiteral("http://127.0.0.1:9/gone.m3u"), c, done);
  });
  ASSERT_TRUE(gone.succeeded() && gone.value.has_value());
  ASSERT_TRUE(await<NoFields>([&](QObject* c, auto done) {
                api::myChannelListDelete(b_.context, gone.value->id, c, done);
              }).succeeded());
  FavouriteList onA(a_.store, a_.context.cipher());
  onA.add({gone.value->id, QStringLiteral("news"), QStringLiteral("green"), {}});
  onA.add(channel("red"));
  const qsizetype toastsBefore = a_.feedback.toasts.size();

  ASSERT_TRUE(sync(a_));
  EXPECT_TRUE(onA.pending().isEmpty());
  EXPECT_EQ(names(onA.all()), QStringList({"red"}));
  EXPECT_EQ(a_.feedback.toasts.size(), toastsBefore + 1)
      << a_.feedback.toasts.join(" | ").toStdString();
  ASSERT_TRUE(sync(b_));
  EXPECT_EQ(names(FavouriteList(b_.store, b_.context.cipher()).all()), QStringList({"red"}));
  // Nothing is left to refuse again.
  ASSERT_TRUE(sync(a_));
  EXPECT_EQ(a_.feedback.toasts.size(), toastsBefore + 1);
}

}  // namespace
}  // namespace velmaro
