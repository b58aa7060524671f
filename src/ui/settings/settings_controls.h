// The settings window's controls, made once in one order (which is also the tab order).
#pragma once

#include "ui/app.h"
#include "ui/window/controls.h"

namespace vrel::ui {

// Fonts, sliders, tab bar, then the controls of the general and clipboard tabs and the
// window-wide texts, all with `updating` set; the sliders follow their fields at the end.
void createSettingsControls(App& app, SettingsWindow& settings);

// Creates the rows in their order with the window's fonts; a control of a tab stays hidden
// until the first layout shows that tab's.
void addSettingsRows(App& app, SettingsWindow& settings, std::span<const ControlRow> rows);

// The entries of the settings' fixed lists, in their order.
struct SettingsChoice {
  int id;
  const char* setting;
  int missing;  // the value a missing or non-finite number counts as
  std::span<const int> values;
};
std::span<const SettingsChoice> settingsChoices();

// The control of `id`, or none when it does not exist or its creation failed.
win::HWND settingsControlHandle(const SettingsWindow& settings, int id);
void setSettingsControlText(App& app, const SettingsWindow& settings, int id, std::string_view text);
void enableSettingsControl(App& app, const SettingsWindow& settings, int id, bool enabled);
// SendMessageW to the control of `id`; -1 when there is none.
win::LRESULT sendToSettingsControl(App& app, const SettingsWindow& settings, int id, win::UINT msg,
                                   win::WPARAM wParam, win::LPARAM lParam = 0);

}  // namespace vrel::ui
