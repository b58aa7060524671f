#include "win/keyboard_layout.h"

#include <array>
#include <string_view>

#include "win/constants.h"

namespace vrel::win::layout {

namespace {

struct Entry {
  uint16_t scan;  // 0xE0xx for the E0 prefix
  uint8_t vk;     // the distinguishing form
};

constexpr std::array kTable{
    Entry{0x01, VK_ESCAPE}, Entry{0x02, '1'}, Entry{0x03, '2'}, Entry{0x04, '3'}, Entry{0x05, '4'},
    Entry{0x06, '5'}, Entry{0x07, '6'}, Entry{0x08, '7'}, Entry{0x09, '8'}, Entry{0x0A, '9'},
    Entry{0x0B, '0'}, Entry{0x0C, VK_OEM_MINUS}, Entry{0x0D, VK_OEM_PLUS}, Entry{0x0E, VK_BACK},
    Entry{0x0F, VK_TAB}, Entry{0x10, 'Q'}, Entry{0x11, 'W'}, Entry{0x12, 'E'}, Entry{0x13, 'R'},
    Entry{0x14, 'T'}, Entry{0x15, 'Y'}, Entry{0x16, 'U'}, Entry{0x17, 'I'}, Entry{0x18, 'O'},
    Entry{0x19, 'P'}, Entry{0x1A, VK_OEM_4}, Entry{0x1B, VK_OEM_6}, Entry{0x1C, VK_RETURN},
    Entry{0x1D, VK_LCONTROL}, Entry{0x1E, 'A'}, Entry{0x1F, 'S'}, Entry{0x20, 'D'}, Entry{0x21, 'F'},
    Entry{0x22, 'G'}, Entry{0x23, 'H'}, Entry{0x24, 'J'}, Entry{0x25, 'K'}, Entry{0x26, 'L'},
    Entry{0x27, VK_OEM_1}, Entry{0x28, VK_OEM_7}, Entry{0x29, VK_OEM_3}, Entry{0x2A, VK_LSHIFT},
    Entry{0x2B, VK_OEM_5}, Entry{0x2C, 'Z'}, Entry{0x2D, 'X'}, Entry{0x2E, 'C'}, Entry{0x2F, 'V'},
    Entry{0x30, 'B'}, Entry{0x31, 'N'}, Entry{0x32, 'M'}, Entry{0x33, VK_OEM_COMMA},
    Entry{0x34, VK_OEM_PERIOD}, Entry{0x35, VK_OEM_2}, Entry{0x36, VK_RSHIFT},
    Entry{0x37, VK_MULTIPLY}, Entry{0x38, VK_LMENU}, Entry{0x39, VK_SPACE}, Entry{0x3A, VK_CAPITAL},
    Entry{0x3B, VK_F1}, Entry{0x3C, VK_F1 + 1}, Entry{0x3D, VK_F1 + 2}, Entry{0x3E, VK_F1 + 3},
    Entry{0x3F, VK_F1 + 4}, Entry{0x40, VK_F1 + 5}, Entry{0x41, VK_F1 + 6}, Entry{0x42, VK_F1 + 7},
    Entry{0x43, VK_F1 + 8}, Entry{0x44, VK_F10}, Entry{0x45, VK_NUMLOCK}, Entry{0x46, VK_SCROLL},
    Entry{0x47, VK_HOME}, Entry{0x48, VK_UP}, Entry{0x49, VK_PRIOR}, Entry{0x4A, VK_SUBTRACT},
    Entry{0x4B, VK_LEFT}, Entry{0x4C, VK_CLEAR}, Entry{0x4D, VK_RIGHT}, Entry{0x4E, VK_ADD},
    Entry{0x4F, VK_END}, Entry{0x50, VK_DOWN}, Entry{0x51, VK_NEXT}, Entry{0x52, VK_INSERT},
    Entry{0x53, VK_DELETE}, Entry{0x56, VK_OEM_102}, Entry{0x57, VK_F11}, Entry{0x58, VK_F12},
    // F13 to F23, then F24 apart.
    Entry{0x64, VK_F13}, Entry{0x65, VK_F13 + 1}, Entry{0x66, VK_F13 + 2}, Entry{0x67, VK_F13 + 3},
    Entry{0x68, VK_F13 + 4}, Entry{0x69, VK_F13 + 5}, Entry{0x6A, VK_F13 + 6}, Entry{0x6B, VK_F13 + 7},
    Entry{0x6C, VK_F13 + 8}, Entry{0x6D, VK_F13 + 9}, Entry{0x6E, VK_F13 + 10}, Entry{0x76, VK_F24},
    // The E0 keys.
    Entry{0xE01C, VK_RETURN}, Entry{0xE01D, VK_RCONTROL}, Entry{0xE035, VK_DIVIDE},
    Entry{0xE037, VK_SNAPSHOT}, Entry{0xE038, VK_RMENU}, Entry{0xE047, VK_HOME},
    Entry{0xE048, VK_UP}, Entry{0xE049, VK_PRIOR}, Entry{0xE04B, VK_LEFT}, Entry{0xE04D, VK_RIGHT},
    Entry{0xE04F, VK_END}, Entry{0xE050, VK_DOWN}, Entry{0xE051, VK_NEXT}, Entry{0xE052, VK_INSERT},
    Entry{0xE053, VK_DELETE}, Entry{0xE05B, VK_LWIN}, Entry{0xE05C, VK_RWIN}, Entry{0xE05D, VK_APPS},
};

// Where the French keys differ from US English: the AZERTY letters and the punctuation.
constexpr std::array kFrenchKeys{
    Entry{0x10, 'A'},          Entry{0x1E, 'Q'},           Entry{0x11, 'Z'},          Entry{0x2C, 'W'},
    Entry{0x27, 'M'},          Entry{0x32, VK_OEM_COMMA},  Entry{0x29, VK_OEM_7},     Entry{0x0C, VK_OEM_4},
    Entry{0x0D, VK_OEM_PLUS},  Entry{0x1A, VK_OEM_6},      Entry{0x1B, VK_OEM_1},     Entry{0x28, VK_OEM_3},
    Entry{0x2B, VK_OEM_5},     Entry{0x33, VK_OEM_PERIOD}, Entry{0x34, VK_OEM_2},     Entry{0x35, VK_OEM_8},
    Entry{0x56, VK_OEM_102},
};

constexpr std::array<uint8_t, 13> kNumLock{
    VK_NUMPAD0 + 7, VK_NUMPAD0 + 8, VK_NUMPAD0 + 9, 0, VK_NUMPAD0 + 4, VK_NUMPAD0 + 5,
    VK_NUMPAD0 + 6, 0, VK_NUMPAD0 + 1, VK_NUMPAD0 + 2, VK_NUMPAD0 + 3, VK_NUMPAD0, VK_DECIMAL};

// The two characters of each key, unshifted then shifted.
constexpr std::array<std::pair<uint16_t, std::u16string_view>, 21> kPunctuation{{
    {0x02, u"1!"}, {0x03, u"2@"}, {0x04, u"3#"}, {0x05, u"4$"}, {0x06, u"5%"}, {0x07, u"6^"},
    {0x08, u"7&"}, {0x09, u"8*"}, {0x0A, u"9("}, {0x0B, u"0)"}, {0x0C, u"-_"}, {0x0D, u"=+"},
    {0x1A, u"[{"}, {0x1B, u"]}"}, {0x27, u";:"}, {0x28, u"'\""}, {0x29, u"`~"}, {0x2B, u"\\|"},
    {0x33, u",<"}, {0x34, u".>"}, {0x35, u"/?"},
}};

}  // namespace

uint8_t genericVk(uint8_t vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

uint8_t scanToVk(uint16_t scan, bool distinguish, HKL layout) {
  if (layout == kLayoutFrench) {
    for (const Entry& e : kFrenchKeys) {
      if (e.scan == scan) return e.vk;
    }
  }
  for (const Entry& e : kTable) {
    if (e.scan == scan) return distinguish ? e.vk : genericVk(e.vk);
  }
  return 0;
}

uint8_t numLockVk(uint16_t scan) {
  if (scan < 0x47 || scan > 0x53) return 0;
  return kNumLock[scan - 0x47];
}

uint16_t vkToScan(uint8_t vk, bool prefixed, HKL layout) {
  if (layout == kLayoutFrench) {
    for (const Entry& e : kFrenchKeys) {
      if (e.vk == vk) return e.scan;
    }
    // A US key whose position French gives to another key is not on this layout.
    for (const Entry& e : kTable) {
      if (e.vk != vk) continue;
      for (const Entry& f : kFrenchKeys) {
        if (f.scan == e.scan) return 0;
      }
    }
  }
  // The generic modifiers take their left key.
  if (vk == VK_SHIFT) vk = VK_LSHIFT;
  if (vk == VK_CONTROL) vk = VK_LCONTROL;
  if (vk == VK_MENU) vk = VK_LMENU;
  for (uint16_t scan = 0x47; scan <= 0x53; ++scan) {
    if (numLockVk(scan) == vk && vk != 0) return scan;
  }
  for (const Entry& e : kTable) {
    // An extended navigation key shares its VK with the keypad: prefer the E0 key.
    if (e.vk != vk) continue;
    if (e.scan < 0x100 && e.scan >= 0x47 && e.scan <= 0x53 && vk != VK_SUBTRACT && vk != VK_ADD &&
        vk != VK_CLEAR) {
      continue;
    }
    return prefixed ? e.scan : static_cast<uint16_t>(e.scan & 0xFF);
  }
  return 0;
}

char16_t vkToChar(uint8_t vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return u'0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_BACK: return u'\b';
    case VK_TAB: return u'\t';
    case VK_RETURN: return u'\r';
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return u' ';
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_102: return u'\\';
    default: break;
  }
  uint16_t scan = vkToScan(vk, false);
  for (const auto& [s, chars] : kPunctuation) {
    if (s == scan) return chars[0];
  }
  return 0;
}

char16_t typedChar(uint8_t vk, bool shift, bool capsLock) {
  if (vk >= 'A' && vk <= 'Z') return shift != capsLock ? vk : static_cast<char16_t>(vk - 'A' + 'a');
  uint16_t scan = vkToScan(vk, false);
  if (scan < 0x47 || scan > 0x53 || vk < VK_NUMPAD0) {
    for (const auto& [s, chars] : kPunctuation) {
      if (s == scan) return chars[shift ? 1 : 0];
    }
  }
  return vkToChar(vk);
}

std::optional<KeyStroke> charToKey(char32_t c) {
  if (c >= 'a' && c <= 'z') return KeyStroke{vkToScan(static_cast<uint8_t>(c - 'a' + 'A'), false), false};
  if (c >= 'A' && c <= 'Z') return KeyStroke{vkToScan(static_cast<uint8_t>(c), false), true};
  if (c == ' ') return KeyStroke{0x39, false};
  if (c == '\t') return KeyStroke{0x0F, false};
  if (c == '\n' || c == '\r') return KeyStroke{0x1C, false};
  for (const auto& [scan, chars] : kPunctuation) {
    if (chars[0] == c) return KeyStroke{scan, false};
    if (chars[1] == c) return KeyStroke{scan, true};
  }
  return std::nullopt;
}

}  // namespace vrel::win::layout
