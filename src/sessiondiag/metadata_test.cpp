#include "sessiondiag/metadata.h"

#include <gtest/gtest.h>

namespace vrel::sessiondiag {
namespace {

std::string recorded(std::string_view eventLine) {
  auto v = json::parse(eventLine, json::kStrict);
  if (!v) return "parse error: " + v.error().text();
  auto m = DariroMetadata(*v);
  if (!m) return "not recorded";
  auto data = json::encode(m->data);
  return m->event + " " + (data ? *data : data.error().text());
}

TEST(DariroMetadata, KeepsOnlyTheListedKeysOfShortPlainValues) {
  struct Case {
    const char* name;
    const char* line;
    const char* want;
  };
  const Case cases[] = {
      {"no keys kept", R"({"event":"engine_ready","version":"1.0"})", "engine_ready {}"},
      {"ui events", R"({"event":"node_stopped","error":"exit 1"})", "node_stopped {}"},
      {"restart", R"({"event":"restart_node"})", "restart_node {}"},
      {"session", R"({"event":"session","state":"connected","role":"source","peer":"Bureau"})",
       R"(session {"role":"source","state":"connected"})"},
      {"role over 32 bytes", R"({"event":"session","state":"idle","role":"abcdefghijklmnopqrstuvwxyz0123456"})",
       R"(session {"state":"idle"})"},
      {"role of exactly 32 bytes", R"({"event":"session","role":"abcdefghijklmnopqrstuvwxyz012345"})",
       R"(session {"role":"abcdefghijklmnopqrstuvwxyz012345"})"},
      {"paths and line breaks", R"({"event":"session","role":"C:\\Users","state":"a/b"})", "session {}"},
      {"line feed", R"({"event":"session","role":"a\nb","state":"a\rb"})", "session {}"},
      {"booleans", R"({"event":"sharing","armed":true,"restart_required":false,"plan":{"x":1}})",
       R"(sharing {"armed":true,"restart_required":false})"},
      {"objects and lists", R"({"event":"clipboard_state","enabled":[true],"ok":{"a":1}})", "clipboard_state {}"},
      {"null counts as absent", R"({"event":"clipboard_state","enabled":null,"ok":true})",
       R"(clipboard_state {"ok":true})"},
      {"numbers of every kind",
       R"({"event":"clipboard_transfer","direction":"send","status":"running","bytes_done":18446744073709551615,)"
       R"("bytes_total":-3,"bytes_per_second":1.5e3,"seconds_remaining":0.25,"items":2,"paths":["C:\\a"],"text":"x"})",
       R"(clipboard_transfer {"bytes_done":18446744073709551615,"bytes_per_second":1.5e3,"bytes_total":-3,)"
       R"("direction":"send","items":2,"seconds_remaining":0.25,"status":"running"})"},
      {"typing guard", R"({"event":"typing_guard","delay_ms":700,"key":"A"})", R"(typing_guard {"delay_ms":700})"},
      {"error events are not recorded", R"({"event":"error","message":"boom"})", "not recorded"},
      {"clipboard content is not recorded", R"({"event":"clipboard_text","text":"secret"})", "not recorded"},
      {"event of another type", R"({"event":3})", "not recorded"},
      {"no event", R"({"state":"connected"})", "not recorded"},
      {"not an object", R"(["session"])", "not recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorded(c.line), c.want);
  }
}

TEST(LogCategory, WarningsAndErrorsByTheFirstTextFound) {
  struct Case {
    const char* level;
    const char* message;
    std::optional<std::string> category;  // none: nothing recorded
    const char* level_written = "";
  };
  const Case cases[] = {
      {"Warning", "Connexion perdue ; le presse-papiers attend", "clipboard", "warning"},
      {"ERROR", "clipboard agent exited", "clipboard", "error"},
      {"warning", "Raccourci déjà pris", "hotkey", "warning"},
      {"error", "CONNEXION refusée", "connection", "error"},
      {"error", "session ended: raccourci", "hotkey", "error"},
      {"error", "panic: nil map", "panic", "error"},
      {"warning", "disk almost full", "other", "warning"},
      {"info", "clipboard agent started", std::nullopt},
      {"", "panic", std::nullopt},
      {"warn", "panic", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + c.message);
    const auto got = LogCategory(c.level, c.message);
    if (!c.category) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::map<std::string, std::string>{{"category", *c.category}, {"level", c.level_written}}));
  }
}

}  // namespace
}  // namespace vrel::sessiondiag
