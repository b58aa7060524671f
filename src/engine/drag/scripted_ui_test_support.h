// A user interface played by a thread of the test: it reads the events an engine writes and
// answers some of them with commands, as the desktop user interface would, while the test
// plays the person at each computer.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_test_support.h"

namespace vrel::engine::testing {

class ScriptedUI {
 public:
  // The commands that answer one event.
  using Answer = std::function<std::vector<Command>(const Event&)>;

  ScriptedUI(Engine& engine, EventLog& log, std::map<std::string, Answer> answers, size_t from = 0)
      : engine_(engine), log_(log), answers_(std::move(answers)), thread_([this, from] { run(from); }) {}
  ~ScriptedUI() {
    stop_ = true;
    thread_.join();
  }

  // Every command sent so far, with the error it gave ("" for none), in order.
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  void run(size_t next) {
    const auto answered = [this](const Event& e) { return answers_.contains(nameOf(e)); };
    while (!stop_) {
      const int at = log_.waitFor(answered, std::chrono::milliseconds(20), next);
      if (at < 0) continue;
      next = static_cast<size_t>(at) + 1;
      const Event event = log_.events()[at];
      for (const Command& c : answers_.at(nameOf(event))(event)) {
        auto handled = engine_.Handle(c);
        std::lock_guard lock(mu_);
        sent_.emplace_back(c.Command, handled ? "" : handled.error().text());
      }
    }
  }

  Engine& engine_;
  EventLog& log_;
  const std::map<std::string, Answer> answers_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> sent_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it runs over everything above
};

// The desktop's program injected a mouse record with exactly these flags.
inline bool injectedButton(win::Desktop& desktop, win::DWORD flags) {
  for (const auto& r : desktop.driver().injected()) {
    if (r.input.type == win::INPUT_MOUSE && r.input.mi.dwFlags == flags) return true;
  }
  return false;
}

inline Command dragCommand(std::string name, std::string id) {
  Command c;
  c.Command = std::move(name);
  c.DragID = std::move(id);
  return c;
}

// The target's user interface: opens its drop surface under the pointer on `desktop` and
// starts its native drag there.
inline ScriptedUI::Answer openDropSurface(win::Desktop& desktop) {
  return [&desktop](const Event& e) {
    const auto x = static_cast<int32_t>(std::stod(ev::find(e, "x")->numberLiteral()));
    const auto y = static_cast<int32_t>(std::stod(ev::find(e, "y")->numberLiteral()));
    win::ForeignWindow surface;
    surface.className = u"VrelDragTarget";
    surface.rect = {x - 12, y - 12, x + 12, y + 12};
    Command ready = dragCommand("drag_target_ready", textOf(e, "drag_id"));
    ready.WindowID = static_cast<uint64_t>(desktop.driver().createWindow(surface));
    return std::vector{ready, dragCommand("drag_target_started", textOf(e, "drag_id"))};
  };
}

}  // namespace vrel::engine::testing
