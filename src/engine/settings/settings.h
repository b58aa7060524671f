// Settings changes ("set_config") and the screen profile commands, over what they reach of
// the engine, so that their steps, their order and their undo run the same against the engine
// and against a test's recording fake.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "adapter/capabilities.h"
#include "base/result.h"
#include "desktopgrid/grid.h"
#include "engine/commands/command.h"
#include "engine/core/event.h"
#include "engine/core/features.h"
#include "engine/core/lock_order.h"
#include "store/configuration.h"

namespace vrel::engine {

inline constexpr std::string_view kErrNothingToRemember = "Démarrez d’abord le partage à mémoriser.";
inline constexpr std::string_view kErrInvalidEdge = "invalid edge";
inline constexpr std::string_view kErrHistoryUnavailable = "historique chiffré indisponible";
inline constexpr std::string_view kLogClipboardOn = "Presse-papiers activé";
inline constexpr std::string_view kLogClipboardHistoryOnly = "Partage du presse-papiers désactivé — historique local maintenu";
inline constexpr std::string_view kLogClipboardOff =
    "Presse-papiers désactivé — composant arrêté, partage souris/clavier maintenu";

class SettingsHost {
 public:
  virtual ~SettingsHost() = default;

  // The configuration lock: one read-modify-write of the settings at a time.
  virtual std::unique_lock<RankedMutex> lockConfiguration() = 0;
  virtual store::Configuration configuration() = 0;
  virtual Result<void> setConfiguration(store::Configuration configuration) = 0;
  virtual bool paired(std::string_view deviceID) = 0;

  // The input adapter's abilities; null when it does not offer them.
  virtual adapter::ApplicationKeys* applicationKeys() = 0;
  virtual adapter::CrossingKeySource* crossingKeys() = 0;
  // The clipboard agent's controller; null when the engine has none.
  virtual ClipboardSwitches* clipboard() = 0;
  virtual bool hasClipboardHistory() = 0;
  virtual void clipboardLocalChanged() = 0;

  virtual void cancelStartupSharing() = 0;
  // Stops sharing when the screen arrangement changed while sharing was armed or running.
  virtual void stopSharingAfterLayoutChange(const store::Configuration& previous,
                                            const store::Configuration& next) = 0;
  // A session is active, a source intent is armed or a group is wanted.
  virtual bool sharingRunning() = 0;
  // Another computer drives a group that shows this one.
  virtual bool remoteGroupShown() = 0;

  virtual std::string localID() = 0;
  virtual std::string dataDirectory() = 0;
  virtual desktopgrid::Layout groupLayout() = 0;
  virtual Result<void> saveGroup(const desktopgrid::Layout& layout) = 0;
  // Stops sharing and forgets the group layout, its file included.
  virtual Result<void> clearProfileGroup() = 0;
  // Carries out a further UI command, as the dispatcher would.
  virtual Result<void> handle(const Command& command) = 0;

  virtual void emit(const Event& event) = 0;
  virtual void emitSnapshot() = 0;
  virtual void log(std::string_view level, std::string_view message) = 0;
};

// "set_config": the given keys into the stored settings, then the components brought in line.
Result<void> applySettings(SettingsHost& host, const Command& command);

// "screen_profile_save", "screen_profile_apply" and "screen_profile_delete".
Result<void> runScreenProfileCommand(SettingsHost& host, const Command& command);

}  // namespace vrel::engine
