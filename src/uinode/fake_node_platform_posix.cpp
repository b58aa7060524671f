#include <unistd.h>

#include <iostream>

#include "uinode/fake_node_platform.h"

namespace vrel::uinode::fake {

void rawStandardStreams() {}

bool writeLate(const std::string& text) {
  if (::fork() == 0) {
    ::usleep(300'000);
    std::cout << text << '\n' << std::flush;
    ::_exit(0);
  }
  return true;
}

}  // namespace vrel::uinode::fake
