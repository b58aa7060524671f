// The agent's state and main loop, shared by the files that implement them (agent.cpp: start,
// loop, clipboard poll and end; requests.cpp: the requests).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  Agent(win::ProgramDesktop& desktop, Writer& output, const AgentOptions& options);
  int run(PipeReader& input);

 private:
  // Start-up from the marker format to the export folder; the error's text is logged.
  Result<void> start();
  void loop();
  void cleanUp();

  void poll();
  // A read that failed but may succeed later: told once per clipboard change; content that
  // keeps failing while the clipboard is free is given up after a few polls.
  void readDeferred(win::DWORD sequence, bool busy);
  // Reports a change that the poll has not seen yet; true when there was one.
  bool reportPending();
  // Whether the clipboard still holds what it held at `expected`: the same number, or only
  // the agent's own re-publications since.
  bool unchangedSince(uint64_t expected);
  // The export folder, made anew when a cleaner of temporary files took it.
  Result<void> keepExportFolder();
  bool parentGone();
  // False when a WM_QUIT was taken.
  bool pump();
  // Shows or hides the generated drop of a text as the foreground changes; true when it
  // re-published the clipboard without an error.
  bool refreshProjection();
  // The agent's own re-publication of the clipboard, from `from` to `to`: told to the node,
  // not taken as a copy.
  void republished(win::DWORD from, win::DWORD to);

  // The rename prompt's steps on the main thread (agent_prompt.cpp).
  struct Settled {
    win::DWORD sequence = 0;  // non-zero: the clipboard now offers the copy under its new name
    std::optional<Error> err;
    win::DWORD from = 0;  // the number it re-published from
  };
  void promptRequested(PasteTarget target);
  void beginFilePrompt(const PasteTarget& target);
  void promptAnswered(const PasteChoice& choice);
  Settled finishFilePrompt(const PasteChoice& choice);
  // The agent's last generated file, when the clipboard still offers it at `sequence`.
  Result<std::string> selectedGeneratedFile(win::DWORD sequence);
  Settled renameGeneratedClipboardFile(win::DWORD sequence, const std::string& source, const std::string& name);
  Result<void> replayFilePaste();

  // The reply to one request; `quit` is set by "quit". A text or an image is decoded over its
  // Base64 in `command`.
  Response handle(Command& command, bool& quit);
  // What every write does first: reports a change the poll has not seen, and with an expected
  // sequence number refuses when the clipboard no longer holds that content; `expected` is
  // then the number the write must still find.
  std::optional<Response> beforeWrite(const Command& command, std::optional<uint64_t>& expected);
  Response writeText(Command& command);
  Response writeFiles(const Command& command);
  Response writeImageData(Command& command);
  // Offers the file alternative beside an image or a bundle that another program copied;
  // `after` is the sequence number after it, `sequence` when nothing was published.
  Result<void> addLocalImageFile(win::DWORD sequence, const Response& found, win::DWORD& after);

  // Writes a reply: with the request id and, unless the id is 0, the sequence number (the
  // clipboard's now, when the reply names none).
  void reply(Response line, uint64_t requestId);
  // Writes a change event after its trace record.
  void change(Response line);
  win::DWORD sequenceNumber() { return desktop_.getClipboardSequenceNumber(); }
  void sleep(Duration d);

  win::ProgramDesktop& desktop_;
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
  // Export folders a cleaner emptied of their owner file; removed at the end all the same.
  std::vector<std::string> formerExportDirectories_;
  std::optional<ClipboardAccess> access_;
  std::optional<TextProjection> projection_;
  std::optional<FileAlternative> fileAlternative_;
  std::optional<BulkClipboard> bulk_;
  std::unique_ptr<FilePrompt> prompt_;
  win::DWORD lastSequence_ = 0;
  // The change last reported as "unsupported", and how its reading went.
  win::DWORD announced_ = 0;
  bool deferredTold_ = false;
  int unreadablePolls_ = 0;
  // The numbers from ownFrom_ to ownTo_ all hold one content: the agent re-published it
  // without anybody else changing the clipboard in between.
  bool ownChain_ = false;
  win::DWORD ownFrom_ = 0;
  win::DWORD ownTo_ = 0;
};

}  // namespace vrel::clipboardagent
