#include "engine/keyboard/keyboard_device.h"

#include <gtest/gtest.h>

#include "lanline/frame_mode.h"

namespace vrel::engine {
namespace {

// A keyboard read from a reply without flags.
KeyboardDevice named(std::string id, std::string name, uint64_t revision) {
  KeyboardDevice d{.ID = std::move(id), .Name = std::move(name)};
  d.Profile.Revision = revision;
  return d;
}

constexpr std::string_view kBobID = "0123456789abcdef0123456789abcdef";

KeyboardDevice bobKeyboard() {
  KeyboardDevice d{.KeyboardRetention = true, .TextKeyIdentity = true, .ID = std::string(kBobID), .Name = "Bob",
                   .Platform = "windows"};
  d.Profile.Revision = 3;
  d.Profile.Layout[20].Normal = "a";
  return d;
}

TEST(KeyboardInfoReply, LocalKeyboardWithItsFlagsThenClipboardFormats) {
  auto reply = keyboardInfoReply(bobKeyboard());
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(*reply,
            R"({"keyboard_retention":true,"text_key_identity":true,"id":"0123456789abcdef0123456789abcdef",)"
            R"("name":"Bob","platform":"windows","profile":{"revision":3,"layout":{"20":{"normal":"a"}},)"
            R"("bindings":null},"clipboard_formats":true})");
  // The asking side reads it back whole, the member it does not define ignored.
  auto read = decodeKeyboardReply(*reply);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, bobKeyboard());
}

TEST(KeyboardReply, ReadLeniently) {
  struct Case {
    const char* name;
    std::string data;
    std::string error;  // empty: decodes to `want`
    KeyboardDevice want{};
  };
  const std::vector<Case> cases = {
      {"extra members", R"({"id":"x","platform":"linux","clipboard_formats":true,"future":{"a":[1]}})", "",
       KeyboardDevice{.ID = "x", .Platform = "linux"}},
      {"flags absent", R"({"id":"x","name":"N","profile":{"revision":2}})", "",
       named("x", "N", 2)},
      {"keys in another letter case, the later one wins", R"({"ID":"x","Id":"y","Text_Key_Identity":true})", "",
       KeyboardDevice{.TextKeyIdentity = true, .ID = "y"}},
      {"a flag of the wrong type", R"({"keyboard_retention":"yes"})", "cannot unmarshal"},
      {"a revision below zero", R"({"profile":{"revision":-1}})", "cannot unmarshal"},
      {"not an object", R"([1])", "cannot unmarshal"},
      {"no data", "", "unexpected end"},
      {"two values", R"({} {})", "after top-level value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = decodeKeyboardReply(c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(device) << device.error().text();
      EXPECT_EQ(*device, c.want);
    } else {
      ASSERT_FALSE(device);
      EXPECT_NE(device.error().text().find(c.error), std::string::npos) << device.error().text();
    }
  }
}

TEST(KeyboardRequest, DeviceGoesWithoutItsFlags) {
  auto request = keyboardRequest("keyboard_open", KeyboardPacket{.Workshop = std::string(32, 'a'), .Device = bobKeyboard()});
  ASSERT_TRUE(request) << request.error().text();
  EXPECT_EQ(request->Type, "keyboard_open");
  EXPECT_EQ(request->Data, R"({"workshop_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","device":{"id":)"
                           R"("0123456789abcdef0123456789abcdef","name":"Bob","platform":"windows","profile":)"
                           R"({"revision":3,"layout":{"20":{"normal":"a"}},"bindings":null}}})");
  EXPECT_EQ(request->Edge, "");
  EXPECT_EQ(request->ScreenOffset, 0);
  EXPECT_TRUE(command::validateRequest(*request));
}

TEST(KeyboardPacket, EmptyMembersLeftOutAndReadStrictly) {
  EXPECT_EQ(json::encode(KeyboardPacket{}).value(), "{}");

  const KeyboardPacket preview{.Observe = true, .Workshop = std::string(32, 'f'), .Usage = 4, .Label = "A",
                               .Layer = 2, .Sequence = 9};
  const std::string text = json::encode(preview).value();
  EXPECT_EQ(text, R"({"key_observe":true,"workshop_id":"ffffffffffffffffffffffffffffffff","key_usage":4,)"
                  R"("key_label":"A","key_layer":2,"sequence":9})");
  auto back = json::decode<KeyboardPacket>(text, lanline::kPeerFrameMode);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, preview);

  KeyboardPacket apply;
  apply.Profile.emplace().Revision = 4;
  EXPECT_EQ(json::decode<KeyboardPacket>(json::encode(apply).value(), lanline::kPeerFrameMode).value(), apply);

  // A request names only the packet's members; a usage past 16 bits is no key.
  EXPECT_FALSE(json::decode<KeyboardPacket>(R"({"key_usage":4,"clipboard_formats":true})", lanline::kPeerFrameMode));
  EXPECT_FALSE(json::decode<KeyboardPacket>(R"({"key_usage":65536})", lanline::kPeerFrameMode));
}

}  // namespace
}  // namespace vrel::engine
