#include "installlayout/state.h"

#include "base/files.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "unicode/unicode.h"

namespace vrel::installlayout {
namespace {

constexpr size_t kMaxVersionLength = 64;
// Far above any state this package writes; only bounds what a damaged file can cost.
constexpr size_t kMaxStateFileBytes = 64 * 1024;
constexpr json::Mode kStateReadMode{.unknownKeys = json::UnknownKeys::kIgnore};

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
  const std::string text = TRY(readFileBounded(pathText(utf8Path(payloadFolder) / kStateFile), kMaxStateFileBytes));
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
  return replaceFileThrough(pathText(utf8Path(payloadFolder) / kStateFile),
                            pathText(utf8Path(payloadFolder) / kStagedStateFile), stateFileText(state),
                            {.write = kCommitState, .protect = kCommitState, .commit = kCommitState});
}

}  // namespace vrel::installlayout
