// Bulk clipboard content, always as files: a file drop (kind "files"), an image as one PNG file
// (kind "image") and a bundle of representation files (kind "formats"). The clipboard poll
// reads it before text; "write_files" and "write_image_data" write it. The image file and the
// bundle folder of the latest reports live in the export folder; each report removes the one
// before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboardagent/clipboard_access.h"
#include "clipboardagent/file_alternative.h"
#include "clipboardagent/protocol.h"
#include "clipboardformats/formats.h"

namespace vrel::clipboardagent {

inline constexpr std::string_view kKindFiles = "files";
inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindFormats = "formats";

inline constexpr size_t kMaxBulkPaths = 10'000;
inline constexpr size_t kMaxDropPathUnits = 32'767;
inline constexpr size_t kMaxDropPathBytes = 2'097'152;  // all paths of a drop, in UTF-8
// The node reads no output line longer than this, its line feed included. Escaping can make a
// drop within kMaxDropPathBytes six times longer on the line ("&" is written "\u0026").
inline constexpr size_t kMaxChangeLineBytes = 6'291'456;
// A representation's clipboard block may hold this much more than the representation.
inline constexpr size_t kNativeSlack = 8192;
// CF_UNICODETEXT as a representation: 2 Mi UTF-16 units.
inline constexpr size_t kMaxNativeTextGlobalBytes = 0x400000;

// Error texts.
inline constexpr std::string_view kErrFileCount = "clipboard file count exceeds limit";
inline constexpr std::string_view kErrFilePath = "invalid clipboard file path";
inline constexpr std::string_view kErrFilePathsTooLong = "clipboard file paths exceed metadata limit";
inline constexpr std::string_view kErrFileListTooLong =
    "copied file list too long to share: its change line would pass the node's 6 MiB";
inline constexpr std::string_view kErrImageTooLarge = "image exceeds 128 MiB / 32 megapixels";
inline constexpr std::string_view kErrInvalidFiles = "invalid clipboard files";
inline constexpr std::string_view kErrOneImage = "one clipboard image required";
inline constexpr std::string_view kErrInvalidImage = "invalid or oversized image";
inline constexpr std::string_view kErrAbsolutePath = "absolute file path required";
inline constexpr std::string_view kErrUnsupportedKind = "unsupported clipboard kind";
inline constexpr std::string_view kErrPNGDimensions = "invalid PNG fallback dimensions";

// The number of paths a drop lists.
win::UINT dropPathCount(win::ProgramDesktop& desktop, win::HGLOBAL drop);
// One path of a drop; none when it is empty or longer than kMaxDropPathUnits.
std::optional<std::u16string> dropPath(win::ProgramDesktop& desktop, win::HGLOBAL drop, win::UINT index);

// A drive letter and a separator, a UNC path, or this build's own absolute form; never a NUL,
// which would cut the path short for the file system.
bool absoluteFilePath(std::string_view path);

// One representation and the clipboard formats that carry it, in the order they are tried.
struct NativeFormat {
  std::string_view name;
  std::vector<win::UINT> ids;
};

struct BulkFormats {
  win::UINT marker = 0;
  win::UINT png = 0;
  win::UINT fileAlternative = 0;
};

class BulkClipboard {
 public:
  BulkClipboard(win::ProgramDesktop& desktop, Tracer& tracer, ClipboardAccess& access, BulkFormats formats,
                std::string exportDirectory)
      : desktop_(desktop), tracer_(tracer), access_(access), formats_(formats), exportDirectory_(std::move(exportDirectory)) {}

  // The change to report for the clipboard's bulk content, or nothing when it holds none: in
  // this order a file drop, a representation bundle, an image.
  Result<std::optional<Response>> read();

  // Puts files, an image (from one path, or from `image` bytes) or a bundle on the clipboard
  // with the marker. With an expected sequence number the clipboard must still have it. The
  // sequence number read as soon as the clipboard is closed (ClipboardAccess::writeClipboard).
  Result<win::DWORD> write(std::string_view kind, const std::vector<std::string>& paths, std::string_view image,
                     std::string_view marker, std::optional<uint64_t> expectedSequence);

  // Offers the file alternative beside images and bundles written from now on.
  void setFileAlternative(FileAlternative* alternative) { alternative_ = alternative; }
  // Image and bundle files of later copies go there.
  void setExportDirectory(std::string folder) { exportDirectory_ = std::move(folder); }

  // The representations and the formats that carry them, registered at first use.
  const std::vector<NativeFormat>& formatsWindows();

 private:
  // The clipboard open.
  Result<Response> readFileDrop(std::string marker);
  struct NativeRead {
    clipboardformats::Bundle bundle;
    std::string dib;
  };
  std::optional<NativeRead> readNativeFormats();
  Result<Response> exportNativeFormats(NativeRead read, std::string marker);
  // Closes the session first.
  Result<std::optional<Response>> readImage(ClipboardSession& session, std::string marker);

  Result<void> addNativeFormats(GlobalBlocks& blocks, const clipboardformats::Bundle& bundle);
  Result<win::DWORD> publish(GlobalBlocks& blocks, PreparedAlternative& alternative,
                             std::optional<uint64_t> expectedSequence);

  win::ProgramDesktop& desktop_;
  Tracer& tracer_;
  ClipboardAccess& access_;
  BulkFormats formats_;
  std::string exportDirectory_;
  FileAlternative* alternative_ = nullptr;
  std::optional<std::vector<NativeFormat>> nativeFormats_;
  std::string previousImage_;
  std::string previousBundle_;
};

}  // namespace vrel::clipboardagent
