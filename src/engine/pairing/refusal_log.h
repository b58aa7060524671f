// Warnings about refused connections, summarised: a stranger that opens connection after
// connection must not flood the user interface with one line each.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace vrel::engine {

inline constexpr Duration kRefusalSummaryWindow = 1s;

// Per kind of refusal (its warning text), the first one of a second is told at once; the
// others of that second are counted and told in one line once the second has ended. Safe from
// any task.
class RefusalLog {
 public:
  struct Noted {
    bool tellNow = false;                  // the first of its second: log it as it is
    std::optional<MonoTime> summariseAt;   // the first one counted: call takeSummaries then
  };
  Noted note(std::string_view kind, MonoTime now);

  // The kinds whose second has ended by `now` with refusals counted, with their counts; they
  // start afresh.
  std::vector<std::pair<std::string, int>> takeSummaries(MonoTime now);

 private:
  struct Second {
    MonoTime start;
    int counted = 0;  // after the one told at once
  };
  std::mutex mu_;
  std::map<std::string, Second, std::less<>> kinds_;
};

// "Canal réseau inconnu refusé (12 de plus en 1 s)".
std::string refusalSummary(std::string_view kind, int count);

}  // namespace vrel::engine
