// Recording stand-ins for the tests: an adapter that holds buttons and keys as the real one
// does and writes every call down, a node host for the live injector, and a logger.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adapter/capabilities.h"
#include "adapter/mouse.h"
#include "mousereceiver/live_input.h"
#include "mousereceiver/logger.h"

namespace vrel::mousereceiver::testing {

// Writes calls down as "op args"; a failure set for an op is returned once by its next call.
class CallLog {
 public:
  void add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  void failNext(const std::string& op, std::string text) {
    std::lock_guard lock(mu_);
    failures_.insert_or_assign(op, std::move(text));
  }
  Result<void> outcome(const std::string& op) {
    std::lock_guard lock(mu_);
    auto it = failures_.find(op);
    if (it == failures_.end()) return ok();
    Error err(it->second);
    failures_.erase(it);
    return err;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

// The bare adapter: mouse injection only.
class FakeMouse : public adapter::Mouse {
 public:
  CallLog log;
  adapter::Screen screen{.Left = -1920, .Top = 0, .Width = 1920, .Height = 1080};  // setScreen once serving
  adapter::Leave moveResult;  // what every Move returns

  Result<void> Button(std::string_view name, bool down) override {
    log.add(fmt::format("button {} {}", name, down ? "down" : "up"));
    TRY(log.outcome("button"));
    std::lock_guard lock(mu_);
    if (down) buttons_.insert(std::string(name));
    else buttons_.erase(std::string(name));
    return ok();
  }
  Result<void> Enter(double y) override {
    log.add(fmt::format("enter {}", y));
    return log.outcome("enter");
  }
  Result<adapter::Leave> Move(int32_t dx, int32_t dy) override {
    log.add(fmt::format("move {} {}", dx, dy));
    TRY(log.outcome("move"));
    return moveResult;
  }
  int PressedCount() override {
    std::lock_guard lock(mu_);
    return static_cast<int>(buttons_.size());
  }
  Result<void> ReleaseAll() override {
    log.add("release_all");
    {
      std::lock_guard lock(mu_);
      buttons_.clear();
      keys_.clear();
    }
    return log.outcome("release_all");
  }
  adapter::Screen Screen() override {
    std::lock_guard lock(mu_);
    return screen;
  }
  // The screens change while a session runs.
  void setScreen(adapter::Screen changed) {
    std::lock_guard lock(mu_);
    screen = changed;
  }
  Result<void> SetReturnEdge(std::string_view edge) override {
    log.add(fmt::format("return_edge {}", edge));
    return log.outcome("return_edge");
  }
  Result<void> Wheel(int32_t vertical, int32_t horizontal) override {
    log.add(fmt::format("wheel {} {}", vertical, horizontal));
    return log.outcome("wheel");
  }
  Result<void> Close() override { return ok(); }
  Result<void> ReturnLocal(double) override { return ok(); }
  Result<std::shared_ptr<adapter::EventQueue>> StartSource(const Context&, std::string_view) override {
    return Error("no capture in this fake");
  }
  Result<void> StopSource() override { return ok(); }

 protected:
  std::mutex mu_;
  std::set<std::string> buttons_;
  std::set<uint16_t> keys_;
};

// The adapter with keyboard injection, keyboard corrections, cursor idling and pointer resume.
class FakeFullMouse : public FakeMouse,
                      public adapter::KeyboardInjector,
                      public adapter::KeyboardCorrectionInjector,
                      public adapter::CursorIdle,
                      public adapter::PointerResume {
 public:
  Result<void> Key(uint16_t usage, bool down, bool repeat) override {
    log.add(fmt::format("key {} {}{}", usage, down ? "down" : "up", repeat ? " repeat" : ""));
    TRY(log.outcome("key"));
    std::lock_guard lock(mu_);
    if (down) keys_.insert(usage);
    else keys_.erase(usage);
    return ok();
  }
  int PressedKeyCount() override {
    std::lock_guard lock(mu_);
    return static_cast<int>(keys_.size());
  }
  Result<void> ReleaseAllKeys() override {
    log.add("release_all_keys");
    {
      std::lock_guard lock(mu_);
      keys_.clear();
    }
    return log.outcome("release_all_keys");
  }
  Result<void> Action(std::string_view name) override {
    log.add(fmt::format("action {}", name));
    return log.outcome("action");
  }
  Result<void> Text(std::string_view text) override {
    log.add(fmt::format("text {}", text));
    return log.outcome("text");
  }
  Result<void> SetCursorIdle(bool idle) override {
    log.add(fmt::format("cursor_idle {}", idle));
    return log.outcome("cursor_idle");
  }
  Result<void> ResumePointer(double y) override {
    log.add(fmt::format("resume {}", y));
    return log.outcome("resume");
  }
};

// An adapter that also types a text as the key it stands for.
class FakeTextKeyMouse final : public FakeFullMouse, public adapter::TextKeyInjector {
 public:
  Result<void> TextKey(std::string_view text, uint16_t usage) override {
    log.add(fmt::format("text_key {} {}", text, usage));
    return log.outcome("text_key");
  }
};

class FakeHost final : public LiveInputHost {
 public:
  CallLog log;
  double scale = 1;
  int interactiveInputs = 0;

  void noteInteractiveInput() override { ++interactiveInputs; }
  double scrollScale() override { return scale; }
  void cancelNativeDragWith(std::string_view peerID) override { log.add(fmt::format("cancel_drag {}", peerID)); }
  Result<void> enterFileDrag(std::string_view peerID, double y, std::string_view id) override {
    log.add(fmt::format("enter_drag {} {} {}", peerID, y, id));
    return log.outcome("enter_drag");
  }
};

// Keeps every event and lets a test wait for one.
class RecordingLogger final : public Logger {
 public:
  struct Entry {
    std::string name;
    Fields fields;
  };

  void Event(std::string_view name, const Fields& fields) override {
    std::lock_guard lock(mu_);
    entries_.push_back({std::string(name), fields});
    cv_.notify_all();
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.name);
    return out;
  }
  // The first event of `name`, waiting up to `bound` for it.
  std::optional<Entry> waitFor(std::string_view name, Duration bound = 5s) {
    std::unique_lock lock(mu_);
    std::optional<Entry> found;
    cv_.wait_for(lock, bound, [&] {
      for (const Entry& e : entries_) {
        if (e.name == name) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> entries_;
};

}  // namespace vrel::mousereceiver::testing
