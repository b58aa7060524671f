#include "updatefeed/settings.h"

namespace vrel::updatefeed {

UpdateSettings buildUpdateSettings() {
  return UpdateSettings{
      .publicKey = VREL_UPDATE_PUBLIC_KEY,
      .additionalPublicKeys = VREL_UPDATE_ADDITIONAL_PUBLIC_KEYS,
      .updateHost = VREL_UPDATE_HOST,
      .payloadDir = VREL_UPDATE_PAYLOAD_DIR,
  };
}

}  // namespace vrel::updatefeed
