#include "pairing/frame.h"

#include <gtest/gtest.h>

namespace vrel::pairing {
namespace {

TEST(PairingFrame, KeysInRecordOrderAndEmptyOnesLeftOut) {
  const Message full{.type = "t", .name = "n", .platform = "p", .nonce = "o", .request_id = "r",
                     .code = "c", .secret = "s", .commitment = "m", .reason = "é"};
  EXPECT_EQ(encodeFrame(full).value(),
            "{\"v\":3,\"type\":\"t\",\"name\":\"n\",\"platform\":\"p\",\"nonce\":\"o\",\"request_id\":\"r\","
            "\"code\":\"c\",\"secret\":\"s\",\"commitment\":\"m\",\"reason\":\"é\"}\n");
  EXPECT_EQ(encodeFrame(Message{.type = "pair_cancel", .request_id = "abc"}).value(),
            "{\"v\":3,\"type\":\"pair_cancel\",\"request_id\":\"abc\"}\n");
  EXPECT_EQ(decodeFrame("{\"v\":3,\"type\":\"t\",\"name\":\"n\",\"platform\":\"p\",\"nonce\":\"o\","
                        "\"request_id\":\"r\",\"code\":\"c\",\"secret\":\"s\",\"commitment\":\"m\",\"reason\":\"é\"}")
                .value(),
            full);
}

TEST(PairingFrame, LimitCountsTheLineFeed) {
  const size_t overhead = encodeFrame(Message{.type = "x", .reason = "r"}).value().size() - 2;  // "r" and "\n"
  const auto frameOf = [&](size_t jsonBytes) {
    return encodeFrame(Message{.type = "x", .reason = std::string(jsonBytes - overhead, 'r')});
  };
  auto fits = frameOf(4095);
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->size(), 4096u);
  EXPECT_EQ(fits->back(), '\n');
  auto tooLarge = frameOf(4096);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text(), kErrFrameTooLarge);
}

TEST(PairingFrame, DecodeRefusals) {
  struct Case {
    std::string name;
    std::string line;
    std::string error;  // empty: decodes
  };
  const std::vector<Case> cases = {
      {"empty line", "", "invalid pairing frame size"},
      {"over the limit", "{\"v\":3,\"type\":\"" + std::string(4100, 'x') + "\"}", "invalid pairing frame size"},
      {"version 2", R"({"v":2,"type":"pair_hello"})", "invalid pairing message version or type"},
      {"no version", R"({"type":"pair_hello"})", "invalid pairing message version or type"},
      {"no type", R"({"v":3})", "invalid pairing message version or type"},
      {"empty type", R"({"v":3,"type":""})", "invalid pairing message version or type"},
      {"unknown key", R"({"v":3,"type":"pair_hello","extra":1})", "json: unknown field \"extra\""},
      {"not JSON", "hello", "invalid character 'h' looking for beginning of value"},
      {"text after the value is not examined", R"({"v":3,"type":"pair_hello"} garbage)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = decodeFrame(c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(m) << m.error().text();
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().text(), c.error);
    }
  }
}

TEST(PairingFrame, DecodeExactAlphabetsAndLengths) {
  struct Case {
    std::string name;
    std::string text;
    size_t length;
    std::string label;
    std::string error;
  };
  const std::string thirtyTwo = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";  // bytes 0..31
  const std::vector<Case> cases = {
      {"standard 32 bytes", thirtyTwo, 32, "client nonce", ""},
      {"padding refused", thirtyTwo + "=", 32, "client nonce", "client nonce must contain exactly 32 bytes"},
      {"31 bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg", 32, "client commitment",
       "client commitment must contain exactly 32 bytes"},
      {"request id is URL-safe", "-_-_-_-_-_-_-_-_-_-_-w", 16, "request id", ""},
      {"standard alphabet refused for request id", "+/+/+/+/+/+/+/+/+/+/+w", 16, "request id",
       "request id must contain exactly 16 bytes"},
      {"URL-safe refused elsewhere", "-_-_-_-_-_-_-_-_-_-_-w", 16, "server nonce",
       "server nonce must contain exactly 16 bytes"},
      {"empty secret", "", 32, "pair secret", "pair secret must contain exactly 32 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = decodeExact(c.text, c.length, c.label);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes) << bytes.error().text();
      EXPECT_EQ(bytes->size(), c.length);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vrel::pairing
