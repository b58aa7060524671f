// The agent's state and main loop, shared by the files that implement them (agent.cpp: start,
// loop, clipboard poll and end; requests.cpp: the requests).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "clipboardagent/agent.h"
#include "clipboardagent/bulk.h"
#include "clipboardagent/file_alternative.h"
#include "clipboardagent/clipboard_access.h"
#include "clipboardagent/output.h"
#include "clipboardagent/protocol.h"
#include "clipboardagent/rename_prompt.h"
#include "clipboardagent/tracing.h"

namespace vrel::clipboardagent {

class Agent {
 public:
  Agent(win::Desktop& desktop, Writer& output, const AgentOptions& options);
  int run(PipeReader& input);

 private:
  // Start-up from the marker format to the export folder; the error's text is logged.
  Result<void> start();
  void loop();
  void cleanUp();

  void poll();
  bool parentGone();
  // False when a WM_QUIT was taken.
  bool pump();
  // Shows or hides the generated drop of a text as the foreground changes; true when it
  // re-published the clipboard without an error.
  bool refreshProjection();
  // The agent's own re-publication of the clipboard: told to the node, not taken as a copy.
  void republished(win::DWORD sequence);

  // The rename prompt's steps on the main thread (agent_prompt.cpp).
  struct Settled {
    win::DWORD sequence = 0;  // non-zero: the clipboard now offers the copy under its new name
    std::optional<Error> err;
  };
  void promptRequested(PasteTarget target);
  void beginFilePrompt(const PasteTarget& target);
  void promptAnswered(const PasteChoice& choice);
  Settled finishFilePrompt(const PasteChoice& choice);
  // The agent's last generated file, when the clipboard still offers it at `sequence`.
  Result<std::string> selectedGeneratedFile(win::DWORD sequence);
  Settled renameGeneratedClipboardFile(win::DWORD sequence, const std::string& source, const std::string& name);
  Result<void> replayFilePaste();

  // The reply to one request; `quit` is set by "quit".
  Response handle(const Command& command, bool& quit);
  Response writeText(const Command& command);
  Response writeFiles(const Command& command);
  Response writeImageData(const Command& command);
  // Offers the file alternative beside an image or a bundle that another program copied;
  // `after` is the sequence number after it, `sequence` when nothing was published.
  Result<void> addLocalImageFile(win::DWORD sequence, const Response& found, win::DWORD& after);

  // Writes a reply: with the request id and the sequence number unless the id is 0.
  void reply(Response line, uint64_t requestId);
  // Writes a change event after its trace record.
  void change(Response line);
  win::DWORD sequenceNumber() { return desktop_.getClipboardSequenceNumber(); }
  void sleep(Duration d);

  win::Desktop& desktop_;
  std::shared_ptr<Output> output_;
  const AgentOptions& options_;
  const Clock& clock_;
  Tracer tracer_;
  Channel<Command> requests_{kRequestQueuePlaces};

  win::UINT markerFormat_ = 0;
  win::UINT pngFormat_ = 0;
  win::UINT fileAlternativeFormat_ = 0;
  win::HWND window_{};
  std::string exportDirectory_;
  std::optional<ClipboardAccess> access_;
  std::optional<TextProjection> projection_;
  std::optional<FileAlternative> fileAlternative_;
  std::optional<BulkClipboard> bulk_;
  std::unique_ptr<FilePrompt> prompt_;
  win::DWORD lastSequence_ = 0;
};

}  // namespace vrel::clipboardagent
