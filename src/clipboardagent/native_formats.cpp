// Representations as the Windows clipboard carries them: read into a bundle, exported as files,
// and written back under every format that stands for each.
#include <filesystem>

#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardagent/bulk.h"
#include "clipboardformats/bundle_files.h"
#include "clipboardformats/dib.h"
#include "clipboardformats/html_clipboard.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"

namespace vrel::clipboardagent {
namespace {

namespace cf = clipboardformats;

constexpr std::string_view kImagePNG = "image.png";
constexpr std::string_view kTextHTML = "text.html";
constexpr std::string_view kTextRTF = "text.rtf";
constexpr std::string_view kTextTXT = "text.txt";

struct NativeEntry {
  std::string_view name;
  std::vector<std::u16string_view> aliases;
  win::UINT predefined = 0;  // after the aliases
};

const std::vector<NativeEntry>& nativeEntries() {
  static const std::vector<NativeEntry> kEntries{
      {"document.pdf", {u"PDF", u"application/pdf"}},
      {"image.gif", {u"GIF", u"image/gif"}},
      {"image.svg", {u"image/svg+xml"}},
      {"image.webp", {u"image/webp"}},
      {"image.tiff", {u"TIFF", u"image/tiff"}, win::CF_TIFF},
      {"image.jpeg", {u"JFIF", u"image/jpeg"}},
      {"image.png", {u"PNG", u"image/png"}},
      {"text.rtf", {u"Rich Text Format", u"text/rtf"}},
      {"text.html", {u"HTML Format"}},
  };
  return kEntries;
}

}  // namespace

const std::vector<NativeFormat>& BulkClipboard::formatsWindows() {
  if (!nativeFormats_) {
    nativeFormats_.emplace();
    for (const NativeEntry& entry : nativeEntries()) {
      NativeFormat format{entry.name, {}};
      for (std::u16string_view alias : entry.aliases) {
        // An alias that cannot be registered is left out.
        if (auto id = desktop_.registerClipboardFormat(alias); id && *id != 0) format.ids.push_back(*id);
      }
      if (entry.predefined != 0) format.ids.push_back(entry.predefined);
      nativeFormats_->push_back(std::move(format));
    }
  }
  return *nativeFormats_;
}

std::optional<BulkClipboard::NativeRead> BulkClipboard::readNativeFormats() {
  const auto& table = formatsWindows();
  // Plain text or a plain PNG image is left to the text and image reads.
  bool rich = false;
  for (const NativeFormat& format : table) {
    if (format.name == kImagePNG) continue;
    for (win::UINT id : format.ids) rich = rich || desktop_.isClipboardFormatAvailable(id);
  }
  if (!rich) return std::nullopt;

  NativeRead read;
  size_t total = 0;
  auto take = [&](std::string_view name, std::string bytes) {
    if (!cf::Validate(name, bytes) || total + bytes.size() > cf::MaxBytes) return false;
    total += bytes.size();
    read.bundle.emplace(std::string(name), std::move(bytes));
    return true;
  };
  for (const NativeFormat& format : table) {
    for (win::UINT id : format.ids) {
      if (!desktop_.isClipboardFormatAvailable(id)) continue;
      auto bytes = access_.globalBytes(id, cf::Limit(format.name) + kNativeSlack);
      if (!bytes) continue;
      if (format.name == kTextHTML) {
        bytes = cf::FromWindowsHTML(*bytes);
        if (!bytes) continue;
      } else if (format.name == kTextRTF) {
        while (!bytes->empty() && bytes->back() == '\0') bytes->pop_back();
      }
      if (take(format.name, std::move(*bytes))) break;
    }
  }
  if (desktop_.isClipboardFormatAvailable(win::CF_UNICODETEXT)) {
    if (auto text = access_.readGlobalUTF16(win::CF_UNICODETEXT, kMaxNativeTextGlobalBytes)) take(kTextTXT, std::move(*text));
  }
  if (!read.bundle.contains(kImagePNG)) {
    for (win::UINT dib : {win::CF_DIBV5, win::CF_DIB}) {
      if (!desktop_.isClipboardFormatAvailable(dib)) continue;
      read.dib = access_.globalBytes(dib, cf::kMaxImageBytes).value_or(std::string());
      break;
    }
  }
  if (read.bundle.empty()) return std::nullopt;
  return read;
}

Result<Response> BulkClipboard::exportNativeFormats(NativeRead read, std::string marker) {
  if (!read.dib.empty()) {
    // The bundle goes without the image when the bitmap cannot be made a PNG.
    if (auto image = cf::decodeDIB(read.dib)) {
      if (auto png = cf::encodePNG(*image)) {
        size_t total = png->size();
        for (const auto& [name, bytes] : read.bundle) total += bytes.size();
        if (total <= cf::MaxBytes) read.bundle.emplace(std::string(kImagePNG), std::move(*png));
      }
    }
  }
  std::vector<std::string> paths = TRY(cf::Export(exportDirectory_, read.bundle));
  if (!previousBundle_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(utf8Path(previousBundle_), ignored);
  }
  previousBundle_ = pathText(utf8Path(paths.front()).parent_path());
  Response change;
  change.kind = kKindFormats;
  change.paths = std::move(paths);
  change.marker = std::move(marker);
  return change;
}

Result<void> BulkClipboard::addNativeFormats(GlobalBlocks& blocks, const cf::Bundle& bundle) {
  for (const NativeFormat& format : formatsWindows()) {
    auto found = bundle.find(format.name);
    if (found == bundle.end()) continue;
    std::string bytes = found->second;
    if (format.name == kTextHTML) {
      bytes = TRY(cf::ToWindowsHTML(bytes));
    } else if (format.name == kTextRTF) {
      bytes.push_back('\0');
    }
    for (win::UINT id : format.ids) TRY(blocks.add(id, access_.allocBytes(bytes)));
  }
  if (auto text = bundle.find(kTextTXT); text != bundle.end()) {
    TRY(blocks.add(win::CF_UNICODETEXT, access_.allocUTF16(text->second)));
  }
  if (auto png = bundle.find(kImagePNG); png != bundle.end()) {
    auto size = cf::readPNGSize(png->second);
    if (!size || !size->withinLimits()) return Error(std::string(kErrPNGDimensions));
    const std::string dib = cf::encodeDIB(TRY(cf::decodePNG(png->second)));
    TRY(blocks.add(win::CF_DIB, access_.allocBytes(dib)));
  }
  return ok();
}

}  // namespace vrel::clipboardagent
