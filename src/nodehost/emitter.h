// The node's only writer of standard output: each event as one JSON line, written whole under
// the output lock, so lines from any task never interleave.
#pragma once

#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"
#include "engine/core/event.h"
#include "engine/core/lock_order.h"

namespace vrel::nodehost {

using engine::kMaxEventLineBytes;
inline constexpr std::string_view kLogEventTooLong = "Événement trop long non transmis : ";

// The event as compact JSON with its keys in order, followed by a line feed.
Result<std::string> encodeEventLine(const engine::Event& event);

class Emitter {
 public:
  explicit Emitter(Writer& out) : out_(out) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Writes the event's line with one write. An event that cannot be encoded is dropped without
  // taking the lock; a failed write, or any internal failure, is dropped as well: no caller
  // can do anything about its output. An event whose line would be longer than the user
  // interface reads is replaced by a warning that names it.
  void emit(const engine::Event& event) noexcept;
  // The emitter as the engine's Emit.
  engine::EmitFunc func() {
    return [this](const engine::Event& event) { emit(event); };
  }

 private:
  Writer& out_;
  engine::RankedMutex outputMu_{engine::LockRank::kOutput};
};

}  // namespace vrel::nodehost
