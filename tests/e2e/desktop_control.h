// A client of a running program's simulated desktop control endpoint: one request line out,
// one answer line back. The process-level tests and the demo drive a node's desktop with it.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/lines.h"
#include "base/pipe.h"

namespace vrel::e2e {

class DesktopControl {
 public:
  static Result<DesktopControl> connect(const std::string& socketPath);

  // Sends one request object; the answer, or an error with its "error" text when "ok" is false.
  Result<json::Value> call(const std::string& request);

  struct Point {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
  };
  Result<Point> cursor();
  // The records injected so far: {"type":"mouse"|"keyboard", ...}.
  Result<std::vector<json::Value>> injected();

 private:
  DesktopControl(std::unique_ptr<PipeReader> reader, std::unique_ptr<PipeWriter> writer)
      : reader_(std::move(reader)), writer_(std::move(writer)), lines_(std::make_unique<LineReader>(*reader_, kMaxAnswerBytes)) {}

  static constexpr size_t kMaxAnswerBytes = 16 << 20;
  std::unique_ptr<PipeReader> reader_;
  std::unique_ptr<PipeWriter> writer_;
  std::unique_ptr<LineReader> lines_;
};

// The integer under `key` of an object, or nullopt.
std::optional<int64_t> integerOf(const json::Value& v, std::string_view key);

}  // namespace vrel::e2e
