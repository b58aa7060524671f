// The settings window's key capture as far as its timer ends it, the key preview on the board,
// and the window's 100 ms tick that watches their deadlines and the held modifiers.
#pragma once

#include <cstdint>

#include "ui/app.h"

namespace vrel::ui {

inline constexpr auto kSettingsCaptureFor = 15s;
inline constexpr auto kSettingsPreviewFor = 900ms;
inline constexpr char kMsgCaptureEnded[] = "Capture terminée. Clique sur Appuyer sur une touche pour recommencer.";

// The virtual keys of the modifier preview, in its flag order: left Ctrl, Shift, Alt,
// Windows, then the right ones.
inline constexpr uint8_t kModifierVirtualKeys[] = {0xA2, 0xA0, 0xA4, 0x5B, 0xA3, 0xA1, 0xA5, 0x5C};

// Ends any capture: the hotkey buttons show their keys again and the node hears
// "keyboard_capture" false.
void stopSettingsCapture(App& app, SettingsWindow& settings);
// Frames a logical key on the board for 900 ms.
void showSettingsPreview(App& app, SettingsWindow& settings, uint16_t usage);
// WM_TIMER of the window's timer.
void tickSettings(App& app, SettingsWindow& settings);
// The hotkey buttons' labels, each unless its own capture runs.
void showSettingsHotkeyLabels(App& app, SettingsWindow& settings);

}  // namespace vrel::ui
