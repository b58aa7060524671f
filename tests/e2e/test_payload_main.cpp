// vrel-test-payload FOLDER VERSION LAUNCHER UI NODE AGENT UPDATER: lays out FOLDER as an
// installation of VERSION holding those programs, its inventory signed with the fixed test
// key, for scripts that run the test builds of our programs. Status 1 on a failure, 2 on a
// usage error.
#include <cstdio>
#include <exception>

#include "updatefeed/test_payload.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s FOLDER VERSION LAUNCHER UI NODE AGENT UPDATER\n", argv[0]);
    return 2;
  }
  try {
    vrel::updatefeed::testing::writeSignedPayload(
        argv[1], argv[2],
        {.launcher = argv[3], .ui = argv[4], .node = argv[5], .clipboardAgent = argv[6], .updater = argv[7]});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
