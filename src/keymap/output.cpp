#include "keymap/output.h"

#include <algorithm>

#include "keymap/usage.h"

namespace vrel::keymap {

void syncTowards(UsageSet& injected, const UsageSet& desired, std::vector<Output>& out) {
  std::vector<uint16_t> releases;
  std::set_difference(injected.begin(), injected.end(), desired.begin(), desired.end(), std::back_inserter(releases));
  std::vector<uint16_t> presses;
  std::set_difference(desired.rbegin(), desired.rend(), injected.rbegin(), injected.rend(), std::back_inserter(presses),
                      std::greater<>());
  for (uint16_t usage : releases) {
    out.push_back(keyOutput(usage, false));
    injected.erase(usage);
  }
  for (uint16_t usage : presses) {
    out.push_back(keyOutput(usage, true));
    injected.insert(usage);
  }
}

UsageSet withoutModifiers(const UsageSet& set) {
  UsageSet out;
  std::copy_if(set.begin(), set.end(), std::inserter(out, out.end()), [](uint16_t u) { return !IsModifier(u); });
  return out;
}

}  // namespace vrel::keymap
