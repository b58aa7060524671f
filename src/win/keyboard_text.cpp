#include "win/keyboard_text.h"

#include <array>
#include <string_view>

#include "win/constants.h"
#include "win/keyboard_layout.h"

namespace vrel::win::layout {

namespace {

// A French key's characters: normal, Shift, AltGr; "" for none. `dead` marks the layers whose
// character is a dead accent (bit 0 normal, 1 Shift, 2 AltGr); `capsShift`: Caps Lock gives
// the Shift layer, as on the digit row.
struct FrenchKey {
  uint16_t scan;
  std::u16string_view layers[3];
  uint8_t dead = 0;
  bool capsShift = false;
};

constexpr std::array kFrench{
    FrenchKey{0x29, {u"²", u"", u""}},
    FrenchKey{0x02, {u"&", u"1", u""}, 0, true},
    FrenchKey{0x03, {u"é", u"2", u"~"}, 4, true},
    FrenchKey{0x04, {u"\"", u"3", u"#"}, 0, true},
    FrenchKey{0x05, {u"'", u"4", u"{"}, 0, true},
    FrenchKey{0x06, {u"(", u"5", u"["}, 0, true},
    FrenchKey{0x07, {u"-", u"6", u"|"}, 0, true},
    FrenchKey{0x08, {u"è", u"7", u"`"}, 4, true},
    FrenchKey{0x09, {u"_", u"8", u"\\"}, 0, true},
    FrenchKey{0x0A, {u"ç", u"9", u"^"}, 0, true},
    FrenchKey{0x0B, {u"à", u"0", u"@"}, 0, true},
    FrenchKey{0x0C, {u")", u"°", u"]"}, 0, true},
    FrenchKey{0x0D, {u"=", u"+", u"}"}},
    FrenchKey{0x12, {u"e", u"E", u"€"}},
    FrenchKey{0x1A, {u"^", u"¨", u""}, 3},
    FrenchKey{0x1B, {u"$", u"£", u"¤"}},
    FrenchKey{0x28, {u"ù", u"%", u""}},
    FrenchKey{0x2B, {u"*", u"µ", u""}},
    FrenchKey{0x32, {u",", u"?", u""}},
    FrenchKey{0x33, {u";", u".", u""}},
    FrenchKey{0x34, {u":", u"/", u""}},
    FrenchKey{0x35, {u"!", u"§", u""}},
    FrenchKey{0x56, {u"<", u">", u""}},
};

// Each accent with the letters it makes: base letters, then the composed ones in order.
struct Composition {
  char16_t accent;
  std::u16string_view bases;
  std::u16string_view composed;
};

constexpr std::array kCompositions{
    Composition{u'^', u"aeiouAEIOU", u"âêîôûÂÊÎÔÛ"},
    Composition{u'¨', u"aeiouyAEIOU", u"äëïöüÿÄËÏÖÜ"},
    Composition{u'~', u"aonAON", u"ãõñÃÕÑ"},
    Composition{u'`', u"aeiouAEIOU", u"àèìòùÀÈÌÒÙ"},
};

struct Name {
  uint16_t scan;  // 0xE0xx for an extended key
  std::u16string_view us;
  std::u16string_view french;
};

constexpr std::array kNames{
    Name{0x01, u"Esc", u"ECHAP"},
    Name{0x0E, u"Backspace", u"RET.ARR"},
    Name{0x0F, u"Tab", u"TAB"},
    Name{0x1C, u"Enter", u"ENTREE"},
    Name{0x1D, u"Ctrl", u"CTRL"},
    Name{0x2A, u"Shift", u"MAJ"},
    Name{0x36, u"Right Shift", u"MAJ DROITE"},
    Name{0x37, u"Num *", u"* (PAVE NUM.)"},
    Name{0x38, u"Alt", u"ALT"},
    Name{0x39, u"Space", u"ESPACE"},
    Name{0x3A, u"Caps Lock", u"VERR.MAJ"},
    Name{0x45, u"Pause", u"PAUSE"},
    Name{0x46, u"Scroll Lock", u"DEFILEMENT"},
    Name{0x47, u"Num 7", u"7 (PAVE NUM.)"},
    Name{0x48, u"Num 8", u"8 (PAVE NUM.)"},
    Name{0x49, u"Num 9", u"9 (PAVE NUM.)"},
    Name{0x4A, u"Num -", u"- (PAVE NUM.)"},
    Name{0x4B, u"Num 4", u"4 (PAVE NUM.)"},
    Name{0x4C, u"Num 5", u"5 (PAVE NUM.)"},
    Name{0x4D, u"Num 6", u"6 (PAVE NUM.)"},
    Name{0x4E, u"Num +", u"+ (PAVE NUM.)"},
    Name{0x4F, u"Num 1", u"1 (PAVE NUM.)"},
    Name{0x50, u"Num 2", u"2 (PAVE NUM.)"},
    Name{0x51, u"Num 3", u"3 (PAVE NUM.)"},
    Name{0x52, u"Num 0", u"0 (PAVE NUM.)"},
    Name{0x53, u"Num Del", u". (PAVE NUM.)"},
    Name{0xE01C, u"Num Enter", u"ENTREE (PAVE NUM.)"},
    Name{0xE01D, u"Right Ctrl", u"CTRL DROITE"},
    Name{0xE035, u"Num /", u"/ (PAVE NUM.)"},
    Name{0xE037, u"Prnt Scrn", u"IMPR.ECRAN"},
    Name{0xE038, u"Right Alt", u"ALT DROITE"},
    Name{0xE045, u"Num Lock", u"VERR.NUM"},
    Name{0xE047, u"Home", u"ORIGINE"},
    Name{0xE048, u"Up", u"HAUT"},
    Name{0xE049, u"Page Up", u"PG.PREC"},
    Name{0xE04B, u"Left", u"GAUCHE"},
    Name{0xE04D, u"Right", u"DROITE"},
    Name{0xE04F, u"End", u"FIN"},
    Name{0xE050, u"Down", u"BAS"},
    Name{0xE051, u"Page Down", u"PG.SUIV"},
    Name{0xE052, u"Insert", u"INSER"},
    Name{0xE053, u"Delete", u"SUPPR"},
    Name{0xE05B, u"Left Windows", u"WINDOWS GAUCHE"},
    Name{0xE05C, u"Right Windows", u"WINDOWS DROITE"},
    Name{0xE05D, u"Application", u"APPLICATION"},
};

// The dead keys' names on French.
constexpr std::array<std::pair<char16_t, std::u16string_view>, 4> kAccentNames{{
    {u'^', u"ACCENT CIRCONFLEXE"},
    {u'¨', u"TREMA"},
    {u'~', u"TILDE"},
    {u'`', u"ACCENT GRAVE"},
}};

const FrenchKey* frenchKey(uint16_t scan) {
  for (const FrenchKey& k : kFrench) {
    if (k.scan == scan) return &k;
  }
  return nullptr;
}

char16_t upper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'à' && c <= u'þ' && c != u'÷')) return static_cast<char16_t>(c - 0x20);
  return c;
}

KeyText frenchText(uint8_t vk, uint16_t scan, const Modifiers& m) {
  const bool altGr = m.control && m.alt;
  if (const FrenchKey* k = frenchKey(scan)) {
    // Caps Lock gives the Shift layer of the digit row and the capital of a letter key.
    const bool shifted = m.shift != (m.capsLock && (k->capsShift || (vk >= 'A' && vk <= 'Z')));
    const int layer = altGr ? 2 : (shifted ? 1 : 0);
    if (altGr && m.shift) return {};
    if (m.control && !altGr && !(vk >= 'A' && vk <= 'Z')) return {};
    if (m.control && !altGr) return KeyText{std::u16string(1, static_cast<char16_t>(vk - 'A' + 1)), false};
    return KeyText{std::u16string(k->layers[layer]), (k->dead >> layer & 1) != 0};
  }
  if (altGr) return {};
  char16_t c = typedChar(vk, m.shift, m.capsLock);
  if (m.control) {
    if (vk < 'A' || vk > 'Z') return {};
    c = static_cast<char16_t>(vk - 'A' + 1);
  }
  return c == 0 ? KeyText{} : KeyText{std::u16string(1, c), false};
}

}  // namespace

KeyText keyText(uint8_t vk, const Modifiers& m, HKL layout) {
  if (layout == kLayoutFrench) return frenchText(vk, static_cast<uint16_t>(vkToScan(vk, false, layout)), m);
  if (m.control && m.alt) return {};
  char16_t c = typedChar(vk, m.shift, m.capsLock);
  if (m.control) {
    if (vk < 'A' || vk > 'Z') return {};
    c = static_cast<char16_t>(vk - 'A' + 1);
  }
  return c == 0 ? KeyText{} : KeyText{std::u16string(1, c), false};
}

std::u16string compose(char16_t accent, const KeyText& next) {
  if (next.text == u" ") return std::u16string(1, accent);
  if (next.text.size() == 1 && !next.dead) {
    for (const Composition& c : kCompositions) {
      if (c.accent != accent) continue;
      size_t at = c.bases.find(next.text[0]);
      if (at != std::u16string_view::npos) return std::u16string(1, c.composed[at]);
    }
  }
  return std::u16string(1, accent) + next.text;
}

KeyText applyDeadKey(char16_t& pending, const KeyText& key, bool keepState) {
  if (key.text.empty()) return key;
  if (pending != 0) {
    KeyText out{compose(pending, key), false};
    if (!keepState) pending = 0;
    return out;
  }
  if (key.dead && !keepState) pending = key.text[0];
  return key;
}

std::u16string keyName(uint16_t scan, bool extended, HKL layout) {
  const bool french = layout == kLayoutFrench;
  const uint16_t full = static_cast<uint16_t>(extended ? 0xE000 | scan : scan);
  for (const Name& n : kNames) {
    if (n.scan == full) return std::u16string(french ? n.french : n.us);
  }
  if (extended) return {};
  uint8_t vk = scanToVk(scan, true, layout);
  if (vk >= VK_F1 && vk <= VK_F24) {
    int number = vk - VK_F1 + 1;
    std::u16string name = u"F";
    if (number >= 10) name += static_cast<char16_t>(u'0' + number / 10);
    return name + static_cast<char16_t>(u'0' + number % 10);
  }
  KeyText text = keyText(vk, Modifiers{}, layout);
  if (text.text.size() != 1) return {};
  if (text.dead) {
    for (const auto& [accent, name] : kAccentNames) {
      if (accent == text.text[0]) return std::u16string(name);
    }
  }
  return std::u16string(1, upper(text.text[0]));
}

}  // namespace vrel::win::layout
