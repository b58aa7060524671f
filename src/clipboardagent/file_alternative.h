// The file alternative: beside text, an image or a document that the agent puts on the
// clipboard, a one-file drop (CF_HDROP) with the agent's own format saying that the drop is
// generated, so that a paste into a file explorer window yields a file. The file is an
// existing one or is written into a new paste folder of the export folder; the two newest paste
// folders that were published are kept. Main thread only.
#pragma once

#include <concepts>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboardagent/clipboard_access.h"
#include "clipboardagent/text_projection.h"
#include "clipboardformats/formats.h"

namespace vrel::clipboardagent {

inline constexpr std::string_view kPasteFolderPrefix = "paste-";
inline constexpr std::string_view kTextFileName = "Texte.txt";
inline constexpr std::string_view kDocumentFileName = "Document.pdf";
inline constexpr size_t kKeptPasteFolders = 2;

inline constexpr std::string_view kErrFileMustBeRegular = "clipboard file must be regular";
inline constexpr std::string_view kErrFileAlternativeUnavailable = "clipboard file alternative unavailable";

// Clipboard format id → a block still owned by the agent (0 once the clipboard took it).
using HandleTable = std::map<win::UINT, win::HGLOBAL>;

// A prepared alternative. Its destructor frees the blocks the clipboard did not take and
// settles the generated file with the writer's success, so it must end after the clipboard
// is closed.
class PreparedAlternative {
 public:
  PreparedAlternative() = default;
  // `finish` is given the sequence number of the write that published the file, none when it
  // failed.
  using Finish = std::function<void(std::optional<win::DWORD>)>;
  PreparedAlternative(win::ProgramDesktop* desktop, HandleTable handles, Finish finish)
      : desktop_(desktop), handles_(std::move(handles)), finish_(std::move(finish)) {}
  PreparedAlternative(PreparedAlternative&& other) noexcept { *this = std::move(other); }
  PreparedAlternative& operator=(PreparedAlternative&& other) noexcept;
  ~PreparedAlternative() { settle(); }

  HandleTable& handles() { return handles_; }
  bool empty() const { return handles_.empty(); }
  // The write that published it succeeded, with the sequence number it left: read as the
  // clipboard closed, since a copy by another program may follow before the file is settled.
  void succeeded(win::DWORD sequence) { published_ = sequence; }
  // Frees what is left and runs the finish callback, once.
  void settle();

 private:
  win::ProgramDesktop* desktop_ = nullptr;
  HandleTable handles_;
  Finish finish_;
  std::optional<win::DWORD> published_;
};

// The bytes of a generated file, in two parts written one after the other: a text of megabytes
// gets its byte-order mark in front without being copied behind it.
struct FileBytes {
  FileBytes() = default;
  template <typename Bytes>
    requires std::convertible_to<const Bytes&, std::string_view>
  FileBytes(const Bytes& bytes) : rest(bytes) {}
  FileBytes(std::string_view lead, std::string_view rest) : lead(lead), rest(rest) {}

  std::string_view lead;
  std::string_view rest;
};

// The UTF-8 text of a "Texte.txt": with the byte-order mark in front unless it is there.
FileBytes textFileBytes(std::string_view text);

class FileAlternative {
 public:
  FileAlternative(win::ProgramDesktop& desktop, Tracer& tracer, ClipboardAccess& access, win::UINT format,
                  std::string exportDirectory)
      : desktop_(desktop), tracer_(tracer), access_(access), format_(format), exportDirectory_(std::move(exportDirectory)) {}

  // `path` names an existing file, or is empty and `data` is written to a new file `name` in
  // a new paste folder. Nothing is put on the clipboard yet.
  Result<PreparedAlternative> prepare(const std::string& path, FileBytes data, std::string_view name);
  // The clipboard open, its primary formats set: adds the generated-drop format and the drop.
  Result<void> publish(HandleTable& handles);
  // The alternative of a bundle of representation files (whose base names are the
  // representation names); an empty one when none applies.
  Result<PreparedAlternative> forBundle(const std::vector<std::string>& paths, const clipboardformats::Bundle& values);
  // The alternative of an image: the given PNG file when it stays a PNG, else a new file.
  Result<PreparedAlternative> forImage(const std::string& path, std::string_view image);

  win::UINT format() const { return format_; }
  const std::string& generatedFilePath() const { return generatedFilePath_; }
  const std::deque<std::string>& materializedCopies() const { return materializedCopies_; }
  // The drop of a text file is shown through it from now on.
  void setTextProjection(TextProjection* projection) { projection_ = projection; }
  // New paste folders go there from now on.
  void setExportDirectory(std::string folder) { exportDirectory_ = std::move(folder); }

 private:
  // An existing file `path` holding `data`, offered as `name`.
  Result<PreparedAlternative> offerFile(const std::string& path, std::string_view data, std::string_view name);
  void finish(std::optional<win::DWORD> published, const std::string& file, const std::string& folder);

  win::ProgramDesktop& desktop_;
  Tracer& tracer_;
  ClipboardAccess& access_;
  win::UINT format_;
  std::string exportDirectory_;
  std::string generatedFilePath_;
  std::deque<std::string> materializedCopies_;
  TextProjection* projection_ = nullptr;
};

}  // namespace vrel::clipboardagent
