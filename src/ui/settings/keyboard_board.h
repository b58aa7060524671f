// The keyboard tab's board: this computer's keys laid out as a full keyboard, drawn with the
// selected key, the previewed keys and each key's text, and pressed or dragged with the mouse.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <span>
#include <vector>

#include "ui/app.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

// One key of a board row: its physical usage and its width in key units.
struct KeySize {
  uint16_t usage;
  double width = 1;
};
// The eight rows in their order; they are also the key choice list's entries.
std::span<const std::span<const KeySize>> settingsRows();
// The usages of the eight rows in order: 116 keys.
std::vector<uint16_t> keyChoiceUsages();

// The device columns that fit the content: 1 to 3.
int boardCapacity(const SettingsWindow& settings);
// Lays the keys out again on the keyboard tab when this computer's keyboard is known; else none.
void buildKeys(App& app, SettingsWindow& settings);
// The board over the page's background, then the footer strip; on other tabs the background only.
void drawSettingsPage(App& app, SettingsWindow& settings, win::HDC dc);

// The board's fonts by size in logical units: made on demand at the content DPI, the window's
// own for its size; released with the set.
class CapFonts {
 public:
  CapFonts(win::Gdi& gdi, const SettingsWindow& settings) : gdi_(gdi), settings_(settings) {}
  CapFonts(const CapFonts&) = delete;
  CapFonts& operator=(const CapFonts&) = delete;
  ~CapFonts();
  win::HGDIOBJ of(int size);

 private:
  win::Gdi& gdi_;
  const SettingsWindow& settings_;
  std::map<int, win::HGDIOBJ> made_;
};
inline constexpr int kCapFontSizes[] = {14, 13, 12, 11, 10, 9};
// The largest size of kCapFontSizes whose text of `label` fits inside the cap with a pixel to
// spare on each side; the smallest when none does. Leaves that font selected in `dc`.
int fitCapLabel(win::Gdi& gdi, win::HDC dc, CapFonts& fonts, std::u16string_view label, const win::RECT& cap);

// WM_LBUTTONDOWN and WM_LBUTTONUP of the window: a press selects the logical key under it, a
// release on another key of the same keyboard exchanges the two.
void boardMouseDown(App& app, SettingsWindow& settings, win::LPARAM lParam);
void boardMouseUp(App& app, SettingsWindow& settings, win::LPARAM lParam);

}  // namespace vrel::ui
