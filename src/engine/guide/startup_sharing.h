// Start-up sharing's timings and the texts it logs.
#pragma once

#include <string_view>

#include "base/clock.h"

namespace vrel::engine {

// Between two start-up attempts, while a remote plan's peer is not on the network yet.
inline constexpr Duration kStartupRetry = 1s;
// Between two requests to a remote plan's peer that went unanswered.
inline constexpr Duration kRemoteResumeRetry = 2s;

inline constexpr std::string_view kLogStartupResume = "Partage automatique : reprise du dernier partage au lancement";
inline constexpr std::string_view kLogStartupUnavailable = "Partage automatique indisponible : ";
inline constexpr std::string_view kLogStartupRefused = "Partage automatique refusé : ";

}  // namespace vrel::engine
