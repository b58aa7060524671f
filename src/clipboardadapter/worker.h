// What a clipboard worker offers the controller that switches it on and off. The agent client
// is the worker of this build; the optional abilities are found by type test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "clipboardadapter/event.h"

namespace vrel::clipboardadapter {

// The local clipboard changed since the sequence a write expected, and not by the worker's own
// re-publication of the same content: the newer copy stays.
inline constexpr ErrorKind kLocalClipboardChanged{"Le presse-papiers local a changé pendant le transfert"};
// Another program held the clipboard open through every attempt of a write: worth another try.
inline constexpr ErrorKind kClipboardHeld{"presse-papiers Windows occupé"};

// Receives (level, message); must not block for long.
using AgentLogFunc = std::function<void(const std::string& level, const std::string& message)>;
// Receives one diagnostic record of the agent, as the agent wrote it.
using DiagnosticFunc = std::function<void(const json::Value& trace)>;

class NativeWorker {
 public:
  virtual ~NativeWorker() = default;
  virtual Result<void> Close() = 0;
  // Whether the worker counts the change, its sequence cut to the worker's own 32 bits and its
  // text left out, as current.
  virtual bool EventCurrent(const Event& event) const = 0;
  // The worker's changes; closed when the worker's output ends.
  virtual std::shared_ptr<Channel<Event>> Events() const = 0;
  // The worker's last clipboard sequence; 0 before any.
  virtual uint64_t Sequence() const = 0;
  // The expected writes return the sequence the write itself left: Sequence() may already be a
  // copy made just after it.
  virtual Result<uint64_t> WriteFiles(const Context& ctx, std::string_view kind, const std::vector<std::string>& paths,
                                      std::string_view marker, uint64_t expected) = 0;
  virtual Result<void> WriteText(const Context& ctx, std::string_view text, std::string_view marker) = 0;
  // The same, refused (kLocalClipboardChanged) when the clipboard no longer holds what it held
  // at the worker's sequence `expected`; a change the worker has not reported yet is reported
  // first.
  virtual Result<uint64_t> WriteTextExpecting(const Context& ctx, std::string_view text, std::string_view marker,
                                              uint64_t expected) = 0;
};

class DiagnosticsSwitch {
 public:
  virtual ~DiagnosticsSwitch() = default;
  virtual Result<void> SetDiagnostics(bool on) = 0;
};

class FileRenamePromptSwitch {
 public:
  virtual ~FileRenamePromptSwitch() = default;
  virtual Result<void> SetFileRenamePrompt(bool on) = 0;
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  virtual Result<void> WriteImageBytes(const Context& ctx, std::string_view bytes) = 0;
};

}  // namespace vrel::clipboardadapter
