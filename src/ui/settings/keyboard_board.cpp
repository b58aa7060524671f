#include "ui/settings/keyboard_board.h"

#include <algorithm>
#include <array>

#include "base/utf16.h"
#include "ui/feature/feature_paint.h"
#include "ui/keyboard/compact_labels.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_viewport.h"
#include "ui/style/painting.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {
namespace {

constexpr KeySize kRow0[] = {{41}, {58}, {59}, {60}, {61}, {62}, {63}, {64}, {65}, {66}, {67}, {68}, {69}, {76}};
constexpr KeySize kRow1[] = {{53}, {30}, {31}, {32}, {33}, {34}, {35}, {36}, {37}, {38}, {39}, {45}, {46}, {42, 1.6}};
constexpr KeySize kRow2[] = {{43, 1.4}, {20}, {26}, {8},  {21}, {23}, {28},
                             {24},      {12}, {18}, {19}, {47}, {48}, {49, 1.2}};
constexpr KeySize kRow3[] = {{57, 1.6}, {4}, {22}, {7}, {9}, {10}, {11}, {13}, {14}, {15}, {51}, {52}, {40, 2}};
constexpr KeySize kRow4[] = {{225, 1.2}, {100}, {29}, {27}, {6}, {25}, {5}, {17}, {16}, {54}, {55}, {56}, {229, 2.4}};
constexpr KeySize kRow5[] = {{224, 1.2}, {227, 1.2}, {226, 1.2}, {44, 4.5}, {230, 1.2}, {231, 1.2},
                             {228, 1.2}, {80},       {81},       {82},      {79}};
constexpr KeySize kRow6[] = {{104}, {105}, {106}, {107}, {108}, {109}, {110}, {111}, {112},
                             {113}, {114}, {115}, {73},  {74},  {77},  {75},  {78}};
constexpr KeySize kRow7[] = {{83}, {84}, {85}, {86}, {87}, {88}, {89}, {90}, {91}, {92},
                             {93}, {94}, {95}, {96}, {97}, {98}, {99}, {70}, {71}, {72}};
constexpr std::span<const KeySize> kRows[] = {kRow0, kRow1, kRow2, kRow3, kRow4, kRow5, kRow6, kRow7};
// How many keys of each row the main block draws: Delete, the arrows and the navigation keys
// of rows 0, 5 and 6 sit in the cluster instead; row 7 is the keypad's.
constexpr size_t kMainBlockKeys[] = {13, 14, 14, 13, 13, 7, 12};

struct PlacedKey {
  uint16_t usage;
  double column, row, width = 1, height = 1;
};
constexpr PlacedKey kCluster[] = {{70, 0, 0}, {71, 1, 0}, {72, 2, 0}, {73, 0, 1}, {74, 1, 1}, {75, 2, 1}, {76, 0, 2},
                                  {77, 1, 2}, {78, 2, 2}, {82, 1, 4}, {80, 0, 5}, {81, 1, 5}, {79, 2, 5}};
constexpr PlacedKey kKeypad[] = {{83, 0, 1}, {84, 1, 1}, {85, 2, 1}, {86, 3, 1}, {95, 0, 2},       {96, 1, 2},
                                 {97, 2, 2}, {87, 3, 2, 1, 2}, {92, 0, 3}, {93, 1, 3}, {94, 2, 3}, {89, 0, 4},
                                 {90, 1, 4}, {91, 2, 4}, {88, 3, 4, 1, 2}, {98, 0, 5, 2, 1}, {99, 2, 5}};

constexpr win::COLORREF kSelectedText = win::RGB(16, 18, 16);
constexpr win::COLORREF kPreviewFrame = win::RGB(245, 65, 65);

int pixels(int value, win::UINT dpi) { return (value * static_cast<int>(dpi) + 48) / 96; }

win::UINT contentDPI(const SettingsWindow& s) { return s.contentDPI == 0 ? 96 : s.contentDPI; }

// Per keyboard: the physical key of each logical one, and the lowest logical key of each
// physical one (0 for none). Entries outside 0..231 index nothing.
struct Lookup {
  std::array<uint16_t, 232> physical{};
  std::array<uint16_t, 232> inverse{};
};

Lookup lookupOf(const SettingsDevice& device) {
  Lookup l;
  l.physical = device.Profile.ResolvedMapping(device.Platform);
  for (uint16_t logical = 4; logical <= 231; ++logical) {
    const uint16_t physical = l.physical[logical];
    if (physical < l.inverse.size() && l.inverse[physical] == 0) l.inverse[physical] = logical;
  }
  return l;
}

std::string capLabel(const SettingsDevice& device, const Lookup& lookup, uint16_t usage, int layer) {
  const uint16_t logical = usage < lookup.inverse.size() ? lookup.inverse[usage] : 0;
  if (auto binding = device.Profile.Bindings.find(logical); logical != 0 && binding != device.Profile.Bindings.end()) {
    if (const std::string& text = bindingLayerText(binding->second, layer); !text.empty()) return text;
  }
  return compactKeyboardLabel(device.Platform, usage, keyboardLabel(device.Profile, usage, layer));
}

bool previewed(const SettingsWindow& s, const Lookup& lookup, uint16_t usage) {
  if (s.preview != 0 && s.preview < lookup.physical.size() && lookup.physical[s.preview] == usage) return true;
  for (size_t i = 0; i < s.modifierPreview.size(); ++i) {
    if (s.modifierPreview[i] && lookup.physical[224 + i] == usage) return true;
  }
  return false;
}

void drawKey(App& app, const SettingsWindow& s, win::HDC dc, const SettingsKey& key, const SettingsDevice& device,
             const Lookup& lookup, win::HBRUSH green, CapFonts& fonts) {
  auto& gdi = app.desktop.gdi();
  const uint16_t selected = s.logical < lookup.physical.size() ? lookup.physical[s.logical] : 0;
  const bool isSelected = key.usage == selected && s.selectedID == key.device;
  drawRoundedSurface(gdi, dc, key.bounds, isSelected ? green : app.brand->brandLogBrush, 5);
  if (previewed(s, lookup, key.usage)) {
    const win::HBRUSH red = gdi.createSolidBrush(kPreviewFrame).value_or(win::HBRUSH{});
    for (int inset = 0; inset < 3; ++inset) {
      const win::RECT frame{key.bounds.left + inset, key.bounds.top + inset, key.bounds.right - inset,
                            key.bounds.bottom - inset};
      gdi.frameRect(dc, frame, red);
    }
    if (red != win::HBRUSH{}) gdi.deleteObject(red);
  }
  gdi.setTextColor(dc, isSelected ? kSelectedText : brandTextColor);
  const std::u16string label = utf16::fromUtf8(capLabel(device, lookup, key.usage, s.layer));
  (void)fitCapLabel(gdi, dc, fonts, label, key.bounds);
  // What the smallest face still cannot fit ends in an ellipsis rather than cut at both ends.
  drawTextCentered(gdi, dc, label, {key.bounds.left + 1, key.bounds.top, key.bounds.right - 1, key.bounds.bottom},
                   win::DT_END_ELLIPSIS);
}

void drawDeviceTitles(App& app, const SettingsWindow& s, win::HDC dc) {
  const int count = std::min(static_cast<int>(s.order.size()) - s.page, boardCapacity(s));
  if (count < 1) return;
  auto& gdi = app.desktop.gdi();
  const int column = (s.width - (count - 1) * 18 - 48) / count;
  const win::UINT dpi = contentDPI(s);
  for (int i = 0; i < count; ++i) {
    const std::string& id = s.order[static_cast<size_t>(s.page + i)];
    auto device = s.devices.find(id);
    if (device == s.devices.end()) continue;
    std::string title = device->second.Name;
    if (id == app.localID) title += " · ici";
    if (s.changed.contains(id)) title += " · modifié";
    const int left = 24 + i * (column + 18) - s.scrollX, top = s.boardTop - s.scrollY;
    const win::RECT rect{pixels(left, dpi), pixels(top, dpi), pixels(left + column, dpi), pixels(top + 26, dpi)};
    featureDrawText(gdi, dc, title, rect, brandGreenColor);
  }
}

// The first key under a point of the window, none in the footer strip.
const SettingsKey* keyAt(const SettingsWindow& s, win::LPARAM lParam) {
  const int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (y >= pixels(s.viewportHeight - kSettingsFooter, contentDPI(s))) return nullptr;
  for (const SettingsKey& key : s.keys) {
    if (key.bounds.left <= x && x < key.bounds.right && key.bounds.top <= y && y < key.bounds.bottom) return &key;
  }
  return nullptr;
}

}  // namespace

CapFonts::~CapFonts() {
  for (const auto& [size, font] : made_) {
    if (font != win::HGDIOBJ{}) gdi_.deleteObject(font);
  }
}

win::HGDIOBJ CapFonts::of(int size) {
  if (size == kCapFontSizes[0]) return settings_.font;
  auto found = made_.find(size);
  if (found != made_.end()) return found->second;
  const int height = pixels(size, contentDPI(settings_));
  const win::HGDIOBJ font = gdi_.createFont(-height, 0, 0, 0, 400, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0,
                                            win::CLEARTYPE_QUALITY, 0, u"Segoe UI")
                                .value_or(win::HGDIOBJ{});
  made_.emplace(size, font);
  return font;
}

int fitCapLabel(win::Gdi& gdi, win::HDC dc, CapFonts& fonts, std::u16string_view label, const win::RECT& cap) {
  for (int size : kCapFontSizes) {
    const win::HGDIOBJ font = fonts.of(size);
    if (font == win::HGDIOBJ{}) continue;
    gdi.selectObject(dc, font);
    const win::SIZE extent = gdi.getTextExtentPoint32(dc, label).value_or(win::SIZE{});
    if (extent.cx <= cap.right - cap.left - 2 && extent.cy <= cap.bottom - cap.top) return size;
  }
  return kCapFontSizes[std::size(kCapFontSizes) - 1];
}

std::span<const std::span<const KeySize>> settingsRows() { return kRows; }

std::vector<uint16_t> keyChoiceUsages() {
  std::vector<uint16_t> usages;
  for (std::span<const KeySize> row : kRows) {
    for (const KeySize& key : row) usages.push_back(key.usage);
  }
  return usages;
}

int boardCapacity(const SettingsWindow& s) { return std::clamp((s.width - 30) / 560, 1, 3); }

void buildKeys(App& app, SettingsWindow& s) {
  (void)app;
  s.keys.clear();
  if (s.settingsTab != 2 || !s.devices.contains(app.localID)) return;
  const double unit = (s.width - 48) / 23.6;
  const double rowHeight = (s.boardBottom - s.boardTop - 39) / 7.0;
  const win::UINT dpi = contentDPI(s);
  auto add = [&](uint16_t usage, double x, double y, double w, double h) {
    const int left = 24 + static_cast<int>(x * unit) - s.scrollX;
    const int top = 32 + s.boardTop + static_cast<int>(y * rowHeight) - s.scrollY;
    const int right = 21 + static_cast<int>(x * unit) + static_cast<int>(w * unit) - s.scrollX;
    const int bottom = 29 + s.boardTop + static_cast<int>(y * rowHeight) + static_cast<int>(h * rowHeight) - s.scrollY;
    s.keys.push_back({app.localID, usage, {pixels(left, dpi), pixels(top, dpi), pixels(right, dpi), pixels(bottom, dpi)}});
  };
  for (size_t row = 0; row < std::size(kMainBlockKeys); ++row) {
    const std::span<const KeySize> keys = kRows[row].first(kMainBlockKeys[row]);
    double total = 0;
    for (const KeySize& key : keys) total += key.width;
    double x = 0;
    for (const KeySize& key : keys) {
      const double w = key.width * 15 / total;
      add(key.usage, x, static_cast<double>(row), w, 1);
      x += w;
    }
  }
  for (const PlacedKey& key : kCluster) add(key.usage, 15.4 + key.column, key.row, 1, 1);
  for (const PlacedKey& key : kKeypad) add(key.usage, 19.6 + key.column, key.row, key.width, key.height);
}

void drawSettingsPage(App& app, SettingsWindow& s, win::HDC dc) {
  const win::RECT client = app.desktop.getClientRect(s.hwnd).value_or(win::RECT{});
  auto& gdi = app.desktop.gdi();
  BufferedCanvas canvas(gdi, dc, client.right, client.bottom);
  if (app.brand == nullptr) return;
  gdi.fillRect(canvas.dc(), client, app.brand->brandBrush);
  if (s.settingsTab != 2) return;
  const win::HGDIOBJ previousFont = gdi.selectObject(canvas.dc(), s.font);
  const int previousMode = gdi.setBkMode(canvas.dc(), win::TRANSPARENT);
  const win::HBRUSH green = gdi.createSolidBrush(brandGreenColor).value_or(win::HBRUSH{});
  std::map<std::string, Lookup> lookups;
  for (const auto& [id, device] : s.devices) lookups.emplace(id, lookupOf(device));
  {
    CapFonts fonts(gdi, s);
    for (const SettingsKey& key : s.keys) {
      auto device = s.devices.find(key.device);
      if (device != s.devices.end())
        drawKey(app, s, canvas.dc(), key, device->second, lookups.at(key.device), green, fonts);
    }
    gdi.selectObject(canvas.dc(), s.font);
  }
  drawDeviceTitles(app, s, canvas.dc());
  const win::RECT footer{0, client.bottom - pixels(kSettingsFooter, contentDPI(s)), client.right, client.bottom};
  gdi.fillRect(canvas.dc(), footer, app.brand->brandBrush);
  if (green != win::HBRUSH{}) gdi.deleteObject(green);
  gdi.setBkMode(canvas.dc(), previousMode);
  gdi.selectObject(canvas.dc(), previousFont);
}

void boardMouseDown(App& app, SettingsWindow& s, win::LPARAM lParam) {
  const SettingsKey* key = keyAt(s, lParam);
  if (key == nullptr) return;
  auto device = s.devices.find(key->device);
  if (device == s.devices.end()) return;
  s.drag = *key;
  s.selectedID = key->device;
  s.logical = logicalAt(device->second.Profile, key->usage, device->second.Platform);
  refreshKeyboardSelection(app, s);
  (void)app.desktop.setCapture(s.hwnd);
}

void boardMouseUp(App& app, SettingsWindow& s, win::LPARAM lParam) {
  if (!s.drag) return;
  const SettingsKey pressed = *s.drag;
  s.drag.reset();
  if (app.desktop.getCapture() == s.hwnd) (void)app.desktop.releaseCapture();
  const SettingsKey* released = keyAt(s, lParam);
  if (released != nullptr && released->device == pressed.device && released->usage != pressed.usage)
    swapKeyboardKeys(app, s, pressed.device, pressed.usage, released->usage);
}

}  // namespace vrel::ui
