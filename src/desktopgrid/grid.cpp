#include "desktopgrid/grid.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vrel::desktopgrid {
namespace {

constexpr double kTolerance = 1e-6;
constexpr size_t kMaxScreens = 32;
constexpr size_t kIDLength = 32;
constexpr size_t kMaxNameBytes = 128;
constexpr double kMaxOffset = 64;
constexpr double kMinSize = 0.25;
constexpr double kMaxSize = 8;

bool close(double a, double b) { return std::abs(a - b) < kTolerance; }

bool overlap(double a, double b, double c, double d) { return std::min(b, d) - std::max(a, c) > kTolerance; }

bool overlapsX(const Screen& a, const Screen& b) { return overlap(a.X, a.X + a.W(), b.X, b.X + b.W()); }
bool overlapsY(const Screen& a, const Screen& b) { return overlap(a.Y, a.Y + a.H(), b.Y, b.Y + b.H()); }

// Sharing a side of non-zero length; meeting at a corner is not enough.
bool adjacent(const Screen& a, const Screen& b) {
  if ((close(a.X + a.W(), b.X) || close(b.X + b.W(), a.X)) && overlapsY(a, b)) return true;
  return (close(a.Y + a.H(), b.Y) || close(b.Y + b.H(), a.Y)) && overlapsX(a, b);
}

// Whether b lies against `edge` of a; unknown edges touch nothing.
bool touches(const Screen& a, const Screen& b, std::string_view edge) {
  if (edge == kLeft) return close(a.X, b.X + b.W());
  if (edge == kRight) return close(a.X + a.W(), b.X);
  if (edge == kTop) return close(a.Y, b.Y + b.H());
  if (edge == kBottom) return close(a.Y + a.H(), b.Y);
  return false;
}

bool isKnownEdge(std::string_view edge) {
  return edge == kLeft || edge == kRight || edge == kTop || edge == kBottom;
}

bool isVertical(std::string_view edge) { return edge == kLeft || edge == kRight; }

// NaN and values below 0 become 0; values above 1 become 1.
double clampUnit(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

bool isLowerHex(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const Screen* find(const Layout& layout, std::string_view id) {
  auto it = std::find_if(layout.begin(), layout.end(), [&](const Screen& s) { return s.ID == id; });
  return it == layout.end() ? nullptr : &*it;
}

Result<void> validateScreen(const Screen& s) {
  if (s.ID.size() != kIDLength || s.Name.size() > kMaxNameBytes) return Error(std::string(kErrComputer));
  if (!std::isfinite(s.X) || !std::isfinite(s.Y) || !std::isfinite(s.W()) || !std::isfinite(s.H()))
    return Error(std::string(kErrDimension));
  if (std::abs(s.X) > kMaxOffset || std::abs(s.Y) > kMaxOffset || s.W() < kMinSize || s.W() > kMaxSize ||
      s.H() < kMinSize || s.H() > kMaxSize)
    return Error(std::string(kErrPlacement));
  if (!isLowerHex(s.ID)) return Error(std::string(kErrIdentity));
  return ok();
}

}  // namespace

Result<void> ValidateGeometry(const Layout& layout, std::string_view local) {
  if (layout.empty() || layout.size() > kMaxScreens) return Error(std::string(kErrScreenCount));
  std::set<std::string_view> seen;
  for (size_t i = 0; i < layout.size(); ++i) {
    const Screen& s = layout[i];
    TRY(validateScreen(s));
    if (!seen.insert(s.ID).second) return Error(std::string(kErrDuplicate));
    for (size_t j = 0; j < i; ++j) {
      if (overlapsX(s, layout[j]) && overlapsY(s, layout[j])) return Error(std::string(kErrOverlap));
    }
  }
  if (find(layout, local) == nullptr) return Error(std::string(kErrLocalMissing));
  return ok();
}

Result<void> Validate(const Layout& layout, std::string_view local) {
  if (layout.size() < 2) return Error(std::string(kErrTooFew));
  TRY(ValidateGeometry(layout, local));
  std::vector<bool> reached(layout.size());
  for (size_t i = 0; i < layout.size(); ++i) reached[i] = layout[i].ID == local;
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < layout.size(); ++i) {
      if (reached[i]) continue;
      for (size_t j = 0; j < layout.size(); ++j) {
        if (reached[j] && adjacent(layout[i], layout[j])) {
          reached[i] = grew = true;
          break;
        }
      }
    }
  }
  if (std::find(reached.begin(), reached.end(), false) != reached.end()) return Error(std::string(kErrUnreachable));
  return ok();
}

std::optional<RouteEntry> Route(const Layout& layout, std::string_view id, std::string_view edge, double p) {
  const Screen* a = find(layout, id);
  if (a == nullptr || !std::isfinite(p) || !isKnownEdge(edge)) return std::nullopt;
  p = clampUnit(p);
  const bool vertical = isVertical(edge);
  const double e = vertical ? a->Y + a->H() * p : a->X + a->W() * p;
  const Screen* endPoint = nullptr;
  for (const Screen& b : layout) {
    if (b.ID == id || !touches(*a, b, edge) || !adjacent(*a, b)) continue;
    const double lo = vertical ? b.Y : b.X;
    const double hi = vertical ? b.Y + b.H() : b.X + b.W();
    if (lo - kTolerance <= e && e < hi - kTolerance) return RouteEntry{b, clampUnit((e - lo) / (hi - lo))};
    // The far end of a span belongs to the next screen when there is one.
    if (close(e, hi)) endPoint = &b;
  }
  if (endPoint != nullptr) return RouteEntry{*endPoint, 1};
  return std::nullopt;
}

std::vector<EdgeSegment> Segments(const Layout& layout, std::string_view id) {
  std::vector<EdgeSegment> segments;
  const Screen* a = id.empty() ? nullptr : find(layout, id);
  if (a == nullptr) return segments;
  for (const Screen& b : layout) {
    if (&b == a || !adjacent(*a, b)) continue;
    for (std::string_view edge : {kLeft, kRight, kTop, kBottom}) {
      if (!touches(*a, b, edge)) continue;
      const bool vertical = isVertical(edge);
      const double lo = vertical ? std::max(a->Y, b.Y) : std::max(a->X, b.X);
      const double hi = vertical ? std::min(a->Y + a->H(), b.Y + b.H()) : std::min(a->X + a->W(), b.X + b.W());
      const double origin = vertical ? a->Y : a->X;
      const double length = vertical ? a->H() : a->W();
      if (lo < hi) segments.push_back({b.ID, std::string(edge), (lo - origin) / length, (hi - origin) / length});
    }
  }
  return segments;
}

}  // namespace vrel::desktopgrid
