#include "ui/layout/devices_geometry.h"

#include <algorithm>

namespace vrel::ui {

DevicesGeometry devicesPageGeometry(int32_t W, int32_t H, std::span<const int> counts) {
  const int p = counts.empty() ? 1 : counts[0];
  const int n = counts.size() > 1 ? counts[1] : 0;
  const bool e = counts.size() > 2 && counts[2] > 0;

  const bool compact = H < 600;
  const int m = W < 900 || compact ? 14 : 22;
  const int inner = W - 2 * m;
  const int r = H < 500 ? 20 : compact ? 22 : 28;
  const int b = H < 500 ? 22 : compact ? 24 : 28;
  const int t = compact ? 112 : 150;

  DevicesGeometry g;
  g.PageY = compact ? 112 : 126;
  g.Bottom = H - 52;
  g.RowHeight = r;
  int maxRows = std::clamp((H - 540) / 60, 1, 5);
  if (n > 0) maxRows = std::max(maxRows / 2, 1);
  const int pr = std::min(std::max(p, 1), maxRows);
  const int nr = std::min(n, maxRows);

  g.Start = {m, t, 184, b + 4};
  g.Stop = {m + 194, t, 174, b + 4};
  g.Release = {m + 378, t, 162, b + 4};
  g.AutoShare = {m, t + b + 8, inner, 22};
  g.BodyY = compact ? t + b + 32 : t + b + 56;
  g.Search = {m, g.BodyY, inner, b};
  g.PeerList = {m, g.BodyY + b + 4, inner, pr * r + 4};
  const int toggleY = g.BodyY + b + pr * r + 12;
  g.NearbyToggle = {m, toggleY, inner - 260, b};
  g.Pair = {W - m - 252, toggleY, 122, b};
  g.Refresh = {W - m - 122, toggleY, 122, b};
  const int l0 = g.BodyY + 2 * b + pr * r + 16;
  int l = l0;
  if (n > 0) {
    g.NearbyList = {m, l0, inner, nr * r + 4};
    l = l0 + nr * r + 8;
  }
  g.Group = {m, l, inner, b};
  int k = l + b + 8;
  if (e) {
    g.Direction = {m, l + b + 8, inner, b};
    g.Profiles = {m, l + 2 * b + 12, inner, b};
    g.AllowRemote = {m, l + 3 * b + 16, inner, 22};
    k = l + 3 * b + 42;
  }
  g.Canvas = {m, k, inner, std::max(H - k - 52, 1)};
  return g;
}

}  // namespace vrel::ui
