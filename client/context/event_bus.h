#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace velmaro {

struct UserLogOutEvent {};
struct UserDeleteAccountEvent {};
struct ChannelListsChangedEvent {};
struct RefreshChannelListsEvent {};
struct ChannelShareCodeEvent {
  QString shareCode;
};

class EventBus;

// Ends its handler's registration when destroyed; owners keep it as a member.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();
  void cancel();
  bool active() const { return id_ != 0; }

 private:
  friend class EventBus;
  Subscription(EventBus* bus, std::type_index type, quint64 id) : bus_(bus), type_(type), id_(id) {}
  EventBus* bus_ = nullptr;
  std::type_index type_ = typeid(void);
  quint64 id_ = 0;
};

// Delivers each fired event from the event loop, after the firing code has
// returned, to the handlers registered for its type at that moment, in
// registration order.
class EventBus {
 public:
  template <typename Event>
  [[nodiscard]] Subscription on(std::function<void(const Event&)> handler) {
    return add(typeid(Event),
               [h = std::move(handler)](const void* e) { h(*static_cast<const Event*>(e)); });
  }

  template <typename Event>
  void fire(Event event) {
    post(typeid(Event), std::make_shared<const Event>(std::move(event)));
  }

 private:
  friend class Subscription;
  using Handler = std::function<void(const void*)>;
  struct Entry {
    quint64 id;
    std::shared_ptr<Handler> handler;
  };
  Subscription add(std::type_index type, Handler handler);
  void remove(std::type_index type, quint64 id);
  void post(std::type_index type, std::shared_ptr<const void> event);
  void deliver(std::type_index type, const void* event);

  std::unordered_map<std::type_index, std::vector<Entry>> handlers_;
  quint64 nextId_ = 1;
  QObject context_;
};

}  // namespace velmaro
