#include "ui/keyboard/hotkey_label.h"

#include "historyhotkey/historyhotkey.h"
#include "keymap/hotkey.h"
#include "ui/keyboard/native_profile.h"

namespace vrel::ui {

std::string hotkeyLabel(win::InterfaceDesktop& desktop, std::string_view text) {
  const uint16_t usage = keymap::HotkeyUsage(text);
  if (usage == 0 || text.starts_with("F")) return std::string(text);
  return keyboardLabel(nativeKeyboardProfile(desktop), usage, 0);
}

std::string historyHotkeyButtonLabel(win::InterfaceDesktop& desktop, std::string_view text) {
  return historyhotkey::historyHotkeyLabel(text,
                                           [&desktop](std::string_view key) { return hotkeyLabel(desktop, key); });
}

}  // namespace vrel::ui
