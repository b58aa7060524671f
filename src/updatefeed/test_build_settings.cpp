#include "updatefeed/settings.h"
#include "updatefeed/test_signer.h"

namespace vrel::updatefeed {

UpdateSettings buildUpdateSettings() { return testing::testUpdateSettings(); }

}  // namespace vrel::updatefeed
