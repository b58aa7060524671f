#include "base/crash_facts.h"

#include <typeinfo>

#include <cxxabi.h>
#include <fmt/format.h>

#include "base/calendar.h"

namespace vrel {

std::string crashFileName(WallTime when, std::string_view component) {
  const std::tm local = localCalendar(when);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  return fmt::format("crash-{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}.{:03d}-{}.txt", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     millis < 0 ? millis + 1000 : millis, component);
}

std::string failureText(std::exception_ptr failure) {
  if (!failure) return "no failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? std::string("exception of type ") + type->name() : "unknown exception";
  }
}

}  // namespace vrel
