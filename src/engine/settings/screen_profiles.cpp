#include "engine/settings/screen_profiles.h"

#include <algorithm>

#include "base/files.h"
#include "base/folders.h"
#include "base/utf8_path.h"
#include "base/utf8.h"
#include "desktopgrid/grid_json.h"
#include "engine/settings/screen_layout.h"
#include "store/config_checks.h"
#include "unicode/unicode.h"

namespace vrel::engine {
namespace {

std::string profilesPath(const std::string& dataDirectory) {
  return pathText(utf8Path(dataDirectory) / kScreenProfilesFileName);
}

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ScreenProfile& p) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("name", p.Name));
  TRY(r.field("peer_id", p.PeerID));
  TRY(r.field("controller", p.Controller));
  TRY(r.field("edge", p.Edge));
  TRY(r.field("offset", p.Offset));
  TRY(r.field("local_scale", p.LocalScale));
  TRY(r.field("remote_scale", p.RemoteScale));
  TRY(r.field("group", p.Group));
  return r.finish();
}

void encodeJson(json::Writer& w, const ScreenProfile& p) {
  auto o = w.object();
  o.field("name", p.Name);
  o.omitEmpty("peer_id", p.PeerID);
  o.field("controller", p.Controller);
  o.field("edge", p.Edge);
  o.field("offset", p.Offset);
  o.field("local_scale", p.LocalScale);
  o.field("remote_scale", p.RemoteScale);
  o.omitEmpty("group", p.Group);
}

Result<void> ScreenProfile::valid(std::string_view local) const {
  const std::string_view trimmed = unicode::trimSpace(Name);
  if (trimmed.empty() || utf8::countCodePoints(trimmed) > kMaxProfileNameChars ||
      Name.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return Error(std::string(kErrProfileName));
  }
  if (!store::validEdge(Edge) || !ScreenLayout{Offset, LocalScale, RemoteScale}.valid()) {
    return Error(std::string(kErrProfileGeometry));
  }
  if (isGroup()) return desktopgrid::ValidateGeometry(Group, local);
  if (PeerID.empty() || (Controller != "local" && Controller != "remote")) return Error(std::string(kErrProfilePeer));
  return ok();
}

Result<std::vector<ScreenProfile>> readScreenProfiles(const std::string& dataDirectory) {
  const std::string path = profilesPath(dataDirectory);
  if (auto facts = targetFacts(path); !facts) {
    if (facts.error().is(kNotExist)) return std::vector<ScreenProfile>{};
    // Any other trouble is the read's to report, with its operation and cause.
  } else if (facts->size > kMaxScreenProfilesBytes) {
    return Error(std::string(kErrProfilesTooLarge));
  }
  const std::string content = TRY(readFileBounded(path, kMaxScreenProfilesBytes));
  auto profiles = TRY(json::decode<std::vector<ScreenProfile>>(content, kScreenProfilesMode));
  if (profiles.size() > kMaxScreenProfiles) return Error(std::string(kErrTooManyProfiles));
  return profiles;
}

Result<void> writeScreenProfiles(const std::string& dataDirectory, std::vector<ScreenProfile>& profiles) {
  std::ranges::stable_sort(profiles, {}, [](const ScreenProfile& p) { return unicode::toLower(p.Name); });
  const std::string text = TRY(json::encodeIndented(profiles, "  "));
  return replaceFile(profilesPath(dataDirectory), text);
}

std::optional<size_t> findScreenProfile(const std::vector<ScreenProfile>& profiles, std::string_view name) {
  for (size_t i = 0; i < profiles.size(); ++i) {
    if (unicode::equalFold(profiles[i].Name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace vrel::engine
