#include "historyhotkey/historyhotkey.h"

#include <gtest/gtest.h>

namespace vrel::historyhotkey {
namespace {

TEST(Parse, ValidAndInvalidTexts) {
  struct Case {
    std::string text;
    std::optional<std::string> canonical;  // unset when the text is refused
  };
  const Case cases[] = {
      {"CTRL+SHIFT+V", "CTRL+SHIFT+V"},
      {"SHIFT+CTRL+V", "CTRL+SHIFT+V"},
      {"ALT+F13", "ALT+F13"},
      {"V", "V"},
      {"SUPER+HID:2C", "SUPER+HID:2C"},
      {"SHIFT+ALT+SUPER+CTRL+1", "CTRL+ALT+SUPER+SHIFT+1"},
      {"F24", "F24"},
      {"ctrl+shift+v", std::nullopt},
      {"CTRL+CTRL+V", std::nullopt},
      {"CTRL+", std::nullopt},
      {"CTRL+v", std::nullopt},
      {"CTRL+F25", std::nullopt},
      {"", std::nullopt},
      {"+V", std::nullopt},
      {"CTRL++V", std::nullopt},
      {" CTRL+V", std::nullopt},
      {"CTRL+V ", std::nullopt},
      {"META+V", std::nullopt},
      {"CTRL+HID:3A", std::nullopt},  // that key is named F1
      {"CTRL+HID:2c", std::nullopt},
      {"CTRL+VV", std::nullopt},
      {"CTRL+É", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Shortcut> s = Parse(c.text);
    ASSERT_EQ(s.has_value(), c.canonical.has_value());
    if (s) {
      EXPECT_EQ(s->String(), *c.canonical);
    }
  }
  EXPECT_EQ(Parse("SHIFT+CTRL+V"), (Shortcut{Control | Shift, "V"}));
  EXPECT_EQ(Parse(kDefault)->String(), kDefault);
}

TEST(Label, FrenchNames) {
  const KeyLabel local = [](std::string_view key) { return key == "HID:2C" ? std::string("Espace") : std::string(key); };
  EXPECT_EQ(historyHotkeyLabel("CTRL+SHIFT+V", local), "Ctrl + Maj + V");
  EXPECT_EQ(historyHotkeyLabel("SHIFT+SUPER+ALT+CTRL+HID:2C", local), "Ctrl + Alt + Win + Maj + Espace");
  EXPECT_EQ(historyHotkeyLabel("F13", local), "F13");
  EXPECT_EQ(historyHotkeyLabel("ctrl+v", local), "Choisir un raccourci…");
}

}  // namespace
}  // namespace vrel::historyhotkey
