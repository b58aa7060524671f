// Which paired computers belong to the own group layout: the first layout made from the
// one-to-one screen arrangement, a member added beside the rightmost screen or taken out,
// and the members that go when their pairs go. Pure functions over values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktopgrid/grid.h"
#include "store/configuration.h"

namespace vrel::engine {

inline constexpr std::string_view kErrEditFromController = "modifiez la disposition depuis l’ordinateur qui fournit le clavier";
inline constexpr std::string_view kErrLocalStays = "l’ordinateur local reste dans la disposition";
inline constexpr std::string_view kErrSelectPaired = "sélectionnez un ordinateur appairé";

// The stored name of a paired computer; nothing when `id` is not paired.
using PairNameLookup = std::function<std::optional<std::string>(std::string_view id)>;

struct LocalComputer {
  std::string id;
  std::string name;
};

// The local screen at the origin, "screen_local_scale" wide and high.
desktopgrid::Screen localGroupScreen(const LocalComputer& local, const store::Configuration& config);

// The screen of `id` placed against `local` at "preferred_edge", "screen_remote_scale" wide and
// high, starting where the one-to-one arrangement puts the other screen along that edge.
desktopgrid::Screen screenAtPreferredEdge(const desktopgrid::Screen& local, std::string id, std::string name,
                                          const store::Configuration& config);

// The layout with `id` appended right of the rightmost screen (the first one on a tie), at its
// height and one grid unit large.
desktopgrid::Layout withMemberOnTheRight(desktopgrid::Layout layout, std::string id, std::string name);

// What adding (`add`) or removing the paired computer `id` makes of `current`, a first layout
// being built from `config` when `current` is empty; nothing when there is nothing to save.
// `id` must be paired and not the local computer.
std::optional<desktopgrid::Layout> changedMembers(desktopgrid::Layout current, const LocalComputer& local,
                                                  const store::Configuration& config,
                                                  const PairNameLookup& pairName, std::string_view id, bool add);

// The screens that are the local computer's or still paired, in order; nothing when every
// screen stays.
std::optional<desktopgrid::Layout> withoutUnpaired(const desktopgrid::Layout& layout, std::string_view localID,
                                                   const PairNameLookup& pairName);

}  // namespace vrel::engine
