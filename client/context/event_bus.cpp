/*
 * Gives each registered handler a nonzero id under its event type; the Subscription returned
 * removes that id when it is cancelled, assigned over or destroyed. post queues each event on the
 * bus's own QObject, so handlers run later from the event loop, and deliver walks a copy of the
 * type's list, calling only entries still registered at their turn.
 */
#include "context/event_bus.h"

#include <QMetaObject>
#include <algorithm>

namespace velmaro {

Subscription::Subscription(Subscription&& other) noexcept
    : bus_(other.bus_), type_(other.type_), id_(other.id_) {
  // The moved-from subscription gets id 0, so its destructor leaves the registration it handed
  // over in place.
  other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The registration this object held ends before it takes over the other's.
    cancel();
    bus_ = other.bus_;
    type_ = other.type_;
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { cancel(); }

void Subscription::cancel() {
  if (id_ != 0 && bus_ != nullptr) bus_->remove(type_, id_);
  id_ = 0;
}

Subscription EventBus::add(std::type_index type, Handler handler) {
  // Ids start at 1, so 0 can mean no registration.
  const quint64 id = nextId_++;
  // Held by shared_ptr so a snapshot in deliver keeps the handler alive even if its entry is
  // erased while it runs.
  handlers_[type].push_back(Entry{id, std::make_shared<Handler>(std::move(handler))});
  return Subscription(this, type, id);
}

void EventBus::remove(std::type_index type, quint64 id) {
  auto found = handlers_.find(type);
  if (found == handlers_.end()) return;
  auto& list = found->second;
  list.erase(std::remove_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; }),
             list.end());
}

void EventBus::post(std::type_index type, std::shared_ptr<const void> event) {
  // The event is captured by shared_ptr and lives until delivery; tying the call to context_ drops
  // it if the bus is destroyed first.
  QMetaObject::invokeMethod(
      &context_, [this, type, event = std::move(event)] { deliver(type, event.get()); },
      Qt::QueuedConnection);
}

void EventBus::deliver(std::type_index type, const void* event) {
  auto found = handlers_.find(type);
  if (found == handlers_.end()) return;
  // A handler may destroy its own or another owner's registration; walk a
  // snapshot and skip entries cancelled meanwhile.
  const std::vector<Entry> snapshot = found->second;
  for (const Entry& entry : snapshot) {
    const auto& live = handlers_[type];
    const bool stillRegistered =
        std::any_of(live.begin(), live.end(), [&](const Entry& e) { return e.id == entry.id; });
    if (stillRegistered) (*entry.handler)(event);
  }
}

}  // namespace velmaro
