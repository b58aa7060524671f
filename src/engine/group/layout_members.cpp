#include "engine/group/layout_members.h"

#include <algorithm>

#include "engine/engine.h"

namespace vrel::engine {

using desktopgrid::Layout;
using desktopgrid::Screen;

namespace {

PairNameLookup pairNamesOf(const store::Store& store) {
  return [&store](std::string_view id) -> std::optional<std::string> {
    auto pair = store.Pair(id);
    if (!pair) return std::nullopt;
    return std::move(pair->Name);
  };
}

}  // namespace

Screen localGroupScreen(const LocalComputer& local, const store::Configuration& config) {
  return Screen{.ID = local.id,
                .Name = local.name,
                .X = 0,
                .Y = 0,
                .Width = config.ScreenLocalScale,
                .Height = config.ScreenLocalScale};
}

Screen screenAtPreferredEdge(const Screen& local, std::string id, std::string name, const store::Configuration& config) {
  Screen s{.ID = std::move(id),
           .Name = std::move(name),
           .X = 0,
           .Y = 0,
           .Width = config.ScreenRemoteScale,
           .Height = config.ScreenRemoteScale};
  const double start = (config.ScreenOffset + 0.5) * config.ScreenLocalScale - 0.5 * config.ScreenRemoteScale;
  const std::string& edge = config.PreferredEdge;
  if (edge == desktopgrid::kTop) {
    s.X = start;
    s.Y = -s.H();
  } else if (edge == desktopgrid::kLeft) {
    s.X = -s.W();
    s.Y = start;
  } else if (edge == desktopgrid::kBottom) {
    s.X = start;
    s.Y = local.H();
  } else {
    s.X = local.W();
    s.Y = start;
  }
  return s;
}

Layout withMemberOnTheRight(Layout layout, std::string id, std::string name) {
  Screen added{.ID = std::move(id), .Name = std::move(name)};
  const Screen* rightmost = nullptr;
  for (const Screen& s : layout) {
    if (rightmost == nullptr || s.X + s.W() > rightmost->X + rightmost->W()) rightmost = &s;
  }
  if (rightmost != nullptr) {
    added.X = rightmost->X + rightmost->W();
    added.Y = rightmost->Y;
  }
  layout.push_back(std::move(added));
  return layout;
}

std::optional<Layout> changedMembers(Layout current, const LocalComputer& local, const store::Configuration& config,
                                     const PairNameLookup& pairName, std::string_view id, bool add) {
  if (current.empty()) {
    // The member the one-to-one plan shares with, while that plan is remembered and still paired.
    std::string base(id);
    const auto& plan = config.LastSharing;
    if (plan && plan->Mode != "group" && pairName(plan->PeerID)) base = plan->PeerID;

    current.push_back(localGroupScreen(local, config));
    if (add || id != base) {
      current.push_back(screenAtPreferredEdge(current.front(), base, pairName(base).value_or(""), config));
    }
    if (!add || id == base) return current;
  }

  auto member = std::ranges::find(current, id, &Screen::ID);
  if (member != current.end()) {
    if (add) return std::nullopt;
    current.erase(member);
    return current;
  }
  if (!add) return std::nullopt;
  return withMemberOnTheRight(std::move(current), std::string(id), pairName(id).value_or(""));
}

std::optional<Layout> withoutUnpaired(const Layout& layout, std::string_view localID, const PairNameLookup& pairName) {
  Layout kept;
  for (const Screen& s : layout) {
    if (s.ID == localID || pairName(s.ID)) kept.push_back(s);
  }
  if (kept.size() == layout.size()) return std::nullopt;
  return kept;
}

Result<void> Engine::changeLayoutMember(std::string_view id, bool add) {
  if (remoteGroupShown()) return Error(std::string(kErrEditFromController));
  if (id == identity_->ID) return Error(std::string(kErrLocalStays));
  if (id.empty() || !store_->Pair(id)) return Error(std::string(kErrSelectPaired));
  auto changed = changedMembers(groupLayout(), LocalComputer{identity_->ID, identity_->Name},
                                store_->Configuration(), pairNamesOf(*store_), id, add);
  if (!changed) return ok();
  return saveLayoutMembers(std::move(*changed));
}

Result<void> Engine::saveLayoutMembers(Layout layout) {
  const bool group = layout.size() >= 2;
  TRY(saveGroup(std::move(layout)));
  Result<void> stored = ok();
  {
    std::lock_guard lock(configurationMu_);
    store::Configuration config = store_->Configuration();
    // The remembered plan follows the layout: a group while there is one, none without.
    if (!group) {
      config.LastSharing.reset();
    } else if (config.LastSharing) {
      config.LastSharing = store::SharingPlan{.Mode = "group", .PeerID = "", .Edge = ""};
    }
    stored = store_->SetConfiguration(std::move(config));
  }
  emitSnapshot();
  return stored;
}

Result<void> Engine::dropUnpairedMembers() {
  auto kept = withoutUnpaired(groupLayout(), identity_->ID, pairNamesOf(*store_));
  if (!kept) return ok();
  return saveLayoutMembers(std::move(*kept));
}

Result<void> Engine::groupConfigCommand(const Command& command) {
  if (remoteGroupShown()) return Error(std::string(kErrEditFromController));
  return saveLayoutMembers(command.GroupLayout.value_or(Layout{}));
}

Result<void> Engine::layoutToggleCommand(const Command& command) {
  const Layout layout = groupLayout();
  const bool member = std::ranges::find(layout, command.PeerID, &Screen::ID) != layout.end();
  return changeLayoutMember(command.PeerID, !member);
}

}  // namespace vrel::engine
