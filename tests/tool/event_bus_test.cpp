#include "tool/event_bus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace velmaro {
namespace {

void drain() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(EventBus, DeliversLaterInRegistrationOrderToMatchingType) {
  QStringList log;
  Subscription a = eventBus().on<ChangChannelEvent>([&](const ChangChannelEvent& e) {
    log << QStringLiteral("a%1/%2").arg(e.menuIndex).arg(e.channelIndex);
  });
  Subscription other =
      eventBus().on<UserLogOutEvent>([&](const UserLogOutEvent&) { log << "logout"; });
  Subscription b = eventBus().on<ChangChannelEvent>([&](const ChangChannelEvent&) { log << "b"; });

  eventBus().fire(ChangChannelEvent{4, 2});
  EXPECT_TRUE(log.isEmpty()) << "a handler ran inside fire";
  drain();
  EXPECT_EQ(log, QStringList({"a2/4", "b"}));
}

TEST(EventBus, CancelledOrDestroyedRegistrationsHearNothing) {
  int heard = 0;
  {
    Subscription scoped =
        eventBus().on<DialogDismissEvent>([&](const DialogDismissEvent&) { ++heard; });
    eventBus().fire(DialogDismissEvent{});
  }  // the owner goes away before delivery
  drain();
  EXPECT_EQ(heard, 0);

  Subscription s = eventBus().on<DialogDismissEvent>([&](const DialogDismissEvent&) { ++heard; });
  eventBus().fire(DialogDismissEvent{});
  s.cancel();
  drain();
  EXPECT_EQ(heard, 0);
}

TEST(EventBus, HandlersRegisteredAtDeliveryTimeHearIt) {
  QStringList log;
  eventBus().fire(ChannelShareCodeEvent{QStringLiteral("1234")});
  // Registered after fire, before delivery: hears it.
  Subscription late = eventBus().on<ChannelShareCodeEvent>(
      [&](const ChannelShareCodeEvent& e) { log << e.shareCode; });
  drain();
  EXPECT_EQ(log, QStringList({"1234"}));

  // An event fired with nobody listening is not kept for later listeners.
  late.cancel();
  eventBus().fire(ChannelShareCodeEvent{QStringLiteral("5678")});
  drain();
  Subscription after = eventBus().on<ChannelShareCodeEvent>(
      [&](const ChannelShareCodeEvent& e) { log << e.shareCode; });
  drain();
  EXPECT_EQ(log, QStringList({"1234"}));
}

TEST(EventBus, HandlerCancellingALaterOneDuringDeliveryStopsIt) {
  QStringList log;
  Subscription second;
  Subscription first = eventBus().on<UserDeleteAccountEvent>([&](const UserDeleteAccountEvent&) {
    log << "first";
    second.cancel();  // e.g. a screen closing another
  });
  second = eventBus().on<UserDeleteAccountEvent>(
      [&](const UserDeleteAccountEvent&) { log << "second"; });
  eventBus().fire(UserDeleteAccountEvent{});
  drain();
  EXPECT_EQ(log, QStringList({"first"}));
}

TEST(EventBus, EventsFiredFromHandlersArriveAfterTheCurrentDelivery) {
  QStringList log;
  Subscription refresh =
      eventBus().on<RefreshChannelListsEvent>([&](const RefreshChannelListsEvent&) {
        log << "refresh";
        eventBus().fire(ChannelListsChangedEvent{});
        log << "refresh-end";
      });
  Subscription changed = eventBus().on<ChannelListsChangedEvent>(
      [&](const ChannelListsChangedEvent&) { log << "changed"; });
  eventBus().fire(RefreshChannelListsEvent{});
  drain();
  drain();
  EXPECT_EQ(log, QStringList({"refresh", "refresh-end", "changed"}));
}

}  // namespace
}  // namespace velmaro
