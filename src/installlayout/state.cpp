#include "installlayout/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/fd.h"
#include "base/files.h"
#include "installlayout/payload_names.h"
#include "unicode/unicode.h"

namespace vrel::installlayout {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxVersionLength = 64;
// Far above any state this package writes; only bounds what a damaged file can cost.
constexpr size_t kMaxStateFileBytes = 64 * 1024;
constexpr json::Mode kStateReadMode{.unknownKeys = json::UnknownKeys::kIgnore};

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Error fileError(const char* op, const std::string& path, int errnum) {
  return Error::file(op, path, systemError(errnum));
}

// Creates or truncates `path` with mode 0600 and writes `data` to disk.
Result<void> writeFlushed(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fileError("open", path, errno);
  if (::fchmod(fd.get(), 0600) != 0) return fileError("chmod", path, errno);
  TRY(writeAll(fd.get(), path, data));
  if (::fsync(fd.get()) != 0) return fileError("sync", path, errno);
  if (::close(fd.release()) != 0) return fileError("close", path, errno);
  return ok();
}

}  // namespace

void encodeJson(json::Writer& w, const State& s) {
  auto o = w.object();
  o.field("version", s.version);
  o.field("ui", s.ui);
  o.field("node", s.node);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, State& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("version", s.version));
  TRY(r.field("ui", s.ui));
  TRY(r.field("node", s.node));
  return r.finish();
}

bool isInstallVersion(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionLength || !isAsciiAlnum(version.front())) return false;
  for (const char c : version.substr(1)) {
    if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  }
  return true;
}

Result<State> NewState(std::string_view version) {
  const std::string_view trimmed = unicode::trimSpace(version);
  if (!isInstallVersion(trimmed)) return Error(kErrInvalidVersion);
  return State{.version = std::string(trimmed), .ui = VersionedUI(trimmed), .node = VersionedNode(trimmed)};
}

Result<void> Validate(const State& state) {
  const State derived = TRY(NewState(state.version));
  if (state.ui != derived.ui || state.node != derived.node) return Error(kErrPathsMismatch);
  return ok();
}

Result<State> Load(const std::string& payloadFolder) {
  const std::string text = TRY(readFileBounded((fs::path(payloadFolder) / kStateFile).string(), kMaxStateFileBytes));
  State state = TRY(json::decode<State>(text, kStateReadMode));
  TRY(Validate(state));
  return state;
}

std::string stateFileText(const State& state) {
  // Texts alone: the writer cannot refuse them.
  return json::encodeIndented(state).value() + "\n";
}

Result<void> WriteAtomic(const std::string& payloadFolder, const State& state) {
  TRY(Validate(state));
  const std::string staged = (fs::path(payloadFolder) / kStagedStateFile).string();
  const std::string target = (fs::path(payloadFolder) / kStateFile).string();
  if (auto written = writeFlushed(staged, stateFileText(state)); !written) {
    ::unlink(staged.c_str());
    return wrap(written.error(), kCommitState);
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    const int renameErrno = errno;
    ::unlink(staged.c_str());
    return wrap(Error::link("rename", staged, target, systemError(renameErrno)), kCommitState);
  }
  // The rename lasts only once the folder is on disk too.
  UniqueFd folder(::open(payloadFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return ok();
}

}  // namespace vrel::installlayout
