#include "nodehost/parent_check.h"

namespace vrel::nodehost {

void watchParent(const Context& stop, int64_t expected, const std::function<int64_t()>& currentParent,
                 const std::function<void()>& onChanged) {
  while (stop.sleep(kParentCheckInterval)) {
    if (currentParent() != expected) {
      onChanged();
      return;
    }
  }
}

}  // namespace vrel::nodehost
