// What keys type and how they are named on the US English and French layouts.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::win {
namespace {

// Layers as a keyboard profile asks for them: bit 0 Shift, bit 1 AltGr.
std::array<uint8_t, 256> layerState(int layer) {
  std::array<uint8_t, 256> state{};
  if (layer & 1) state[VK_SHIFT] = 0x80;
  if (layer & 2) state[VK_CONTROL] = state[VK_MENU] = state[VK_RMENU] = 0x80;
  return state;
}

struct Typed {
  int count;
  std::u16string text;
};

Typed typeKey(Desktop& d, HKL layout, uint16_t scan, const std::array<uint8_t, 256>& state, UINT flags) {
  UINT vk = d.mapVirtualKeyEx(scan, MAPVK_VSC_TO_VK_EX, layout);
  std::array<char16_t, 16> buffer{};
  int n = d.toUnicodeEx(vk, scan, state, buffer, flags, layout);
  int units = n < 0 ? -n : n;
  return Typed{n, std::u16string(buffer.data(), static_cast<size_t>(units))};
}

TEST(KeyText, EachLayerOfEachLayout) {
  auto d = Desktop::create();
  struct Case {
    const char* name;
    HKL layout;
    uint16_t scan;
    int layer;
    int count;
    std::u16string text;
  };
  const Case cases[] = {
      {"AZERTY A", kLayoutFrench, 0x10, 0, 1, u"a"},
      {"AZERTY A shifted", kLayoutFrench, 0x10, 1, 1, u"A"},
      {"AZERTY Q", kLayoutFrench, 0x1E, 0, 1, u"q"},
      {"AZERTY M", kLayoutFrench, 0x27, 0, 1, u"m"},
      {"space", kLayoutFrench, 0x39, 0, 1, u" "},
      {"square", kLayoutFrench, 0x29, 0, 1, u"²"},
      {"square shifted types nothing", kLayoutFrench, 0x29, 1, 0, u""},
      {"less than", kLayoutFrench, 0x56, 0, 1, u"<"},
      {"greater than", kLayoutFrench, 0x56, 1, 1, u">"},
      {"circumflex is dead", kLayoutFrench, 0x1A, 0, -1, u"^"},
      {"diaeresis is dead", kLayoutFrench, 0x1A, 1, -1, u"¨"},
      {"digit row", kLayoutFrench, 0x03, 0, 1, u"é"},
      {"digit row shifted", kLayoutFrench, 0x03, 1, 1, u"2"},
      {"AltGr tilde is dead", kLayoutFrench, 0x03, 2, -1, u"~"},
      {"AltGr at", kLayoutFrench, 0x0B, 2, 1, u"@"},
      {"AltGr euro", kLayoutFrench, 0x12, 2, 1, u"€"},
      {"AltGr of a plain letter", kLayoutFrench, 0x1E, 2, 0, u""},
      {"exclamation", kLayoutFrench, 0x35, 0, 1, u"!"},
      {"Enter types a carriage return", kLayoutFrench, 0x1C, 0, 1, u"\r"},
      {"Shift types nothing", kLayoutFrench, 0x2A, 0, 0, u""},
      {"US grave", kLayoutUnitedStates, 0x29, 0, 1, u"`"},
      {"US Q", kLayoutUnitedStates, 0x10, 1, 1, u"Q"},
      {"US has no AltGr", kLayoutUnitedStates, 0x10, 2, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Typed typed = typeKey(*d, c.layout, c.scan, layerState(c.layer), 4);
    EXPECT_EQ(typed.count, c.count);
    EXPECT_EQ(typed.text, c.text);
  }
}

TEST(KeyText, DeadKeysComposeUnlessTheStateIsKept) {
  auto d = Desktop::create();
  const auto plain = layerState(0);
  // A query that keeps the state leaves nothing pending.
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x1A, plain, 4).count, -1);
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x12, plain, 4).text, u"e");

  struct Case {
    const char* name;
    uint16_t dead;
    int deadLayer;
    uint16_t next;
    int nextLayer;
    std::u16string text;
  };
  const Case cases[] = {
      {"circumflex e", 0x1A, 0, 0x12, 0, u"ê"},
      {"circumflex capital E", 0x1A, 0, 0x12, 1, u"Ê"},
      {"diaeresis i", 0x1A, 1, 0x17, 0, u"ï"},
      {"tilde n", 0x03, 2, 0x31, 0, u"ñ"},
      {"accent before a space", 0x1A, 0, 0x39, 0, u"^"},
      {"accent and a letter it does not take", 0x1A, 0, 0x2D, 0, u"^x"},
      {"twice the accent", 0x1A, 0, 0x1A, 0, u"^^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(typeKey(*d, kLayoutFrench, c.dead, layerState(c.deadLayer), 0).count, -1);
    // A modifier alone leaves the accent waiting.
    EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x2A, plain, 0).count, 0);
    Typed typed = typeKey(*d, kLayoutFrench, c.next, layerState(c.nextLayer), 0);
    EXPECT_EQ(typed.text, c.text);
    EXPECT_EQ(typed.count, static_cast<int>(c.text.size()));
    EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x12, plain, 0).text, u"e");  // nothing left pending
  }
}

TEST(KeyText, CapsLockAndControl) {
  auto d = Desktop::create();
  auto caps = layerState(0);
  caps[VK_CAPITAL] = 1;
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x10, caps, 4).text, u"A");
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x02, caps, 4).text, u"1");  // the digit row shifts
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x28, caps, 4).text, u"ù");
  caps[VK_SHIFT] = 0x80;
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x10, caps, 4).text, u"a");
  std::array<uint8_t, 256> control{};
  control[VK_LCONTROL] = 0x80;
  EXPECT_EQ(typeKey(*d, kLayoutUnitedStates, 0x1E, control, 4).text, u"\x01");
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x10, control, 4).text, u"\x01");
  EXPECT_EQ(typeKey(*d, kLayoutFrench, 0x02, control, 4).count, 0);
  // A key-up scan code types nothing.
  std::array<char16_t, 4> buffer{};
  EXPECT_EQ(d->toUnicodeEx('A', 0x801E, layerState(0), buffer, 4, kLayoutUnitedStates), 0);
}

TEST(KeyNames, OnTheCallingThreadsLayout) {
  auto d = Desktop::create();
  struct Case {
    const char* name;
    uint16_t scan;
    bool extended;
    bool eitherSide;
    std::u16string french;
    std::u16string us;
  };
  const Case cases[] = {
      {"left shift", 0x2A, false, false, u"MAJ", u"Shift"},
      {"right shift", 0x36, false, false, u"MAJ DROITE", u"Right Shift"},
      {"right shift, either side", 0x36, false, true, u"MAJ", u"Shift"},
      {"right control", 0x1D, true, false, u"CTRL DROITE", u"Right Ctrl"},
      {"right alt, either side", 0x38, true, true, u"ALT", u"Alt"},
      {"space", 0x39, false, false, u"ESPACE", u"Space"},
      {"letter", 0x10, false, false, u"A", u"Q"},
      {"accented key", 0x03, false, false, u"É", u"2"},
      {"square", 0x29, false, false, u"²", u"`"},
      {"dead circumflex", 0x1A, false, false, u"ACCENT CIRCONFLEXE", u"["},
      {"less than", 0x56, false, false, u"<", u"\\"},
      {"F13", 0x64, false, false, u"F13", u"F13"},
      {"F10", 0x44, false, false, u"F10", u"F10"},
      {"keypad enter", 0x1C, true, false, u"ENTREE (PAVE NUM.)", u"Num Enter"},
      {"no such key", 0x10, true, false, u"", u""},
  };
  const DWORD me = d->getCurrentThreadId();
  for (HKL layout : {kLayoutFrench, kLayoutUnitedStates}) {
    d->driver().setKeyboardLayout(me, layout);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      LPARAM lParam = (LPARAM{c.scan} << 16) | (c.extended ? LPARAM{1} << 24 : 0) | (c.eitherSide ? LPARAM{1} << 25 : 0);
      std::array<char16_t, 80> buffer{};
      int n = d->getKeyNameText(lParam, buffer);
      EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(n)), layout == kLayoutFrench ? c.french : c.us);
    }
  }
  // A short buffer gets what fits and its NUL.
  d->driver().setKeyboardLayout(me, kLayoutFrench);
  std::array<char16_t, 4> small{u'x', u'x', u'x', u'x'};
  EXPECT_EQ(d->getKeyNameText(LPARAM{0x36} << 16, small), 3);
  EXPECT_EQ(std::u16string(small.data()), u"MAJ");
}

}  // namespace
}  // namespace vrel::win
