// The adapter's side of the application key filter: its start, rule hand-over and end, under
// appKeyMu_ alone.
#include <algorithm>

#include "adapter/windows_mouse.h"

namespace vrel::adapter {

Result<void> WindowsMouse::SetApplicationKeyRules(const std::vector<appkeys::Rule>& rules) {
  TRY(appkeys::Validate(rules));
  std::lock_guard lock(appKeyMu_);
  if (appKeyBlocker_) {
    if (appKeyBlocker_->ended()) {
      appKeyBlocker_.reset();
      return Error(std::string(kErrKeyFilterStopped));
    }
    auto updated = appKeyBlocker_->update(rules);
    // A filter that did not take the rules in time is wedged: forgotten, it ends once it wakes.
    if (!updated && updated.error().text() == kErrKeyFilterStopped) appKeyBlocker_.reset();
    return updated;
  }
  if (std::ranges::none_of(rules, [](const appkeys::Rule& r) { return r.Enabled; })) return ok();
  appKeyBlocker_ = TRY(AppKeyFilter::start(platform_, appKeyEpoch_, rules, clock_));
  return ok();
}

void WindowsMouse::closeApplicationKeys() {
  std::lock_guard lock(appKeyMu_);
  if (appKeyBlocker_ && !appKeyBlocker_->stop()) {
    log_->write("warning", "application key filter did not stop in time");
  }
  appKeyBlocker_.reset();
}

}  // namespace vrel::adapter
