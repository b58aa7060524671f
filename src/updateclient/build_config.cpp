#include "updateclient/config.h"

namespace vrel::updateclient {

ProgramConfig buildProgramConfig() { return ProgramConfig{.settings = updatefeed::buildUpdateSettings()}; }

}  // namespace vrel::updateclient
