#include <fcntl.h>
#include <io.h>

#include "uinode/fake_node_platform.h"

namespace vrel::uinode::fake {

void rawStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

bool writeLate(const std::string&) { return false; }

}  // namespace vrel::uinode::fake
