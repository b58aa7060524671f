// What one build of the update client runs with: the feed's trust anchors and host, the HTTPS
// transport's options and the limits of the waits in `apply`.
#pragma once

#include "base/clock.h"
#include "updatefeed/https_transport.h"
#include "updatefeed/settings.h"

namespace vrel::updateclient {

struct ApplyTimings {
  Duration processExit = 25s;        // for the old user interface to end
  Duration processRetry = 100ms;     // between attempts to watch it
  Duration readiness = 25s;          // for the new user interface's update-ready marker
  Duration readinessPoll = 150ms;
  Duration childTermination = 5s;    // for a terminated new user interface to end
};

struct ProgramConfig {
  updatefeed::UpdateSettings settings{};
  updatefeed::HttpsOptions https{};
  ApplyTimings timings{};
  std::string temporaryFolder{};  // empty: the system's
  const Clock* clock = &systemClock();
};

// The configuration this program was built with. A program links exactly one definition:
// vrel_updateclient_build_config (the build's settings, the system's trust store, the
// real waits) or, for the test build that process-level tests run,
// vrel_updateclient_test_build_config.
ProgramConfig buildProgramConfig();

}  // namespace vrel::updateclient
