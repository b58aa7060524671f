// The node listens on its fixed ports: tests that start the real one run it in a network of its
// own, through a small script that stands in its place, so it never meets another test's node.
#pragma once

#include <fstream>
#include <string>

namespace vrel::uinode::testing {

// Writes the script into `folder` and returns its path.
inline std::string nodeInOwnNetwork(const std::string& folder, const std::string& node) {
  const std::string wrapper = folder + "/node-in-own-network";
  std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/unshare --net -- " << node << " \"$@\"\n";
  return wrapper;
}

}  // namespace vrel::uinode::testing
