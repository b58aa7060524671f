// The settings window's controls, made once in one order (which is also the tab order).
#pragma once

#include "ui/app.h"

namespace vrel::ui {

// Fonts, sliders, tab bar, then the controls of the general and clipboard tabs and the
// window-wide texts, all with `updating` set; the sliders follow their fields at the end.
void createSettingsControls(App& app, SettingsWindow& settings);

// The entries of the settings' fixed lists, in their order.
struct SettingsChoice {
  int id;
  const char* setting;
  int missing;  // the value a missing or non-finite number counts as
  std::span<const int> values;
};
std::span<const SettingsChoice> settingsChoices();

}  // namespace vrel::ui
