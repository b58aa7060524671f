// A change of the one-to-one screen arrangement while sharing: the sharing stops and the user
// must start it again before any session is accepted.
#pragma once

#include <string_view>

#include "store/configuration.h"

namespace vrel::engine {

inline constexpr std::string_view kReasonArrangementChanged = "disposition des écrans modifiée";
inline constexpr std::string_view kRestartAfterLayoutChange =
    "Disposition enregistrée. Cliquez sur Démarrer le partage pour l’appliquer.";
inline constexpr std::string_view kWarnRemoteStopUnconfirmed =
    "Arrêtez aussi le partage sur l’autre ordinateur avant de le relancer : la confirmation distante n’a pas été "
    "reçue.";

// The edge, the offset or a scale differs; numbers compare exactly, so a NaN always differs.
bool arrangementChanged(const store::Configuration& previous, const store::Configuration& current);

}  // namespace vrel::engine
