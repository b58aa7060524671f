// The pointer and wheel speed sliders of the general tab, beside the number fields that hold
// the same speeds: a position is the speed × 100.
#pragma once

#include <optional>
#include <string_view>

#include "ui/app.h"

namespace vrel::ui {

// A speed field's text, a comma taken as the decimal point; none unless it reads whole and finite.
std::optional<double> readSpeed(std::string_view text);

void createSpeedSliders(App& app, SettingsWindow& settings);
// Each slider to its field's value, rounded half away from zero; a field that does not read
// leaves its slider.
void syncSpeedSliders(App& app, SettingsWindow& settings);
// WM_HSCROLL / WM_VSCROLL from a slider: the field follows; the speeds are applied unless the
// thumb is still dragged. False for any other window.
bool handleSpeedSlider(App& app, SettingsWindow& settings, win::HWND slider, win::WPARAM notification);
// "Appliquer les vitesses": both speeds in range, then one "set_config" with both.
void applyGeneral(App& app, SettingsWindow& settings);

}  // namespace vrel::ui
