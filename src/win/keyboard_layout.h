// The keyboard layouts of the stand-in: scan codes (set 1, 0xE0xx for the E0 prefix) to
// virtual keys and back, characters to key strokes. MapVirtualKeyExW and the simulated
// keyboard both read them. US English and French (kLayoutFrench: AZERTY letters, ² left of 1,
// < and > right of the left Shift) are complete; any other layout maps as US English. What
// the keys type on each layout is in win/keyboard_text.h; charToKey types as on US English.
#pragma once

#include <cstdint>
#include <optional>

#include "win/constants.h"

namespace vrel::win::layout {

// The virtual key of a scan code. `distinguish` gives VK_LSHIFT/VK_RCONTROL... instead of
// VK_SHIFT/VK_CONTROL... (the MAPVK_VSC_TO_VK_EX and low-level hook form). Keypad keys give
// their navigation key (VK_HOME for 0x47), as the layout does before Num Lock applies. 0: none.
uint8_t scanToVk(uint16_t scan, bool distinguish, HKL layout = kLayoutUnitedStates);
// The keypad digit a navigation scan code types while Num Lock is on (VK_NUMPAD7 for 0x47,
// VK_DECIMAL for 0x53); 0 for other scan codes.
uint8_t numLockVk(uint16_t scan);
// The scan code of a virtual key; with `prefixed`, 0xE0xx for an extended key. 0: none.
uint16_t vkToScan(uint8_t vk, bool prefixed, HKL layout = kLayoutUnitedStates);
// The unshifted character of a virtual key (MAPVK_VK_TO_CHAR); 0: none.
char16_t vkToChar(uint8_t vk);
// VK_LSHIFT/VK_RSHIFT -> VK_SHIFT, and so on; other keys unchanged.
uint8_t genericVk(uint8_t vk);

// The character a key types on US English with the given Shift and Caps Lock state (the
// letter's case, the punctuation's shifted form, Backspace, Tab, Enter as CR, Escape, space);
// 0 for a key that types none.
char16_t typedChar(uint8_t vk, bool shift, bool capsLock);

struct KeyStroke {
  uint16_t scan = 0;  // never extended
  bool shift = false;
};
// How a person types the character on this layout (letters, digits, punctuation, space,
// tab, line feed as Enter).
std::optional<KeyStroke> charToKey(char32_t c);

}  // namespace vrel::win::layout
