// The settings window's content: a canvas of logical units fitted into the window at a content
// DPI, scrolled by its own bars and the wheel, and laid out tab by tab.
#pragma once

#include <optional>

#include "ui/app.h"

namespace vrel::ui {

inline constexpr int kSettingsMinimumWidth = 960;
// The strip at the bottom of the viewport that holds the feedback line and the save button.
inline constexpr int kSettingsFooter = 44;

// Logical height the content needs on `tab`.
int settingsMinimumHeight(int tab, bool repairExpanded);

// Shrinks the content to fit 1000 × 798 logical units, never below 90 % of `base` (rounded up).
win::UINT settingsContentDPI(win::UINT base, int fullWidth, int fullHeight);
struct NeededBars {
  bool vertical = false, horizontal = false;
};
// Three passes, each from the previous one's answer, so that one bar taking the other's room shows both.
NeededBars requiredSettingsScrollbars(int fullWidth, int fullHeight, int minimumWidth, int minimumHeight,
                                      int barWidth, int barHeight);
// The tab a control belongs to, or none for the window-wide ones.
std::optional<int> settingsControlGroup(int id);

// The font of a control: the title's, a heading's or the window's.
win::HGDIOBJ settingsFontFor(const SettingsWindow& settings, int id);
// Fonts for the content DPI (made once it is known), and their release at WM_DESTROY.
void createSettingsFonts(App& app, SettingsWindow& settings);
void releaseSettingsFonts(App& app, SettingsWindow& settings);

// The window's client size in pixels: nothing while a pass runs or a size is below 1.
void resizeSettings(App& app, SettingsWindow& settings, int width, int height);
void resizeCurrentViewport(App& app, SettingsWindow& settings);
// Places one control from logical units of the canvas, less the scroll offset.
void placeSettingsControl(App& app, SettingsWindow& settings, int id, int x, int y, int width, int height);

// WM_MOUSEWHEEL: 60 units a whole notch.
void scrollSettingsWheel(App& app, SettingsWindow& settings, int16_t delta);
// WM_HSCROLL / WM_VSCROLL of the window's own bars.
void scrollSettingsPage(App& app, SettingsWindow& settings, bool vertical, win::WPARAM code);
// A tab change ends captures, sets the feedback line's hint and starts at the top.
void selectSettingsTab(App& app, SettingsWindow& settings, int tab);
void setSettingsFeedback(App& app, SettingsWindow& settings, std::string_view text);

}  // namespace vrel::ui
