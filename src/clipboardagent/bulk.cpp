#include "clipboardagent/bulk.h"

#include <algorithm>
#include <cctype>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf16.h"
#include "clipboardagent/agent.h"
#include "clipboardformats/bundle_files.h"
#include "clipboardformats/dib.h"
#include "clipboardformats/image.h"
#include "clipboardformats/image_file.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/file_drop.h"

namespace vrel::clipboardagent {
namespace {

namespace cf = clipboardformats;

// DragQueryFileW's index that asks for the number of paths.
constexpr win::UINT kFileCount = 0xFFFFFFFF;

// The bytes of the change line that will report `change`, line feed included, with the
// longest sequence number.
Result<size_t> changeLineBytes(Response change) {
  change.event = kEventChange;
  change.sequence = UINT32_MAX;
  return TRY(json::encode(change)).size() + 1;
}

}  // namespace

bool absoluteFilePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2])) {
    return true;
  }
  return (path.size() >= 2 && separator(path[0]) && separator(path[1])) || path.starts_with('/');
}

Result<std::optional<Response>> BulkClipboard::read() {
  TRY(access_.openClipboard());
  ClipboardSession session(tracer_);
  std::string marker = access_.clipboardMarkerValue();
  // A drop beside the file-alternative format is the agent's own addition to other content.
  if (desktop_.isClipboardFormatAvailable(win::CF_HDROP) && !desktop_.isClipboardFormatAvailable(formats_.fileAlternative)) {
    return TRY(readFileDrop(std::move(marker)));
  }
  if (auto native = readNativeFormats()) {
    session.close();
    return TRY(exportNativeFormats(std::move(*native), std::move(marker)));
  }
  return readImage(session, std::move(marker));
}

win::UINT dropPathCount(win::ProgramDesktop& desktop, win::HGLOBAL drop) {
  return desktop.dragQueryFile(drop, kFileCount, {}).value_or(0);
}

std::optional<std::u16string> dropPath(win::ProgramDesktop& desktop, win::HGLOBAL drop, win::UINT index) {
  const win::UINT length = desktop.dragQueryFile(drop, index, {}).value_or(0);
  if (length == 0 || length > kMaxDropPathUnits) return std::nullopt;
  std::u16string buffer(length + 1, u'\0');
  const win::UINT copied = desktop.dragQueryFile(drop, index, buffer).value_or(0);
  buffer.resize(std::min<size_t>(copied, length));
  return buffer;
}

Result<Response> BulkClipboard::readFileDrop(std::string marker) {
  const win::HGLOBAL drop = TRY(tracer_.getClipboardData(win::CF_HDROP));
  const win::UINT count = dropPathCount(desktop_, drop);
  if (count == 0 || count > kMaxBulkPaths) return Error(std::string(kErrFileCount));
  Response change;
  size_t total = 0;
  for (win::UINT index = 0; index < count; ++index) {
    const std::optional<std::u16string> units = dropPath(desktop_, drop, index);
    if (!units) return Error(std::string(kErrFilePath));
    std::string path = utf16::toUtf8(*units);
    total += path.size();
    if (total > kMaxDropPathBytes) return Error(std::string(kErrFilePathsTooLong));
    change.paths.push_back(std::move(path));
  }
  change.kind = kKindFiles;
  change.marker = std::move(marker);
  if (TRY(changeLineBytes(change)) > kMaxChangeLineBytes) return Error(std::string(kErrFileListTooLong));
  return change;
}

Result<std::optional<Response>> BulkClipboard::readImage(ClipboardSession& session, std::string marker) {
  win::UINT format = 0;
  for (win::UINT candidate : {formats_.png, win::CF_DIBV5, win::CF_DIB}) {
    if (desktop_.isClipboardFormatAvailable(candidate)) {
      format = candidate;
      break;
    }
  }
  if (format == 0) return std::optional<Response>();
  auto bytes = access_.globalBytes(format, cf::kMaxImageBytes);
  session.close();
  std::string png = TRY(std::move(bytes));
  if (format != formats_.png) png = TRY(cf::encodePNG(TRY(cf::decodeDIB(png))));
  auto size = cf::readPNGSize(png);
  if (!size || !size->withinLimits() || png.size() > cf::kMaxImageBytes) return Error(std::string(kErrImageTooLarge));

  std::string path = TRY(createUniqueFile(exportDirectory_, "image-", ".png", png));
  if (!previousImage_.empty()) (void)removeFile(previousImage_);
  previousImage_ = path;
  Response change;
  change.kind = kKindImage;
  change.paths = {std::move(path)};
  change.marker = std::move(marker);
  return std::optional<Response>(std::move(change));
}

Result<win::DWORD> BulkClipboard::write(std::string_view kind, const std::vector<std::string>& paths, std::string_view image,
                                  std::string_view marker, std::optional<uint64_t> expectedSequence) {
  if (paths.size() > kMaxBulkPaths || marker.size() > kMaxMarkerBytes) return Error(std::string(kErrInvalidFiles));
  GlobalBlocks blocks(desktop_);
  // Settled after the clipboard is closed.
  PreparedAlternative alternative;
  if (kind == kKindFormats) {
    const cf::Bundle bundle = TRY(cf::Load(paths));
    TRY(addNativeFormats(blocks, bundle));
    if (alternative_ != nullptr) alternative = TRY(alternative_->forBundle(paths, bundle));
  } else if (kind == kKindImage) {
    const bool fromBytes = !image.empty() && paths.empty();
    const bool fromPath = image.empty() && paths.size() == 1;
    if (!fromBytes && !fromPath) return Error(std::string(kErrOneImage));
    std::string read;
    if (fromPath) {
      if (TRY(targetFacts(paths[0])).size > cf::kMaxImageBytes) return Error(std::string(cf::kErrImageLimit));
      read = TRY(readFileBounded(paths[0], cf::kMaxImageBytes));
      image = read;
    }
    if (image.empty() || image.size() > cf::kMaxImageBytes) return Error(std::string(cf::kErrImageLimit));
    auto size = cf::readPNGSize(image);
    if (!size || !size->withinLimits()) return Error(std::string(kErrInvalidImage));
    const std::string dib = cf::encodeDIB(TRY(cf::decodePNG(image)));
    TRY(blocks.add(formats_.png, access_.allocBytes(image)));
    TRY(blocks.add(win::CF_DIB, access_.allocBytes(dib)));
    if (alternative_ != nullptr) alternative = TRY(alternative_->forImage(fromPath ? paths[0] : std::string(), image));
  } else if (kind == kKindFiles) {
    if (paths.empty() || !image.empty()) return Error(std::string(kErrInvalidFiles));
    std::vector<std::u16string> wide;
    for (const std::string& path : paths) {
      if (!absoluteFilePath(path)) return Error(std::string(kErrAbsolutePath));
      TRY(targetFacts(path));
      wide.push_back(utf16::fromUtf8(path));
    }
    const std::vector<std::byte> drop = TRY(win::encodeFileDrop(wide));
    TRY(blocks.add(win::CF_HDROP,
                   access_.allocBytes(std::string_view(reinterpret_cast<const char*>(drop.data()), drop.size()))));
  } else {
    return Error(std::string(kErrUnsupportedKind));
  }
  TRY(blocks.add(formats_.marker, access_.allocUTF16(marker)));
  const win::DWORD written = TRY(publish(blocks, alternative, expectedSequence));
  alternative.succeeded(written);
  return written;
}

Result<win::DWORD> BulkClipboard::publish(GlobalBlocks& blocks, PreparedAlternative& alternative,
                                          std::optional<uint64_t> expectedSequence) {
  TRY(access_.openClipboard());
  ClipboardSession session(tracer_);
  if (expectedSequence && *expectedSequence != uint64_t{desktop_.getClipboardSequenceNumber()}) {
    return Error(std::string(kSequenceChanged));
  }
  TRY(tracer_.emptyClipboard());
  for (const auto& [format, block] : blocks.all()) {
    TRY(tracer_.setClipboardData(format, block));
    blocks.taken(format);
  }
  if (!alternative.empty()) TRY(alternative_->publish(alternative.handles()));
  return access_.closeAfterWrite(session);
}

}  // namespace vrel::clipboardagent
