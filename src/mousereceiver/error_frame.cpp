#include "mousereceiver/error_frame.h"

#include <array>
#include <utility>

namespace vrel::mousereceiver {

bool cleanEnd(const Error& err) { return err.is(kEndOfStream) || err.is(kCancelled) || err.is(kClosed); }

std::string_view errorFrameCode(const Error& err) {
  // Order matters: a drain fault names its cycle, a lag fault is "stale" before "inject".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWords{{
      {"watchdog", "watchdog_expired"},
      {"sequence", "sequence_fault"},
      {"cycle", "cycle_fault"},
      {"stale", "stale_input"},
      {"lag", "stale_input"},
      {"inject", "injection_failed"},
      {"target", "injection_failed"},
  }};
  for (const auto& [word, code] : kWords) {
    for (const Error* e = &err; e != nullptr; e = e->cause()) {
      if (e->text().find(word) != std::string::npos) return code;
    }
  }
  return "session_error";
}

std::string errorFrameDetail(const Error& err) {
  std::string detail = err.text().substr(0, kErrorDetailBytes);
  for (char& c : detail) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return detail;
}

}  // namespace vrel::mousereceiver
