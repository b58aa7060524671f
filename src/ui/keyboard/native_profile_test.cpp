#include "ui/keyboard/native_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/utf16.h"
#include "keymap/usage.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

class NativeProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop_->driver().setKeyboardLayout(desktop_->getCurrentThreadId(), win::kLayoutFrench); }

  // What the key types with no modifier, the keyboard state taken into account and changed.
  std::u16string type(uint16_t scan) {
    std::array<uint8_t, 256> state{};
    std::array<char16_t, 16> buffer{};
    win::UINT vk = desktop_->mapVirtualKeyEx(scan, win::MAPVK_VSC_TO_VK_EX, win::kLayoutFrench);
    int n = desktop_->toUnicodeEx(vk, scan, state, buffer, 0, win::kLayoutFrench);
    return std::u16string(buffer.data(), static_cast<size_t>(n < 0 ? -n : n));
  }

  std::shared_ptr<win::Desktop> desktop_ = win::Desktop::create();
};

TEST_F(NativeProfileTest, FrenchLayoutGivesEachKeyItsCharactersAndName) {
  keymap::DeviceProfile profile = nativeKeyboardProfile(*desktop_);
  EXPECT_EQ(profile.Revision, 0u);
  EXPECT_TRUE(profile.Bindings.empty());
  EXPECT_TRUE(keymap::ValidateDeviceProfile(profile)) << "the node must accept what is sent";
  EXPECT_EQ(profile.Layout.size(), 113u) << "every key of the adapter's table";

  struct Case {
    const char* name;
    uint16_t usage;
    keymap::KeyLegend legend;
  };
  const Case cases[] = {
      {"A key of AZERTY", 20, {"A", "a", "A", "", ""}},
      {"Q key of AZERTY", 4, {"Q", "q", "Q", "", ""}},
      {"space", 44, {"ESPACE", " ", " ", "", ""}},
      {"digit row with AltGr", 31, {"É", "é", "2", "~", ""}},
      {"dead circumflex, name cut to 16", 47, {"ACCENT CIRCONFLE", "^", "¨", "", ""}},
      {"Enter types a control character", 40, {"ENTREE", "", "", "", ""}},
      {"left Shift", 225, {"MAJ", "", "", "", ""}},
      {"right Control", 228, {"CTRL DROITE", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(profile.Layout.contains(c.usage));
    EXPECT_EQ(profile.Layout.at(c.usage), c.legend);
  }
  EXPECT_EQ(keyboardLabel(profile, 20, 0), "a");
  EXPECT_EQ(keyboardLabel(profile, 20, 1), "A");
  EXPECT_EQ(keyboardLabel(profile, 31, 2), "~");
  EXPECT_EQ(keyboardLabel(profile, 44, 0), "ESPACE") << "one space is named by its label";
  EXPECT_EQ(keyboardLabel(profile, 20, 2), "A") << "an empty layer is named by its label";
  EXPECT_EQ(keyboardLabel(profile, 225, 1), "MAJ");
}

TEST_F(NativeProfileTest, KeysOutsideTheAdaptersTableHaveNoLegendAndBuiltInNames) {
  keymap::DeviceProfile profile = nativeKeyboardProfile(*desktop_);
  for (uint16_t usage : {70, 71, 72, 101}) EXPECT_FALSE(profile.Layout.contains(usage)) << usage;
  EXPECT_EQ(keyboardLabel(profile, 70, 0), "Prt");
  EXPECT_EQ(keyboardLabel(profile, 71, 0), "Scroll");
  EXPECT_EQ(keyboardLabel(profile, 72, 3), "Pause");
  EXPECT_EQ(keyboardLabel(profile, 104, 0), "F13");
}

TEST_F(NativeProfileTest, ReadingDeadKeysLeavesTheKeyboardStateAlone) {
  keymap::DeviceProfile profile = nativeKeyboardProfile(*desktop_);
  EXPECT_EQ(profile.Layout.at(47).Normal, "^");
  EXPECT_EQ(type(0x12), u"e") << "no dead key is left pending";
  ASSERT_EQ(type(0x1A), u"^");
  (void)nativeKeyboardProfile(*desktop_);
  EXPECT_EQ(type(0x12), u"ê") << "the pending dead key is still there";
}

TEST_F(NativeProfileTest, KeysWindowsCannotNameAreCalledTouche) {
  desktop_->failCall("GetKeyNameTextW", win::ERROR_INVALID_PARAMETER, 0);
  EXPECT_EQ(scanLabel(*desktop_, win::LPARAM{0x2A} << 16), "Touche");
  keymap::DeviceProfile profile = nativeKeyboardProfile(*desktop_);
  EXPECT_EQ(profile.Layout.at(40).Label, "Touche");
  EXPECT_EQ(profile.Layout.at(20).Normal, "a");
}

TEST_F(NativeProfileTest, ScanLabelReadsTheKeyMessageForm) {
  EXPECT_EQ(scanLabel(*desktop_, win::LPARAM{0x36} << 16), "MAJ DROITE");
  EXPECT_EQ(scanLabel(*desktop_, (win::LPARAM{0x1D} << 16) | (win::LPARAM{1} << 24)), "CTRL DROITE");
  EXPECT_EQ(scanLabel(*desktop_, (win::LPARAM{0x10} << 16) | (win::LPARAM{1} << 24)), "Touche");
}

// The modifiers come from the key state the thread's own messages left, as GetKeyState reads it.
TEST_F(NativeProfileTest, PressedModifiersReadTheThreadsKeyState) {
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return desktop_->defWindowProc(h, m, w, l);
  };
  wc.hInstance = desktop_->getModuleHandle().value();
  wc.lpszClassName = u"Keys";
  ASSERT_TRUE(desktop_->registerClassEx(wc));
  const win::HWND window =
      desktop_->createWindowEx(0, u"Keys", u"", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 100, win::kNoWindow,
                               wc.hInstance)
          .value();
  ASSERT_TRUE(desktop_->setForegroundWindow(window));
  desktop_->setFocus(window);
  auto hold = [&](std::initializer_list<uint8_t> keys, bool down) {
    for (uint8_t vk : keys) ASSERT_TRUE(desktop_->driver().keyVk(vk, down));
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  };
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> keys;
    uint8_t bits;
  };
  const Case cases[] = {
      {"nothing held", {}, 0},
      {"left Ctrl", {win::VK_LCONTROL}, 1},
      {"right Ctrl", {win::VK_RCONTROL}, 1},
      {"right Shift", {win::VK_RSHIFT}, 2},
      {"left Alt", {win::VK_LMENU}, 4},
      {"right Alt", {win::VK_RMENU}, 4},
      {"left Windows", {win::VK_LWIN}, 8},
      {"right Windows", {win::VK_RWIN}, 8},
      {"all four", {win::VK_LCONTROL, win::VK_LSHIFT, win::VK_LMENU, win::VK_RWIN}, 15},
      {"a letter is no modifier", {'A'}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold(c.keys, true);
    EXPECT_EQ(pressedModifiers(*desktop_), c.bits);
    hold(c.keys, false);
    EXPECT_EQ(pressedModifiers(*desktop_), 0);
  }
}

TEST(DecodeKeyboardRules, ReadsAWholeListOrNothing) {
  const std::string rule =
      R"({"direction":"windows>darwin","source_usage":20,"source_modifiers":1,"target_kind":"text",)"
      R"("target_text":"@","comment":"an unknown key is ignored"})";
  struct Case {
    const char* name;
    std::string value;
    size_t rules;
  };
  const Case cases[] = {
      {"two rules", "[" + rule + "," + rule + "]", 2},
      {"an empty list", "[]", 0},
      {"not a list", R"("not a list")", 0},
      {"null", "null", 0},
      {"one object, not a list", rule, 0},
      {"one malformed element among good ones", "[" + rule + R"(,{"source_usage":"twenty"}])", 0},
      {"an element that is no object", "[" + rule + ",3]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = json::parse(c.value, json::Mode{});
    ASSERT_TRUE(value);
    const std::vector<keymap::Rule> read = decodeKeyboardRules(*value);
    ASSERT_EQ(read.size(), c.rules);
    for (const keymap::Rule& r : read) {
      EXPECT_EQ(r.Direction, "windows>darwin");
      EXPECT_EQ(r.SourceUsage, 20);
      EXPECT_EQ(r.SourceModifiers, 1);
      EXPECT_EQ(r.TargetText, "@");
    }
  }
}

TEST(LogicalAt, FollowsTheBindingsThenTheLayoutElseThePhysicalKey) {
  keymap::DeviceProfile profile;
  profile.Layout[4].Normal = "q";
  profile.Layout[20].Normal = "a";
  profile.Bindings[5].Usage = 100;  // b is typed by the key at 100
  struct Case {
    uint16_t physical, logical;
  };
  // The key at 5 produces no logical key any more: it is its own answer.
  for (const Case c : {Case{20, 4}, {4, 20}, {100, 5}, {5, 5}, {6, 6}, {0, 0}, {300, 300}}) {
    EXPECT_EQ(logicalAt(profile, c.physical, "windows"), c.logical) << c.physical;
  }
  EXPECT_EQ(logicalAt(profile, keymap::LeftGUI, "darwin"), keymap::LeftControl);
}

TEST(KeyboardLabel, WithoutALegendFallsBackToFNamesBuiltInNamesAndHexadecimal) {
  keymap::DeviceProfile profile;
  profile.Layout[4] = {"Q", "q", "Q", "", "Ω"};
  struct Case {
    uint16_t usage;
    int layer;
    std::string label;
  };
  const Case cases[] = {
      {4, 3, "Ω"},   {4, 9, "Ω"},       {4, -2, "q"},    {58, 0, "F1"},   {69, 1, "F12"}, {104, 0, "F13"},
      {115, 0, "F24"}, {86, 0, "−"},    {224, 0, "Ctrl"}, {230, 2, "AltGr"}, {88, 0, "Entrée"}, {101, 0, "65"},
      {0, 0, "00"},  {232, 0, "E8"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyboardLabel(profile, c.usage, c.layer), c.label) << c.usage << "/" << c.layer;
}

}  // namespace
}  // namespace vrel::ui
