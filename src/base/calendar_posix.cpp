#include "base/calendar.h"

#include <chrono>

namespace vrel {

std::tm localCalendar(WallTime when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

}  // namespace vrel
