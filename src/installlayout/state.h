// The install state: `current.json` in the payload folder names the installed version and
// its versioned user interface and node. Only the update client writes it, as the last
// file of an installation; the launcher and the update client read it.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vrel::installlayout {

inline constexpr char kErrInvalidVersion[] = "invalid version for install state";
inline constexpr char kErrPathsMismatch[] = "install state paths do not match version";
inline constexpr char kCommitState[] = "commit install state";
// The file WriteAtomic fills before it renames it over the install state.
inline constexpr char kStagedStateFile[] = "current.json.update";

struct State {
  std::string version{};
  std::string ui{};    // VersionedUI(version)
  std::string node{};  // VersionedNode(version)

  friend bool operator==(const State&, const State&) = default;
};

void encodeJson(json::Writer& w, const State& s);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, State& s);

// True when `version`, as given, reads ^[0-9A-Za-z][0-9A-Za-z._+-]{0,63}$, so that the
// names derived from it are bare file names.
bool isInstallVersion(std::string_view version);

// The state of the version with surrounding white space removed, or "invalid version for
// install state".
Result<State> NewState(std::string_view version);

// NewState's error for the state's version, or "install state paths do not match version"
// when ui or node is not the name derived from it.
Result<void> Validate(const State& state);

// `current.json` of the payload folder, read leniently (unknown keys ignored) and validated;
// returned as stored. A read error comes back unchanged (a missing file is kNotExist).
Result<State> Load(const std::string& payloadFolder);

// The file form: members in the order version, ui, node, two-space indent, a blank after
// each colon and a final line feed.
std::string stateFileText(const State& state);

// Validates the state and replaces `current.json` of the payload folder with it through a
// flushed "current.json.update". A state that does not validate gives Validate's error; a
// failed write or rename reads "commit install state: <cause>". On every failure the
// previous `current.json` stays and no "current.json.update" is left.
Result<void> WriteAtomic(const std::string& payloadFolder, const State& state);

}  // namespace vrel::installlayout
