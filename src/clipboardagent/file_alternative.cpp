#include "clipboardagent/file_alternative.h"

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardagent/bulk.h"
#include "clipboardformats/image_file.h"
#include "filenaming/name_rules.h"
#include "win/constants.h"
#include "win/file_drop.h"

namespace vrel::clipboardagent {
namespace {

namespace cf = clipboardformats;

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string baseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension of the first path of a drop, lower-cased; "" without one.
std::string dropExtension(win::ProgramDesktop& desktop, win::HGLOBAL drop) {
  std::u16string buffer(32'768, u'\0');
  const win::UINT copied = desktop.dragQueryFile(drop, 0, buffer).value_or(0);
  return filenaming::fileExtension(
      utf16::toUtf8(std::u16string_view(buffer).substr(0, std::min<size_t>(copied, buffer.size()))));
}

}  // namespace

PreparedAlternative& PreparedAlternative::operator=(PreparedAlternative&& other) noexcept {
  if (this != &other) {
    settle();
    desktop_ = std::exchange(other.desktop_, nullptr);
    handles_ = std::exchange(other.handles_, {});
    finish_ = std::exchange(other.finish_, {});
    published_ = std::exchange(other.published_, std::nullopt);
  }
  return *this;
}

void PreparedAlternative::settle() {
  if (desktop_ != nullptr) {
    for (auto& [format, handle] : handles_) {
      if (handle != win::HGLOBAL{}) (void)desktop_->globalFree(handle);
      handle = {};
    }
  }
  if (finish_) std::exchange(finish_, {})(published_);
  desktop_ = nullptr;
}

FileBytes textFileBytes(std::string_view text) {
  if (text.starts_with(kBOM)) return FileBytes(text);
  return FileBytes(kBOM, text);
}

namespace {

// A failure leaves the file to the removal of its paste folder.
Result<void> writeNewFile(const std::string& path, const FileBytes& data) {
  UniqueFd fd = TRY(createNewFile(path, 0600));
  TRY(writeAll(fd.get(), path, data.lead));
  TRY(writeAll(fd.get(), path, data.rest));
  return closeFile(fd, path);
}

}  // namespace

Result<PreparedAlternative> FileAlternative::prepare(const std::string& path, FileBytes data,
                                                     std::string_view name) {
  std::string file = path;
  std::string folder;
  if (file.empty()) {
    folder = TRY(makeTemporaryFolder(kPasteFolderPrefix, exportDirectory_));
    file = pathInFolder(folder, name);
  }
  // Whatever fails from here frees what was allocated and removes the paste folder.
  PreparedAlternative prepared(&desktop_, {}, [this, file, folder](std::optional<win::DWORD> published) {
    finish(published, file, folder);
  });
  if (!folder.empty()) TRY(writeNewFile(file, data));
  if (!absoluteFilePath(file)) return Error(std::string(kErrFilePath));
  if (TRY(pathFacts(file)).kind != PathKind::kRegular) return Error(std::string(kErrFileMustBeRegular));
  const std::vector<std::byte> drop = TRY(win::encodeFileDrop(std::vector<std::u16string>{utf16::fromUtf8(file)}));
  prepared.handles()[win::CF_HDROP] =
      TRY(access_.allocBytes(std::string_view(reinterpret_cast<const char*>(drop.data()), drop.size())));
  if (format_ == 0) return Error(std::string(kErrFileAlternativeUnavailable));
  prepared.handles()[format_] = TRY(access_.allocBytes(std::string_view("\x01", 1)));
  return prepared;
}

void FileAlternative::finish(std::optional<win::DWORD> published, const std::string& file, const std::string& folder) {
  const bool success = published.has_value();
  if (success) {
    generatedFilePath_ = file;
    // The projection recognises the writer's content as its own, and only that: a copy another
    // program made since is not.
    if (projection_ != nullptr) projection_->published(*published);
  }
  if (folder.empty()) return;
  std::error_code ignored;
  if (!success) {
    std::filesystem::remove_all(utf8Path(folder), ignored);
    return;
  }
  materializedCopies_.push_back(folder);
  while (materializedCopies_.size() > kKeptPasteFolders) {
    std::filesystem::remove_all(utf8Path(materializedCopies_.front()), ignored);
    materializedCopies_.pop_front();
  }
}

Result<void> FileAlternative::publish(HandleTable& handles) {
  if (projection_ != nullptr) projection_->drop();
  if (auto marker = handles.find(format_); marker != handles.end() && marker->second != win::HGLOBAL{}) {
    TRY(tracer_.setClipboardData(format_, marker->second));
    marker->second = {};
  }
  auto drop = handles.find(win::CF_HDROP);
  bool publishDrop = drop != handles.end() && drop->second != win::HGLOBAL{};
  // A text file's drop is shown only while a file view is in front; the projection keeps the
  // generated-drop format set just now, which says the drop is the agent's.
  if (publishDrop && projection_ != nullptr && dropExtension(desktop_, drop->second) == ".txt") {
    publishDrop = TRY(projection_->capture(drop->second));
  }
  if (publishDrop) {
    TRY(tracer_.setClipboardData(win::CF_HDROP, drop->second));
    drop->second = {};
  }
  return ok();
}

Result<PreparedAlternative> FileAlternative::offerFile(const std::string& path, std::string_view data,
                                                       std::string_view name) {
  // The files of the agent's own reports go with its next report of their kind, while the
  // clipboard may still offer them: the clipboard gets a copy in a paste folder instead.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (!exportDirectory_.empty() && path.starts_with(exportDirectory_ + separator)) return prepare({}, data, name);
  return prepare(path, {}, {});
}

Result<PreparedAlternative> FileAlternative::forImage(const std::string& path, std::string_view image) {
  cf::ImageFile payload = TRY(cf::imageFilePayload(image));
  if (!path.empty() && payload.name == cf::kPNGFileName) return offerFile(path, payload.data, payload.name);
  return prepare({}, payload.data, payload.name);
}

Result<PreparedAlternative> FileAlternative::forBundle(const std::vector<std::string>& paths,
                                                       const cf::Bundle& values) {
  auto existing = [&](std::string_view representation) -> std::string {
    for (const std::string& path : paths) {
      if (baseName(path) == representation) return path;
    }
    return {};
  };
  if (auto pdf = values.find("document.pdf"); pdf != values.end()) return prepare({}, pdf->second, kDocumentFileName);
  const bool special = values.contains("image.gif") || values.contains("image.svg") || values.contains("image.webp");
  if (!special) {
    auto image = values.find("image.jpeg");
    if (image == values.end()) image = values.find("image.png");
    if (image != values.end()) {
      cf::ImageFile payload = TRY(cf::imageFilePayload(image->second));
      if (payload.name == cf::kPNGFileName) {
        if (std::string path = existing(image->first); !path.empty()) return offerFile(path, image->second, image->first);
      }
      return prepare({}, payload.data, payload.name);
    }
  }
  for (std::string_view name : cf::Names) {
    const auto value = values.find(name);
    if (!name.starts_with("image.") || value == values.end()) continue;
    if (std::string path = existing(name); !path.empty()) return offerFile(path, value->second, name);
  }
  if (auto text = values.find("text.txt"); text != values.end()) {
    return prepare({}, textFileBytes(text->second), kTextFileName);
  }
  return PreparedAlternative();
}

}  // namespace vrel::clipboardagent
