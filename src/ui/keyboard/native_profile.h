// This computer's keyboard as the active Windows layout prints it, and the names shown for keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "keymap/device_profile.h"
#include "keymap/rule.h"
#include "win/interface_desktop.h"

namespace vrel::ui {

// The legends of every key the adapter knows, read from the calling thread's layout. Rebuilt
// on every call: the layout may change at any time.
keymap::DeviceProfile nativeKeyboardProfile(win::InterfaceDesktop& desktop);

// The text shown for a key on a layer (0 normal, 1 Shift, 2 AltGr, 3 Shift+AltGr; clamped):
// its character, else its label, an F name, a built-in name or two hexadecimal digits.
std::string keyboardLabel(const keymap::DeviceProfile& profile, uint16_t usage, int layer);

// The logical key a physical key produces under the profile's resolved mapping: the first
// logical usage of 4..231 it resolves to, else the physical usage itself.
uint16_t logicalAt(const keymap::DeviceProfile& profile, uint16_t physical, std::string_view platform);

// The rules of a snapshot's "keyboard_rules", all or nothing: a value that is not a list of
// readable rule objects gives none. The node checks the rules it stores; this only reads them.
std::vector<keymap::Rule> decodeKeyboardRules(const json::Value& value);

// Windows' name of the key of a key message's lParam; "Touche" for a key without one.
std::string scanLabel(win::InterfaceDesktop& desktop, win::LPARAM lParam);

// The held modifiers as chord bits: Ctrl 1, Shift 2, Alt 4, Windows 8, from the calling
// thread's key state.
uint8_t pressedModifiers(win::InterfaceDesktop& desktop);

// Appends a line to a list box.
void addListText(win::InterfaceDesktop& desktop, win::HWND list, std::string_view text);

// Opens a file, folder or address with the shell's "open" verb; the result is not examined.
void openURL(win::InterfaceDesktop& desktop, std::string_view path);

}  // namespace vrel::ui
