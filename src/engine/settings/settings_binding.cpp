// The engine as settings changes and screen profile commands reach it.
#include "engine/engine.h"
#include "engine/settings/screen_profiles.h"
#include "engine/settings/settings.h"

namespace vrel::engine {
namespace {

// The key filter of an adapter that has none: enabled rules cannot take effect, and saying so
// beats storing rules that silently do nothing.
class MissingKeyFilter final : public adapter::ApplicationKeys {
 public:
  Result<void> SetApplicationKeyRules(const std::vector<appkeys::Rule>& rules) override {
    for (const appkeys::Rule& rule : rules) {
      if (rule.Enabled) return Error(std::string(kErrNoKeyFilter));
    }
    return ok();
  }
};

}  // namespace

class Engine::SettingsBinding final : public SettingsHost {
 public:
  explicit SettingsBinding(Engine& e) : e_(e) {}

  std::unique_lock<RankedMutex> lockConfiguration() override { return std::unique_lock(e_.configurationMu_); }
  store::Configuration configuration() override { return e_.store_->Configuration(); }
  Result<void> setConfiguration(store::Configuration c) override { return e_.store_->SetConfiguration(std::move(c)); }
  bool paired(std::string_view deviceID) override { return e_.store_->Pair(deviceID).has_value(); }

  adapter::ApplicationKeys* applicationKeys() override {
    if (auto* keys = dynamic_cast<adapter::ApplicationKeys*>(e_.mouse_.get())) return keys;
    return &missingKeyFilter_;
  }
  adapter::CrossingKeySource* crossingKeys() override {
    return dynamic_cast<adapter::CrossingKeySource*>(e_.mouse_.get());
  }
  ClipboardSwitches* clipboard() override { return e_.clipboard_.get(); }
  bool hasClipboardHistory() override { return e_.history_ != nullptr; }
  void clipboardLocalChanged() override { e_.clipboardLocalChanged(); }
  void cancelStartupSharing() override { e_.cancelStartupSharing(); }
  void stopSharingAfterLayoutChange(const store::Configuration& previous, const store::Configuration& next) override {
    (void)e_.stopSharingAfterLayoutChange(previous, next);
  }

  bool sharingRunning() override {
    {
      std::lock_guard lock(e_.sourceIntentMu_);
      if (e_.sourceIntent_.enabled) return true;
    }
    {
      std::lock_guard lock(e_.group_.mu);
      if (e_.group_.wanted) return true;
    }
    std::lock_guard lock(e_.sessionMu_);
    return e_.session_ != nullptr;
  }
  bool remoteGroupShown() override { return e_.remoteGroupShown(); }

  std::string localID() override { return e_.identity_->ID; }
  std::string dataDirectory() override { return e_.config_.DataDirectory; }
  desktopgrid::Layout groupLayout() override { return e_.groupLayout(); }
  Result<void> saveGroup(const desktopgrid::Layout& layout) override { return e_.saveGroup(layout); }
  Result<void> clearProfileGroup() override { return e_.clearProfileGroup(); }
  Result<void> handle(const Command& command) override { return e_.Handle(command); }

  void emit(const Event& event) override { e_.emit(event); }
  void emitSnapshot() override { e_.emitSnapshot(); }
  void log(std::string_view level, std::string_view message) override { e_.log(level, message); }

 private:
  Engine& e_;
  MissingKeyFilter missingKeyFilter_;
};

Result<void> Engine::setConfig(const Command& command) {
  SettingsBinding binding(*this);
  return applySettings(binding, command);
}

Result<void> Engine::handleScreenProfile(const Command& command) {
  SettingsBinding binding(*this);
  return runScreenProfileCommand(binding, command);
}

Result<void> Engine::clearProfileGroup() {
  stopSession(kReasonProfileGroupCleared);
  return forgetGroupLayout();
}

}  // namespace vrel::engine
