#include "ui/keyboard/native_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string_view>

#include "adapter/key_codes.h"
#include "base/utf16.h"
#include "base/utf8.h"
#include "keymap/keymap_json.h"
#include "keymap/text.h"
#include "ui/events/event_values.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {

namespace {

inline constexpr char kUnnamedKey[] = "Touche";
inline constexpr size_t kMaxLabelChars = 16;
inline constexpr int kLayers = 4;
// ToUnicodeEx flag: leave the keyboard state (a pending dead key) as it was.
inline constexpr win::UINT kKeepKeyboardState = 4;

struct FallbackName {
  uint16_t usage;
  std::string_view name;
};

// Names of keys that type nothing and that Windows may leave unnamed.
constexpr std::array<FallbackName, 44> kFallbackNames = {{
    {73, "Ins"},     {74, "Home"},     {77, "End"},   {75, "PgUp"},  {78, "PgDn"}, {83, "Num"},
    {84, "/"},       {85, "*"},        {86, "−"},     {87, "+"},     {80, "←"},    {88, "Entrée"},
    {99, "."},       {70, "Prt"},      {71, "Scroll"}, {72, "Pause"}, {89, "1"},    {90, "2"},
    {91, "3"},       {40, "Entrée"},   {41, "Esc"},   {43, "Tab"},   {79, "→"},    {92, "4"},
    {93, "5"},       {94, "6"},        {95, "7"},     {96, "8"},     {97, "9"},    {98, "0"},
    {42, "Retour"},  {44, "Espace"},   {81, "↓"},     {57, "Verr.Maj"}, {76, "Suppr"}, {224, "Ctrl"},
    {225, "Maj"},    {226, "Alt"},     {227, "Win"},  {228, "Ctrl"}, {229, "Maj"},  {230, "AltGr"},
    {231, "Win"},    {82, "↑"},
}};

bool isModifier(uint16_t usage) { return usage >= 224 && usage <= 231; }

// The key state of a layer: bit 0 Shift, bit 1 AltGr (Windows reads AltGr as Ctrl with Alt).
std::array<uint8_t, 256> layerState(int layer) {
  std::array<uint8_t, 256> state{};
  if (layer & 1) state[win::VK_SHIFT] = 0x80;
  if (layer & 2) state[win::VK_CONTROL] = state[win::VK_MENU] = state[win::VK_RMENU] = 0x80;
  return state;
}

// What the key types on the layer, when that is text a key may stand for; empty otherwise.
std::string layerText(win::InterfaceDesktop& desktop, win::UINT vk, win::UINT scan, int layer, win::HKL layout) {
  std::array<char16_t, 16> buffer{};
  int n = std::abs(desktop.toUnicodeEx(vk, scan, layerState(layer), buffer, kKeepKeyboardState, layout));
  if (n < 1 || n > static_cast<int>(buffer.size())) return {};
  std::u16string_view units(buffer.data(), static_cast<size_t>(n));
  units = units.substr(0, units.find(u'\0'));
  std::string text = utf16::toUtf8(units);
  return keymap::ValidText(text) ? text : std::string{};
}

const std::string& layerOf(const keymap::KeyLegend& legend, int layer) {
  switch (layer) {
    case 1:
      return legend.Shift;
    case 2:
      return legend.Alt;
    case 3:
      return legend.ShiftAlt;
    default:
      return legend.Normal;
  }
}

}  // namespace

keymap::DeviceProfile nativeKeyboardProfile(win::InterfaceDesktop& desktop) {
  keymap::DeviceProfile profile;
  win::HKL layout = desktop.getKeyboardLayout(0);
  for (win::UINT scan = 1; scan <= 127; ++scan) {
    for (bool extended : {false, true}) {
      uint16_t usage = adapter::windowsScanToHIDUsage(scan, extended);
      if (usage == 0) continue;
      keymap::KeyLegend legend;
      if (!isModifier(usage)) {
        win::UINT vk = desktop.mapVirtualKeyEx(extended ? (0xE000 | scan) : scan, win::MAPVK_VSC_TO_VK_EX, layout);
        legend.Normal = layerText(desktop, vk, scan, 0, layout);
        legend.Shift = layerText(desktop, vk, scan, 1, layout);
        legend.Alt = layerText(desktop, vk, scan, 2, layout);
        legend.ShiftAlt = layerText(desktop, vk, scan, 3, layout);
      }
      win::LPARAM lParam = (win::LPARAM{scan} << 16) | (extended ? win::LPARAM{1} << 24 : 0);
      legend.Label = std::string(utf8::cutToCodePoints(scanLabel(desktop, lParam), kMaxLabelChars));
      if (!keymap::ValidText(legend.Label)) legend.Label = keyboardLabel(profile, usage, 0);
      profile.Layout[usage] = std::move(legend);
    }
  }
  return profile;
}

std::string keyboardLabel(const keymap::DeviceProfile& profile, uint16_t usage, int layer) {
  static const keymap::KeyLegend kNoLegend;
  auto it = profile.Layout.find(usage);
  const keymap::KeyLegend& legend = it == profile.Layout.end() ? kNoLegend : it->second;
  const std::string& character = layerOf(legend, std::clamp(layer, 0, kLayers - 1));
  if (!character.empty() && character != " ") return character;
  if (!legend.Label.empty()) return legend.Label;
  if (usage >= 58 && usage <= 69) return fmt::format("F{}", usage - 57);
  if (usage >= 104 && usage <= 115) return fmt::format("F{}", usage - 91);
  for (const FallbackName& fallback : kFallbackNames) {
    if (fallback.usage == usage) return std::string(fallback.name);
  }
  return fmt::format("{:02X}", usage);
}

std::string scanLabel(win::InterfaceDesktop& desktop, win::LPARAM lParam) {
  std::array<char16_t, 80> buffer{};
  int n = desktop.getKeyNameText(lParam, buffer);
  if (n <= 0) return kUnnamedKey;
  return utf16::toUtf8(std::u16string_view(buffer.data(), std::min(static_cast<size_t>(n), buffer.size())));
}

uint16_t logicalAt(const keymap::DeviceProfile& profile, uint16_t physical, std::string_view platform) {
  const std::array<uint16_t, 232> mapping = profile.ResolvedMapping(platform);
  for (uint16_t logical = 4; logical <= 231; ++logical) {
    if (mapping[logical] == physical) return logical;
  }
  return physical;
}

uint8_t pressedModifiers(win::InterfaceDesktop& desktop) {
  auto held = [&](uint8_t vk) { return (static_cast<uint16_t>(desktop.getKeyState(vk)) & 0x8000) != 0; };
  return static_cast<uint8_t>((held(win::VK_CONTROL) ? 1 : 0) | (held(win::VK_SHIFT) ? 2 : 0) |
                              (held(win::VK_MENU) ? 4 : 0) | (held(win::VK_LWIN) || held(win::VK_RWIN) ? 8 : 0));
}

void addListText(win::InterfaceDesktop& desktop, win::HWND list, std::string_view text) {
  const std::u16string line = utf16::fromUtf8(text);
  desktop.sendMessage(list, win::LB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(line.c_str()));
}

std::vector<keymap::Rule> decodeKeyboardRules(const json::Value& value) {
  return readEventRecord<std::vector<keymap::Rule>>(value).value_or(std::vector<keymap::Rule>{});
}

void openURL(win::InterfaceDesktop& desktop, std::string_view path) {
  (void)desktop.shellExecute(win::HWND{}, u"open", utf16::fromUtf8(path), u"", u"", win::SW_SHOW);
}

}  // namespace vrel::ui
