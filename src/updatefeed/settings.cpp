#include "updatefeed/settings.h"

namespace vrel::updatefeed {

std::vector<std::string> CandidateURLs(const UpdateSettings& settings) {
  if (settings.updateHost.empty()) return {};
  return {"https://" + settings.updateHost + "/vrel-sync/updates/v2/manifest.json"};
}

}  // namespace vrel::updatefeed
