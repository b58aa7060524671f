#include <fmt/format.h>

#include "engine/engine.h"

namespace vrel::engine {

void Engine::safeGo(std::string name, std::function<void()> task) {
  tasks_.launch(std::move(name), std::move(task));
}

Result<void> Engine::runGuarded(std::string_view name, const std::function<Result<void>()>& task) {
  std::optional<Result<void>> result;
  std::string failure;
  vrel::runGuarded(name, [&] { result.emplace(task()); },
                   [&](std::string_view, std::string_view what) { failure = what; });
  if (!result) return Error(fmt::format("{} panicked: {}", name, failure));
  return std::move(*result);
}

}  // namespace vrel::engine
