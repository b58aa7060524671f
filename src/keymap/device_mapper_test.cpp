#include "keymap/device_mapper.h"

#include <gtest/gtest.h>

#include "keymap/usage.h"

namespace vrel::keymap {
namespace {

using Outputs = std::vector<Output>;

Output press(uint16_t u) { return keyOutput(u, true); }
Output release(uint16_t u) { return keyOutput(u, false); }

constexpr uint16_t kC = 6, kV = 25, kM = 16, kSlash = 56;

// The controlled computer: c printed on the key at the v position, and a logical slash
// that types "?" with Shift and "¿" with Shift and Alt.
DeviceProfile controlled() {
  DeviceProfile p;
  p.Layout[kV].Normal = "c";
  p.Layout[kC].Normal = "v";
  p.Bindings[kM] = {0, "c", "C", "", ""};
  p.Bindings[kSlash] = {0, "", "?", "/", "¿"};
  return p;
}

TEST(DeviceMapper, ShortcutFollowsTheLetterTyped) {
  DeviceMapper m("windows");
  const DeviceProfile p = controlled();
  EXPECT_EQ(m.Handle(LeftControl, true, false, p), Outputs{press(LeftControl)});
  // Logical m types c there, and c sits on the v key: the shortcut is Control + that key.
  EXPECT_EQ(m.Handle(kM, true, false, p), Outputs{press(kV)});
  EXPECT_EQ(m.Handle(kM, false, false, p), Outputs{release(kV)});
  EXPECT_EQ(m.Handle(LeftControl, false, false, p), Outputs{release(LeftControl)});
  // Without Control the same key types its text.
  EXPECT_EQ(m.Handle(kM, true, false, p), Outputs{textOutput(kM, "c", "")});
}

TEST(DeviceMapper, LayerTextsAroundHeldModifiers) {
  DeviceMapper m("linux");
  const DeviceProfile p = controlled();
  EXPECT_EQ(m.Handle(RightShift, true, false, p), Outputs{press(RightShift)});
  EXPECT_EQ(m.Handle(kSlash, true, false, p),
            (Outputs{release(RightShift), textOutput(kSlash, "?", ""), press(RightShift)}));
  // An auto-repeat types the text again.
  EXPECT_EQ(m.Handle(kSlash, true, true, p),
            (Outputs{release(RightShift), textOutput(kSlash, "?", ""), press(RightShift)}));
  EXPECT_EQ(m.Handle(kSlash, false, false, p), Outputs{});
  EXPECT_EQ(m.Handle(LeftAlt, true, false, p), Outputs{press(LeftAlt)});
  EXPECT_EQ(m.Handle(kSlash, true, false, p),
            (Outputs{release(LeftAlt), release(RightShift), textOutput(kSlash, "¿", ""), press(RightShift),
                     press(LeftAlt)}));
  EXPECT_EQ(m.Handle(kSlash, false, false, p), Outputs{});
  EXPECT_EQ(m.Handle(RightShift, false, false, p), Outputs{release(RightShift)});
  EXPECT_EQ(m.Handle(kSlash, true, false, p), (Outputs{release(LeftAlt), textOutput(kSlash, "/", ""), press(LeftAlt)}));
}

TEST(DeviceMapper, PlainKeysRepeatsAndReleases) {
  DeviceMapper m("windows");
  const DeviceProfile p = controlled();
  EXPECT_EQ(m.Handle(kC, false, false, p), Outputs{});  // never pressed
  EXPECT_EQ(m.Handle(kC, true, false, p), Outputs{press(kV)});  // logical c is on the v key there
  EXPECT_EQ(m.Handle(kC, true, false, p), Outputs{});
  EXPECT_EQ(m.Handle(kC, true, true, p), (Outputs{keyOutput(kV, true, true)}));
  EXPECT_EQ(m.Handle(LeftShift, true, false, p), Outputs{press(LeftShift)});
  EXPECT_EQ(m.Handle(LeftShift, true, true, p), Outputs{});  // a modifier does not repeat
  EXPECT_EQ(m.Handle(kC, false, false, p), Outputs{release(kV)});
  m.Reset();
  EXPECT_EQ(m.Handle(LeftShift, false, false, p), Outputs{});
}

TEST(DeviceMapper, DarwinTargetGetsCommandForControl) {
  DeviceMapper m("darwin");
  const DeviceProfile p;
  EXPECT_EQ(m.Handle(LeftControl, true, false, p), Outputs{press(LeftGUI)});
  // Command is held there, so a bound text is not typed: the key is a shortcut.
  DeviceProfile bound;
  bound.Bindings[kSlash] = {0, "/", "?", "", ""};
  EXPECT_EQ(m.Handle(kSlash, true, false, bound), Outputs{press(kSlash)});
  // A key taken while held keeps its translation when the profile changes.
  EXPECT_EQ(m.Handle(kSlash, false, false, controlled()), Outputs{release(kSlash)});
}

}  // namespace
}  // namespace vrel::keymap
