// A recording stand-in for the engine as settings changes and screen profiles reach it: every
// call lands in `calls` in order, settings are checked as the store checks them, and each
// component can be told to refuse.
#pragma once

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/settings/settings.h"
#include "keymap/hotkey.h"
#include "store/config_checks.h"

namespace vrel::engine::testing {

class FakeKeyFilter final : public adapter::ApplicationKeys {
 public:
  explicit FakeKeyFilter(std::vector<std::string>& calls) : calls_(calls) {}
  Result<void> SetApplicationKeyRules(const std::vector<appkeys::Rule>& rules) override {
    calls_.push_back(fmt::format("rules {}", rules.size()));
    if (refuse) return Error("règles refusées");
    current = rules;
    return ok();
  }
  bool refuse = false;
  std::vector<appkeys::Rule> current;

 private:
  std::vector<std::string>& calls_;
};

class FakeCrossingKeys final : public adapter::CrossingKeySource {
 public:
  explicit FakeCrossingKeys(std::vector<std::string>& calls) : calls_(calls) {}
  Result<void> SetCrossingKey(uint16_t usage) override {
    calls_.push_back(fmt::format("crossing {}", usage));
    if (usage == refused) return Error("Touche de passage non prise en charge");
    current = usage;
    return ok();
  }
  uint16_t refused = 0;
  uint16_t current = keymap::HotkeyUsage("HID:2B");

 private:
  std::vector<std::string>& calls_;
};

class FakeClipboard final : public ClipboardSwitches {
 public:
  explicit FakeClipboard(std::vector<std::string>& calls) : calls_(calls) {}
  Result<void> SetEnabled(bool on) override {
    calls_.push_back(fmt::format("clipboard {}", int(on)));
    if (on && !running && refuseStart) return Error("agent introuvable\nligne deux");
    running = on;
    return ok();
  }
  bool Enabled() override { return running; }
  Result<void> SetFileRenamePrompt(bool on) override {
    calls_.push_back(fmt::format("prompt {}", int(on)));
    if (on && refusePrompt) return Error("invite refusée");
    prompt = on;
    return ok();
  }
  Result<void> SetDiagnostics(bool) override { return ok(); }
  Result<void> Close() override { return ok(); }

  bool running = false;
  bool prompt = false;
  bool refuseStart = false;
  bool refusePrompt = false;

 private:
  std::vector<std::string>& calls_;
};

class FakeSettingsHost final : public SettingsHost {
 public:
  ~FakeSettingsHost() override {
    for (auto& probe : probes_) probe.wait();
  }

  std::unique_lock<RankedMutex> lockConfiguration() override { return std::unique_lock(configurationMu); }
  store::Configuration configuration() override { return stored; }
  Result<void> setConfiguration(store::Configuration c) override {
    calls.push_back(lockedNote("store"));
    TRY(store::checkConfiguration(c));
    TRY(store::checkDistinctHotkeys(c, stored));
    stored = std::move(c);
    return ok();
  }
  bool paired(std::string_view id) override { return pairs.contains(std::string(id)); }

  adapter::ApplicationKeys* applicationKeys() override { return withKeyFilter ? &keys : nullptr; }
  adapter::CrossingKeySource* crossingKeys() override { return &crossing; }
  ClipboardSwitches* clipboard() override { return withClipboard ? &clipboardController : nullptr; }
  bool hasClipboardHistory() override { return withHistory; }
  void clipboardLocalChanged() override { calls.push_back("clipboard changed"); }
  void cancelStartupSharing() override { calls.push_back("cancel startup"); }
  void stopSharingAfterLayoutChange(const store::Configuration& previous, const store::Configuration& next) override {
    calls.push_back(fmt::format("layout check {}>{}", previous.ScreenOffset, next.ScreenOffset));
  }
  bool sharingRunning() override { return sharing; }
  bool remoteGroupShown() override { return remoteGroup; }

  std::string localID() override { return std::string(kLocalID); }
  std::string dataDirectory() override { return folder; }
  desktopgrid::Layout groupLayout() override { return group; }
  Result<void> saveGroup(const desktopgrid::Layout& layout) override {
    calls.push_back(lockedNote(fmt::format("save group {}", layout.size())));
    group = layout;
    return ok();
  }
  Result<void> clearProfileGroup() override {
    calls.push_back(lockedNote("clear group"));
    group.clear();
    return ok();
  }
  Result<void> handle(const Command& c) override {
    calls.push_back(lockedNote(fmt::format("handle {} {} {} {}", c.Command, c.PeerID, c.Controller, c.Edge)));
    return ok();
  }

  void emit(const Event& event) override { events.push_back(event); }
  void emitSnapshot() override { events.push_back(Event{{"event", ev::text("snapshot")}}); }
  void log(std::string_view level, std::string_view message) override {
    events.push_back(
        Event{{"event", ev::text("log")}, {"level", ev::text(level)}, {"message", ev::text(message)}});
  }

  // The events' names in order.
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const Event& e : events) names.push_back(*ev::find(e, "event")->asString());
    return names;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> lines;
    for (const Event& e : events) {
      if (*ev::find(e, "event")->asString() == "log") {
        lines.push_back(*ev::find(e, "level")->asString() + " " + *ev::find(e, "message")->asString());
      }
    }
    return lines;
  }

  static constexpr std::string_view kLocalID = "0123456789abcdef0123456789abcdef";

  std::vector<std::string> calls;
  std::vector<Event> events;
  store::Configuration stored;
  std::set<std::string, std::less<>> pairs;
  desktopgrid::Layout group;
  std::string folder;
  bool sharing = false;
  bool remoteGroup = false;
  bool withKeyFilter = true;
  bool withClipboard = true;
  bool withHistory = true;
  bool probeLock = false;  // note which calls run under the configuration lock
  RankedMutex configurationMu{LockRank::kConfiguration};
  FakeKeyFilter keys{calls};
  FakeCrossingKeys crossing{calls};
  FakeClipboard clipboardController{calls};

 private:
  // `what`, marked "(locked)" when another thread cannot take the configuration lock now.
  std::string lockedNote(std::string what) {
    if (!probeLock) return what;
    probes_.push_back(std::async(std::launch::async, [this] { std::lock_guard lock(configurationMu); }));
    if (probes_.back().wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout) {
      what += " (locked)";
    }
    return what;
  }
  std::vector<std::future<void>> probes_;
};

}  // namespace vrel::engine::testing
