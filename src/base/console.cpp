#include "base/console.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/console_detail.h"

namespace vrel {

namespace {

struct Handlers {
  std::mutex mu;
  std::vector<std::pair<uint64_t, ConsoleCtrlHandler>> list;  // registration order
  uint64_t next = 1;
  bool started = false;
  // The handler being called and the thread calling it, so that its removal can wait for the
  // call to return (unless the handler removes itself).
  uint64_t running = 0;
  std::thread::id caller;
  std::condition_variable returned;
};

Handlers& handlers() {
  static auto* h = new Handlers();  // lives as long as the system's notifications that use it
  return *h;
}

// Calls the handler registered as `id` unless it was removed meanwhile; nullopt then.
std::optional<bool> callHandler(uint64_t id, uint32_t event) {
  Handlers& h = handlers();
  std::unique_lock lock(h.mu);
  // One call at a time, as POSIX delivers them; on Windows each event has a thread of its own.
  h.returned.wait(lock, [&] { return h.running == 0; });
  auto entry = std::find_if(h.list.begin(), h.list.end(), [&](const auto& e) { return e.first == id; });
  if (entry == h.list.end()) return std::nullopt;
  ConsoleCtrlHandler handler = entry->second;
  h.running = id;
  h.caller = std::this_thread::get_id();
  lock.unlock();
  bool handled = handler(event);
  lock.lock();
  h.running = 0;
  h.caller = {};
  h.returned.notify_all();
  return handled;
}

}  // namespace

namespace detail {

bool dispatchConsoleEvent(uint32_t event) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lock(handlers().mu);
    for (auto it = handlers().list.rbegin(); it != handlers().list.rend(); ++it) ids.push_back(it->first);
  }
  return std::ranges::any_of(ids, [&](uint64_t id) { return callHandler(id, event).value_or(false); });
}

}  // namespace detail

ConsoleCtrlRegistration::~ConsoleCtrlRegistration() {
  if (id_ == 0) return;
  Handlers& h = handlers();
  std::unique_lock lock(h.mu);
  std::erase_if(h.list, [&](const auto& entry) { return entry.first == id_; });
  // A call under way keeps using the handler's captures; a handler that removes itself
  // cannot wait for its own return.
  if (std::this_thread::get_id() != h.caller) h.returned.wait(lock, [&] { return h.running != id_; });
}

Result<ConsoleCtrlRegistration> setConsoleCtrlHandler(ConsoleCtrlHandler handler) {
  Handlers& h = handlers();
  std::lock_guard lock(h.mu);
  if (!h.started) {
    TRY(detail::startConsoleNotifications());
    h.started = true;
  }
  uint64_t id = h.next++;
  h.list.emplace_back(id, std::move(handler));
  return ConsoleCtrlRegistration(id);
}

}  // namespace vrel
