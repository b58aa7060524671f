// The test build of the update client, never installed: it trusts the fixed test key, asks
// "updates.vrel.test", waits briefly, and takes the test server's certificate authority and
// loopback address from VREL_TEST_UPDATE_CA_FILE and VREL_TEST_UPDATE_ADDRESS. Only this
// file reads those variables, and only the test build links it.
#include "base/environment.h"
#include "updateclient/config.h"

#ifndef VREL_UPDATE_CLIENT_TEST_BUILD
#error "only the update client's test build compiles this file"
#endif

namespace vrel::updateclient {

ProgramConfig buildProgramConfig() {
  ProgramConfig config{
      .settings = updatefeed::buildUpdateSettings(),
      .timings = {.processExit = 8s, .readiness = 5s, .childTermination = 3s},
  };
  if (auto caFile = environmentVariable("VREL_TEST_UPDATE_CA_FILE")) config.https.caFile = *caFile;
  if (auto address = environmentVariable("VREL_TEST_UPDATE_ADDRESS")) {
    config.https.routes.push_back({.host = config.settings.updateHost, .address = *address});
  }
  return config;
}

}  // namespace vrel::updateclient
