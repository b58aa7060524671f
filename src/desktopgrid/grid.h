// Screens of several computers laid out on one grid: validation, routing across edges
// and the edge parts shared with neighbours. Pure functions over values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::desktopgrid {

// Texts shown to the user as they read when a layout is refused.
inline constexpr std::string_view kErrScreenCount = "la disposition doit contenir entre 1 et 32 ordinateurs";
inline constexpr std::string_view kErrComputer = "ordinateur invalide";
inline constexpr std::string_view kErrDimension = "dimension invalide";
inline constexpr std::string_view kErrPlacement = "position ou taille de bureau invalide";
inline constexpr std::string_view kErrIdentity = "identité invalide";
inline constexpr std::string_view kErrDuplicate = "ordinateur présent plusieurs fois";
inline constexpr std::string_view kErrOverlap = "les bureaux ne doivent pas se chevaucher";
inline constexpr std::string_view kErrLocalMissing = "l’ordinateur local doit figurer dans la disposition";
inline constexpr std::string_view kErrTooFew =
    "ajoutez un autre ordinateur à la disposition avant de démarrer le partage";
inline constexpr std::string_view kErrUnreachable =
    "rapprochez les bureaux : chaque ordinateur doit toucher un voisin";

inline constexpr std::string_view kLeft = "left";
inline constexpr std::string_view kRight = "right";
inline constexpr std::string_view kTop = "top";
inline constexpr std::string_view kBottom = "bottom";

// One computer's screen, in grid units; it covers [X, X + W()) by [Y, Y + H()).
struct Screen {
  std::string ID;  // the computer's device id
  std::string Name;
  double X = 0;
  double Y = 0;
  double Width = 0;  // 0 means one grid unit
  double Height = 0;

  double W() const { return Width == 0 ? 1 : Width; }
  double H() const { return Height == 0 ? 1 : Height; }
  bool operator==(const Screen&) const = default;
};

// The order of the screens decides the tie-breaks of Route.
using Layout = std::vector<Screen>;

// A part of one screen's edge shared with a neighbour, as fractions of that edge.
struct EdgeSegment {
  std::string PeerID;
  std::string Edge;
  double Minimum = 0;
  double Maximum = 0;
  bool operator==(const EdgeSegment&) const = default;
};

// The layout is well formed and holds the screen `local`.
Result<void> ValidateGeometry(const Layout& layout, std::string_view local);
// ValidateGeometry, at least two screens, and every screen reachable from `local`
// through touching neighbours.
Result<void> Validate(const Layout& layout, std::string_view local);

// Where a pointer leaving screen `id` through `edge` at fraction `p` arrives: the screen
// entered and the fraction along its opposite edge.
struct RouteEntry {
  Screen screen;
  double fraction = 0;
};
std::optional<RouteEntry> Route(const Layout& layout, std::string_view id, std::string_view edge, double p);

// The edge parts of screen `id` shared with its neighbours, by neighbour in layout order,
// then by edge (left, right, top, bottom).
std::vector<EdgeSegment> Segments(const Layout& layout, std::string_view id);

}  // namespace vrel::desktopgrid
