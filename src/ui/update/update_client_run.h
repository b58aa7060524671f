// One run of the update client as the interface makes it: hidden, with the interface's
// environment, its output and errors read together as the one JSON object it prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"

namespace vrel::ui {

// What a client prints stays far below this; more is no result.
inline constexpr size_t kMaxClientOutputBytes = 1 << 20;

struct ClientRun {
  std::string output{};  // standard output and errors, in the order written
  std::string runError{};  // why the run failed (no start, a non-zero exit); empty when it did not
};

// Ends the client when `ctx` ends.
ClientRun runUpdateClient(const Context& ctx, const std::string& updater, const std::vector<std::string>& args);

// The client's one JSON object ({"ok":false} when the output is anything else, trailing
// text included) with `added` set over its own keys, and "run_error" when the run failed.
std::string updateResultLine(const ClientRun& run, std::vector<std::pair<std::string, json::Value>> added);

}  // namespace vrel::ui
