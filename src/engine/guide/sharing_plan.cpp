#include "engine/engine.h"

namespace vrel::engine {

Result<void> Engine::validateSharingPlan(std::string_view mode, std::string_view peerID, std::string_view edge) {
  if (mode == "group") return desktopgrid::Validate(groupLayout(), identity_->ID);
  if ((mode == "local" || mode == "remote") && validEdge(edge)) {
    if (store_->Pair(peerID)) return ok();
    return Error("appairez d’abord l’ordinateur à partager");
  }
  return Error("choisissez le sens du contrôle et le bord de l’écran");
}

Result<void> Engine::rememberSharing(std::string_view mode, std::string_view peerID, std::string_view edge) {
  TRY(validateSharingPlan(mode, peerID, edge));
  Result<void> stored = ok();
  {
    std::lock_guard lock(configurationMu_);
    store::Configuration config = store_->Configuration();
    config.LastSharing = store::SharingPlan{std::string(mode), std::string(peerID), std::string(edge)};
    stored = store_->SetConfiguration(std::move(config));
  }
  if (stored) emitSnapshot();
  return stored;
}

}  // namespace vrel::engine
