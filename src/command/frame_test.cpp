#include "command/frame.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::command {
namespace {

TEST(CommandFrame, KeysInRecordOrderAndEmptyOnesLeftOut) {
  const Frame full{.data = R"({ "b": [1, 2.50], "a": "<" })",
                   .type = "t",
                   .nonce = "n",
                   .server_id = "s",
                   .proof = "p",
                   .edge = "left",
                   .screen_offset = -1.5,
                   .screen_local_scale = 0.25,
                   .screen_remote_scale = 4,
                   .accepted = false,
                   .reason = "r"};
  const std::string line =
      R"({"data":{"b":[1,2.50],"a":"\u003c"},"v":4,"type":"t","nonce":"n","server_id":"s","proof":"p",)"
      R"("edge":"left","screen_offset":-1.5,"screen_local_scale":0.25,"screen_remote_scale":4,"accepted":false,)"
      R"("reason":"r"})";
  EXPECT_EQ(encodeFrame(full).value(), line + "\n");
  Frame back = decodeFrame(line).value();
  EXPECT_EQ(back.data, R"({"b":[1,2.50],"a":"\u003c"})");
  back.data = full.data;
  EXPECT_EQ(back, full);

  EXPECT_EQ(encodeFrame(Frame{.type = "stop"}).value(), "{\"v\":4,\"type\":\"stop\"}\n");
  EXPECT_EQ(encodeFrame(Frame{.type = "result", .accepted = true}).value(),
            "{\"v\":4,\"type\":\"result\",\"accepted\":true}\n");
}

TEST(CommandFrame, DataNullIsPresentAndInvalidDataIsNotWritten) {
  EXPECT_EQ(decodeFrame(R"({"data":null,"v":4,"type":"stop"})").value().data, "null");
  EXPECT_EQ(decodeFrame(R"({"v":4,"type":"stop"})").value().data, "");
  EXPECT_EQ(encodeFrame(Frame{.data = "null", .type = "x"}).value(), "{\"data\":null,\"v\":4,\"type\":\"x\"}\n");
  EXPECT_FALSE(encodeFrame(Frame{.data = "{", .type = "x"}));
  EXPECT_FALSE(encodeFrame(Frame{.type = "x", .screen_offset = std::numeric_limits<double>::quiet_NaN()}));
}

TEST(CommandFrame, LimitCountsTheLineFeed) {
  const size_t overhead = encodeFrame(Frame{.type = "x", .reason = "r"}).value().size() - 2;
  const auto frameOf = [&](size_t jsonBytes) {
    return encodeFrame(Frame{.type = "x", .reason = std::string(jsonBytes - overhead, 'r')});
  };
  auto fits = frameOf(131071);
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->size(), 131072u);
  auto tooLarge = frameOf(131072);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text(), "command frame exceeds limit");
}

TEST(CommandFrame, DecodeRefusals) {
  struct Case {
    std::string name;
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty line", "", "invalid command frame size"},
      {"version 3", R"({"v":3,"type":"hello"})", "invalid command frame"},
      {"no version", R"({"type":"hello"})", "invalid command frame"},
      {"empty type", R"({"v":4,"type":""})", "invalid command frame"},
      {"extra key", R"({"v":4,"type":"hello","extra":true})", "json: unknown field \"extra\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = decodeFrame(c.line);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), c.error);
  }
}

TEST(CommandFrame, AcceptedMustBeABoolean) {
  EXPECT_FALSE(decodeFrame(R"({"v":4,"type":"result","accepted":"yes"})"));
  EXPECT_EQ(decodeFrame(R"({"v":4,"type":"result","accepted":null})").value().accepted, std::nullopt);
}

}  // namespace
}  // namespace vrel::command
