#include "nodehost/emitter.h"

#include <mutex>

#include "base/json.h"

namespace vrel::nodehost {

Result<std::string> encodeEventLine(const engine::Event& event) {
  std::string line = TRY(json::encode(event));
  line += '\n';
  return line;
}

void Emitter::emit(const engine::Event& event) noexcept {
  try {
    auto line = encodeEventLine(event);
    if (!line) return;
    std::lock_guard lock(outputMu_);
    (void)out_.write(*line);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the event is dropped, the caller goes on
  }
}

}  // namespace vrel::nodehost
