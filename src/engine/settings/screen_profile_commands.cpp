#include "base/format.h"
#include "engine/settings/screen_profiles.h"
#include "engine/settings/settings.h"
#include "unicode/unicode.h"

namespace vrel::engine {
namespace {

Result<void> saveProfile(SettingsHost& host, const Command& c, std::vector<ScreenProfile>& profiles,
                         std::string name) {
  if (host.remoteGroupShown()) return Error(std::string(kErrProfileFromController));
  const store::Configuration settings = host.configuration();
  ScreenProfile profile{
      .Name = std::move(name),
      .PeerID = c.PeerID,
      .Controller = c.Controller,
      .Edge = settings.PreferredEdge,
      .Offset = settings.ScreenOffset,
      .LocalScale = settings.ScreenLocalScale,
      .RemoteScale = settings.ScreenRemoteScale,
      .Group = host.groupLayout(),
  };
  TRY(profile.valid(host.localID()));
  if (!profile.isGroup() && !host.paired(profile.PeerID)) return Error(std::string(kErrProfileNotPaired));

  if (auto existing = findScreenProfile(profiles, profile.Name)) {
    profiles[*existing] = std::move(profile);
  } else if (profiles.size() >= kMaxScreenProfiles) {
    return Error(std::string(kErrTooManyProfiles));
  } else {
    profiles.push_back(std::move(profile));
  }
  TRY(writeScreenProfiles(host.dataDirectory(), profiles));
  host.emitSnapshot();
  return ok();
}

// Sets the group layout as `layout` has it: saved when there is one, cleared otherwise.
Result<void> setGroupLayout(SettingsHost& host, const desktopgrid::Layout& layout) {
  return layout.empty() ? host.clearProfileGroup() : host.saveGroup(layout);
}

Result<void> applyProfile(SettingsHost& host, const ScreenProfile& profile) {
  TRY(profile.valid(host.localID()));
  std::vector<std::string> computers;
  if (profile.isGroup()) {
    for (const desktopgrid::Screen& screen : profile.Group) {
      if (screen.ID != host.localID()) computers.push_back(screen.ID);
    }
  } else {
    computers.push_back(profile.PeerID);
  }
  for (const std::string& id : computers) {
    if (!host.paired(id)) return Error(std::string(kErrProfileUnpaired));
  }

  const bool wasSharing = host.sharingRunning();
  {
    // Held while the settings change, so no other writer of the settings comes in between;
    // let go before sharing starts again, as that stores the sharing plan under it.
    auto configurationLock = host.lockConfiguration();
    const store::Configuration previous = host.configuration();
    const desktopgrid::Layout previousGroup = host.groupLayout();

    store::Configuration next = previous;
    next.PreferredEdge = profile.Edge;
    next.ScreenOffset = profile.Offset;
    next.ScreenLocalScale = profile.LocalScale;
    next.ScreenRemoteScale = profile.RemoteScale;
    next.LastSharing = store::SharingPlan{
        .Mode = profile.isGroup() ? "group" : profile.Controller,
        .PeerID = profile.PeerID,
        .Edge = profile.Edge,
    };

    TRY(setGroupLayout(host, profile.Group));
    if (auto stored = host.setConfiguration(next); !stored) {
      (void)setGroupLayout(host, previousGroup);
      return stored.error();
    }
    host.emitSnapshot();
    host.emit(Event{{"event", ev::text("screen_profile_applied")},
                    {"name", ev::text(profile.Name)},
                    {"peer_id", ev::text(profile.PeerID)},
                    {"controller", ev::text(profile.Controller)}});
  }
  if (!wasSharing) return ok();

  Command restart;
  if (profile.isGroup()) {
    restart.Command = "group_start";
  } else {
    restart.Command = "start";
    restart.PeerID = profile.PeerID;
    restart.Controller = profile.Controller;
    restart.Edge = profile.Edge;
  }
  return host.handle(restart);
}

}  // namespace

Result<void> runScreenProfileCommand(SettingsHost& host, const Command& c) {
  if (c.Command != "screen_profile_save" && c.Command != "screen_profile_apply" &&
      c.Command != "screen_profile_delete") {
    return Error("unsupported UI command " + quote(c.Command));
  }
  std::vector<ScreenProfile> profiles = TRY(readScreenProfiles(host.dataDirectory()));
  std::string name(unicode::trimSpace(c.ProfileName));
  const std::optional<size_t> found = findScreenProfile(profiles, name);

  if (c.Command == "screen_profile_save") return saveProfile(host, c, profiles, std::move(name));
  if (!found) return Error(std::string(kErrProfileNotFound));
  if (c.Command == "screen_profile_apply") return applyProfile(host, profiles[*found]);
  profiles.erase(profiles.begin() + static_cast<ptrdiff_t>(*found));
  TRY(writeScreenProfiles(host.dataDirectory(), profiles));
  host.emitSnapshot();
  return ok();
}

}  // namespace vrel::engine
