// How a live-input session tells its owner what happened on the connection; the node turns
// these events into its own session events and log lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vrel::mousereceiver {

using FieldValue = std::variant<bool, int64_t, uint64_t, std::string>;
using Fields = std::map<std::string, FieldValue, std::less<>>;

class Logger {
 public:
  virtual ~Logger() = default;
  // Called from the task that runs the session, never concurrently for one session.
  virtual void Event(std::string_view name, const Fields& fields) = 0;
};

class NopLogger final : public Logger {
 public:
  void Event(std::string_view, const Fields&) override {}
};

}  // namespace vrel::mousereceiver
