/*
 * Tests the event bus's delivery rules: handlers run on a later event-loop pass, never inside
 * fire(); they run in registration order and only for their event type; the set of handlers is
 * taken at delivery time, so late registrations hear the event and cancelled or destroyed ones do
 * not; and events fired from a handler come after the current delivery.
 */
#include "context/event_bus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

namespace velmaro {
namespace {

// One pass over the pending events, which is when the bus delivers.
void drain() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

TEST(EventBus, DeliversLaterInRegistrationOrderToMatchingType) {
  EventBus bus;
  QStringList log;
  Subscription a = bus.on<ChannelShareCodeEvent>(
      [&](const ChannelShareCodeEvent& e) { log << QStringLiteral("a%1").arg(e.shareCode); });
  // Registered between a and b, yet never in the log, since only the fired type is delivered.
  Subscription other = bus.on<UserLogOutEvent>([&](const UserLogOutEvent&) { log << "logout"; });
  Subscription b = bus.on<ChannelShareCodeEvent>([&](const ChannelShareCodeEvent&) { log << "b"; });

  bus.fire(ChannelShareCodeEvent{QStringLiteral("42")});
  EXPECT_TRUE(log.isEmpty()) << "a handler ran inside fire";
  drain();
  EXPECT_EQ(log, QStringList({"a42", "b"}));
}

TEST(EventBus, CancelledOrDestroyedRegistrationsHearNothing) {
  EventBus bus;
  int heard = 0;
  {
    Subscription scoped =
        bus.on<RefreshChannelListsEvent>([&](const RefreshChannelListsEvent&) { ++heard; });
    bus.fire(RefreshChannelListsEvent{});
  }  // the owner goes away before delivery
  drain();
  EXPECT_EQ(heard, 0);

  Subscription s =
      bus.on<RefreshChannelListsEvent>([&](const RefreshChannelListsEvent&) { ++heard; });
  bus.fire(RefreshChannelListsEvent{});
  s.cancel();
  drain();
  EXPECT_EQ(heard, 0);
}

TEST(EventBus, HandlersRegisteredAtDeliveryTimeHearIt) {
  EventBus bus;
  QStringList log;
  bus.fire(ChannelShareCodeEvent{QStringLiteral("1234")});
  // Registered after fire, before delivery: hears it.
  Subscription late =
      bus.on<ChannelShareCodeEvent>([&](const ChannelShareCodeEvent& e) { log << e.shareCode; });
  drain();
  EXPECT_EQ(log, QStringList({"1234"}));

  // An event fired with nobody listening is not kept for later listeners.
  late.cancel();
  bus.fire(ChannelShareCodeEvent{QStringLiteral("5678")});
  drain();
  Subscription after =
      bus.on<ChannelShareCodeEvent>([&](const ChannelShareCodeEvent& e) { log << e.shareCode; });
  drain();
  EXPECT_EQ(log, QStringList({"1234"}));
}

TEST(EventBus, HandlerCancellingALaterOneDuringDeliveryStopsIt) {
  EventBus bus;
  QStringList log;
  Subscription second;
  Subscription first = bus.on<UserDeleteAccountEvent>([&](const UserDeleteAccountEvent&) {
    log << "first";
    // second was registered after first, so it is still pending when this runs and the
    // cancellation takes effect within the same delivery.
    second.cancel();  // e.g. a screen closing another
  });
  second = bus.on<UserDeleteAccountEvent>([&](const UserDeleteAccountEvent&) { log << "second"; });
  bus.fire(UserDeleteAccountEvent{});
  drain();
  EXPECT_EQ(log, QStringList({"first"}));
}

TEST(EventBus, EventsFiredFromHandlersArriveAfterTheCurrentDelivery) {
  EventBus bus;
  QStringList log;
  Subscription refresh = bus.on<RefreshChannelListsEvent>([&](const RefreshChannelListsEvent&) {
    log << "refresh";
    bus.fire(ChannelListsChangedEvent{});
    // "refresh-end" is logged before "changed", which shows that the nested fire only queues its
    // event.
    log << "refresh-end";
  });
  Subscription changed =
      bus.on<ChannelListsChangedEvent>([&](const ChannelListsChangedEvent&) { log << "changed"; });
  bus.fire(RefreshChannelListsEvent{});
  drain();
  // A second pass delivers the event fired during the first, should the first pass not reach
  // events posted while it runs.
  drain();
  EXPECT_EQ(log, QStringList({"refresh", "refresh-end", "changed"}));
}

}  // namespace
}  // namespace velmaro
