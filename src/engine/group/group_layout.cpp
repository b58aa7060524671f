#include "engine/group/group_layout.h"

#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "base/utf8_path.h"
#include "desktopgrid/grid_json.h"
#include "engine/engine.h"

namespace vrel::engine {

Result<std::string> encodeGroupLayout(const desktopgrid::Layout& layout) { return json::encode(layout); }

Result<desktopgrid::Layout> decodeGroupLayout(std::string_view text) {
  return json::decode<desktopgrid::Layout>(text, kGroupLayoutMode);
}

desktopgrid::Layout groupLayoutFromFile(const Result<std::string>& content, std::string_view localID) {
  if (!content) return {};
  auto layout = decodeGroupLayout(*content);
  if (!layout || !desktopgrid::ValidateGeometry(*layout, localID)) return {};
  return std::move(*layout);
}

std::string groupLayoutPath(const std::string& dataDirectory) {
  return pathText(utf8Path(dataDirectory) / kGroupFileName);
}

desktopgrid::Layout readGroupLayoutFile(const std::string& dataDirectory, std::string_view localID) {
  return groupLayoutFromFile(readFileBounded(groupLayoutPath(dataDirectory), kMaxGroupFileBytes), localID);
}

Result<void> writeGroupLayoutFile(const std::string& dataDirectory, const desktopgrid::Layout& layout) {
  return replaceFile(groupLayoutPath(dataDirectory), TRY(encodeGroupLayout(layout)));
}

std::string Engine::groupFilePath() const { return groupLayoutPath(config_.DataDirectory); }

desktopgrid::Layout Engine::groupLayout() {
  std::lock_guard lock(group_.mu);
  if (!group_.loaded) {
    group_.loaded = true;
    desktopgrid::Layout stored = readGroupLayoutFile(config_.DataDirectory, identity_->ID);
    if (!stored.empty()) group_.layout = std::move(stored);
  }
  return group_.layout;
}

Result<void> Engine::saveGroup(desktopgrid::Layout layout) {
  auto saved = writeGroup(std::move(layout));
  emitSnapshot();
  return saved;
}

Result<void> Engine::writeGroup(desktopgrid::Layout layout) {
  TRY(desktopgrid::ValidateGeometry(layout, identity_->ID));
  for (desktopgrid::Screen& s : layout) {
    if (s.ID == identity_->ID) {
      s.Name = identity_->Name;
      continue;
    }
    const auto pair = store_->Pair(s.ID);
    if (!pair) return Error(std::string(kErrMemberNotPaired));
    s.Name = pair->Name;
  }
  stopSession(kReasonGroupLayoutSaved);
  TRY(writeGroupLayoutFile(config_.DataDirectory, layout));
  std::lock_guard lock(group_.mu);
  group_.layout = std::move(layout);
  group_.loaded = true;
  return ok();
}

Result<void> Engine::forgetGroupLayout() {
  if (auto removed = removeFile(groupFilePath()); !removed && !removed.error().is(kNotExist)) return removed;
  std::lock_guard lock(group_.mu);
  group_.layout.clear();
  group_.loaded = true;
  return ok();
}

Result<void> Engine::groupClearCommand(const Command&) {
  stopSession(kReasonGroupCleared);
  TRY(forgetGroupLayout());
  emitSnapshot();
  return ok();
}

Fields Engine::groupView() {
  (void)groupLayout();  // loads the file on first use
  std::lock_guard lock(group_.mu);
  const desktopgrid::Layout& shown = group_.remoteLayout.empty() ? group_.layout : group_.remoteLayout;
  json::Value layout;  // null while neither layout holds a screen
  if (!shown.empty()) {
    // Both layouts passed validation, so their numbers are finite and encode.
    if (auto encoded = ev::of(shown)) layout = std::move(*encoded);
  }
  return Fields{
      {"controller", ev::text(group_.remoteController)},
      {"layout", std::move(layout)},
      {"running", ev::flag(group_.running)},
      {"focus", ev::text(group_.focus)},
  };
}

command::Response Engine::handleGroupRemote(std::string_view peer, const command::Request& request) {
  auto refuse = [](std::string_view reason) { return command::Response{.Accepted = false, .Reason = std::string(reason)}; };
  auto layout = decodeGroupLayout(request.Data);
  const bool valid = layout && desktopgrid::Validate(*layout, peer);
  uint64_t sessionID = 0;
  {
    // Checked with the view set under the group lock, so the end of the session, which forgets
    // the view under that lock, cannot come between the check and the view.
    std::lock_guard groupLock(group_.mu);
    {
      std::lock_guard sessionLock(sessionMu_);
      if (!session_ || session_->role != kRoleTarget || session_->peerID != peer || session_->context.done()) {
        return refuse(kRefuseNoGroupSession);
      }
      sessionID = session_->id;
    }
    if (!valid) return refuse(kRefuseInvalidLayout);
    if (std::ranges::find(*layout, identity_->ID, &desktopgrid::Screen::ID) == layout->end()) {
      return refuse(kRefuseNotInGroup);
    }
    group_.remoteLayout = *layout;
    group_.remoteController = std::string(peer);
    group_.remoteSession = sessionID;
  }
  emitSnapshot();
  if (auto shown = ev::of(*layout)) {
    emit(Event{{"event", ev::text("group_view")}, {"layout", std::move(*shown)}, {"controller", ev::text(peer)}});
  }
  return command::Response{.Accepted = true};
}

bool Engine::remoteGroupShown() {
  std::lock_guard lock(group_.mu);
  return !group_.remoteController.empty();
}

void Engine::forgetRemoteGroup(uint64_t session) {
  std::lock_guard lock(group_.mu);
  if (group_.remoteSession != session) return;
  group_.remoteLayout.clear();
  group_.remoteController.clear();
  group_.remoteSession = 0;
}

}  // namespace vrel::engine
