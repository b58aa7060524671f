#include "mouseproto/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "mouseproto/testing_frames.h"

namespace vrel::mouseproto {
namespace {

using testing::kAllTypes;
using testing::validFrame;

TEST(Validate, EveryTypeHasAValidFrame) {
  for (const char* type : kAllTypes) {
    SCOPED_TRACE(type);
    auto valid = validFrame(type).Validate();
    EXPECT_TRUE(valid) << valid.error().text();
  }
}

TEST(Validate, VersionComesBeforeType) {
  Message m = validFrame("move");
  m.Version = 4;
  EXPECT_EQ(m.Validate().error().text(), "unsupported protocol version 4");
  m.Version = 0;
  m.Type = "";
  EXPECT_EQ(m.Validate().error().text(), "unsupported protocol version 0");
  m.Version = 5;
  EXPECT_EQ(m.Validate().error().text(), "unsupported message type \"\"");
  m.Type = "Move";
  EXPECT_EQ(m.Validate().error().text(), "unsupported message type \"Move\"");
}

struct Case {
  const char* name;
  const char* type;
  std::function<void(Message&)> change;
  std::string want;  // empty: the frame stays valid
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message m = validFrame(c.type);
    c.change(m);
    auto got = m.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.want);
    }
  }
}

TEST(Validate, Handshake) {
  runCases({
      {"hello without return edge", "client_hello", [](Message& m) { m.ReturnEdge = ""; },
       "unsupported screen edge \"\""},
      {"hello with centre edge", "client_hello", [](Message& m) { m.ReturnEdge = "center"; },
       "unsupported screen edge \"center\""},
      {"hello with a padded nonce", "client_hello", [](Message& m) { m.ClientNonce += "="; },
       "client nonce must be raw base64 encoding of exactly 32 bytes"},
      {"hello with an empty nonce", "client_hello", [](Message& m) { m.ClientNonce = ""; },
       "client nonce must be raw base64 encoding of exactly 32 bytes"},
      {"nonce with line breaks inside", "client_hello",
       [](Message& m) { m.ClientNonce.insert(10, "\r\n"); }, ""},
      {"nonce whose last digit has low bits set", "client_hello",
       [](Message& m) { m.ClientNonce.back() = 'B'; }, ""},
      {"challenge with a 31-byte nonce", "server_challenge",
       [](Message& m) { m.ServerNonce = std::string(41, 'A') + "A"; },
       "server nonce must be raw base64 encoding of exactly 32 bytes"},
      {"challenge with a 15-byte id", "server_challenge", [](Message& m) { m.ServerID = "AAAAAAAAAAAAAAAAAAAA"; },
       "server id must be raw base64 encoding of exactly 16 bytes"},
      {"proof of 16 bytes", "client_proof", [](Message& m) { m.Proof = testing::kEpoch; },
       "authentication proof must be raw base64 encoding of exactly 32 bytes"},
      {"server proof that is not base64", "server_proof", [](Message& m) { m.Proof[3] = '!'; },
       "authentication proof must be raw base64 encoding of exactly 32 bytes"},
      {"ready of the largest screen", "ready", [](Message& m) { m.ScreenWidth = m.ScreenHeight = 262144; }, ""},
      {"ready too wide", "ready", [](Message& m) { m.ScreenWidth = 262145; },
       "ready message requires positive screen bounds"},
      {"ready of no height", "ready", [](Message& m) { m.ScreenHeight = 0; },
       "ready message requires positive screen bounds"},
      {"ready left of the main screen", "ready", [](Message& m) { m.ScreenLeft = -1920; }, ""},
  });
}

TEST(Validate, Envelope) {
  runCases({
      {"heartbeat without cycle", "heartbeat", [](Message&) {}, ""},
      {"heartbeat with seq 0", "heartbeat", [](Message& m) { m.Seq = 0; },
       "input message requires non-zero sequence"},
      {"heartbeat with a 15-byte epoch", "heartbeat", [](Message& m) { m.Epoch = "AAAAAAAAAAAAAAAAAAAA"; },
       "input epoch must be raw base64 encoding of exactly 16 bytes"},
      {"heartbeat without time", "heartbeat", [](Message& m) { m.ClientNanos = 0; },
       "input message requires non-zero monotonic client time"},
      {"epoch is checked before seq", "release_all",
       [](Message& m) {
         m.Epoch = "";
         m.Seq = 0;
       },
       "input epoch must be raw base64 encoding of exactly 16 bytes"},
      {"release all without cycle", "release_all", [](Message&) {}, ""},
      {"pause without cycle", "pointer_pause", [](Message& m) { m.Cycle = 0; }, "pointer pause requires cycle"},
  });
}

TEST(Validate, PointerFrames) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  runCases({
      {"enter without edge or drag", "enter", [](Message&) {}, ""},
      {"enter with a routed edge", "enter", [](Message& m) { m.ReturnEdge = "top"; }, ""},
      {"enter with an unknown edge", "enter", [](Message& m) { m.ReturnEdge = "middle"; }, "invalid entry edge"},
      {"enter with a drag", "enter", [](Message& m) { m.DragID = std::string(32, 'a'); }, ""},
      {"enter with an upper-case drag id", "enter", [](Message& m) { m.DragID = std::string(31, 'a') + "A"; },
       "invalid drag ID"},
      {"enter with a short drag id", "enter", [](Message& m) { m.DragID = std::string(31, 'a'); },
       "invalid drag ID"},
      {"edge is checked before the envelope", "enter",
       [](Message& m) {
         m.ReturnEdge = "x";
         m.Seq = 0;
       },
       "invalid entry edge"},
      {"enter without cycle", "enter", [](Message& m) { m.Cycle = 0; }, "enter message requires a non-zero cycle"},
      {"enter past the edge's end", "enter", [](Message& m) { m.Y = 1.0000001; },
       "invalid normalized y coordinate 1.0000001"},
      {"enter before the edge", "enter", [](Message& m) { m.Y = -0.5; }, "invalid normalized y coordinate -0.5"},
      {"enter at NaN", "enter", [kNaN](Message& m) { m.Y = kNaN; }, "invalid normalized y coordinate NaN"},
      {"enter at infinity", "exit", [](Message& m) { m.Y = INFINITY; }, "invalid normalized y coordinate +Inf"},
      {"exit at both ends", "exit", [](Message& m) { m.Y = 1; }, ""},
      {"exit without cycle", "exit", [](Message& m) { m.Cycle = 0; }, "exit message requires a non-zero cycle"},
      {"move of nothing", "move", [](Message& m) { m.DX = 0; }, "zero mouse movement is not transmitted"},
      {"move without cycle", "move", [](Message& m) { m.Cycle = 0; }, "move message requires a non-zero cycle"},
      {"move dx 32768", "move", [](Message& m) { m.DX = 32768; }, ""},
      {"move dx -32768", "move", [](Message& m) { m.DX = -32768; }, ""},
      {"move dx 32769", "move", [](Message& m) { m.DX = 32769; }, "mouse movement exceeds preview limit"},
      {"move dx -32769", "move", [](Message& m) { m.DX = -32769; }, "mouse movement exceeds preview limit"},
      {"move dy of the most negative int32", "move",
       [](Message& m) { m.DY = std::numeric_limits<int32_t>::min(); }, "mouse movement exceeds preview limit"},
      {"button x2 up", "button",
       [](Message& m) {
         m.Button = "x2";
         m.Down = false;
       },
       ""},
      {"button without cycle", "button", [](Message& m) { m.Cycle = 0; },
       "button message requires a non-zero cycle"},
      {"button x3", "button", [](Message& m) { m.Button = "x3"; }, "unsupported mouse button \"x3\""},
      {"button without state", "button", [](Message& m) { m.Down.reset(); }, "button message requires down state"},
      {"wheel 12000", "wheel", [](Message& m) { m.Vertical = 12000; }, ""},
      {"wheel 12001", "wheel", [](Message& m) { m.Vertical = 12001; }, "mouse wheel movement exceeds preview limit"},
      {"wheel -12001 sideways", "wheel", [](Message& m) { m.Horizontal = -12001; },
       "mouse wheel movement exceeds preview limit"},
      {"wheel of nothing", "wheel", [](Message& m) { m.Vertical = 0; }, "zero wheel movement is not transmitted"},
      {"wheel without cycle", "wheel", [](Message& m) { m.Cycle = 0; }, "wheel message requires a non-zero cycle"},
      {"resume without edge", "pointer_resume", [](Message& m) { m.ReturnEdge = ""; },
       "unsupported screen edge \"\""},
      {"resume without cycle", "pointer_resume", [](Message& m) { m.Cycle = 0; }, "pointer resume requires cycle"},
      {"resume past the end", "pointer_resume", [](Message& m) { m.Y = 2; }, "invalid normalized y coordinate 2"},
  });
}

TEST(Validate, KeyboardFrames) {
  runCases({
      {"key usage 3", "key", [](Message& m) { m.KeyUsage = 3; },
       "key message requires a supported physical HID usage"},
      {"key usage 232", "key", [](Message& m) { m.KeyUsage = 232; },
       "key message requires a supported physical HID usage"},
      {"key usage 231", "key", [](Message& m) { m.KeyUsage = 231; }, ""},
      {"key without cycle", "key", [](Message& m) { m.Cycle = 0; }, "key message requires a non-zero cycle"},
      {"key without state", "key", [](Message& m) { m.Down.reset(); }, "key message requires down state"},
      {"key repeat without state", "key",
       [](Message& m) {
         m.Down.reset();
         m.Repeat = true;
       },
       "key message requires down state"},
      {"key up", "key", [](Message& m) { m.Down = false; }, ""},
      {"key repeat down", "key", [](Message& m) { m.Repeat = true; }, ""},
      {"key repeat up", "key",
       [](Message& m) {
         m.Down = false;
         m.Repeat = true;
       },
       "key repeat is valid only for key-down"},
      {"text for key 223", "text", [](Message& m) { m.KeyUsage = 223; }, ""},
      {"text for a modifier", "text", [](Message& m) { m.KeyUsage = 224; }, "invalid text key identity"},
      {"text for usage 3", "text", [](Message& m) { m.KeyUsage = 3; }, "invalid text key identity"},
      {"text of 16 characters", "text", [](Message& m) { m.Text = "abcdefghijklmnop"; }, ""},
      {"text of 17 characters", "text", [](Message& m) { m.Text = "abcdefghijklmnopq"; },
       "text requires 1..16 printable characters"},
      {"empty text", "text", [](Message& m) { m.Text = ""; }, "text requires 1..16 printable characters"},
      {"text with a tab", "text", [](Message& m) { m.Text = "a\tb"; }, "text requires 1..16 printable characters"},
      {"text without cycle", "text", [](Message& m) { m.Cycle = 0; },
       "keyboard correction requires a non-zero cycle"},
      {"action select all", "action", [](Message& m) { m.Action = "select_all"; }, ""},
      {"action print", "action", [](Message& m) { m.Action = "print"; }, "unsupported keyboard action"},
      {"action without cycle", "action", [](Message& m) { m.Cycle = 0; },
       "keyboard correction requires a non-zero cycle"},
      {"hold off", "keyboard_hold",
       [](Message& m) {
         m.Down = false;
         m.Text = "";
       },
       ""},
      {"hold without state", "keyboard_hold", [](Message& m) { m.Down.reset(); }, "invalid keyboard hold notice"},
      {"hold without cycle", "keyboard_hold", [](Message& m) { m.Cycle = 0; }, "invalid keyboard hold notice"},
      {"hold owner of 256 bytes", "keyboard_hold", [](Message& m) { m.Text = std::string(256, 'x'); }, ""},
      {"hold owner of 257 bytes", "keyboard_hold", [](Message& m) { m.Text = std::string(257, 'x'); },
       "invalid keyboard hold notice"},
  });
}

TEST(Validate, ReceiverFrames) {
  runCases({
      {"leave with a 15-byte epoch", "leave", [](Message& m) { m.Epoch = "AAAAAAAAAAAAAAAAAAAA"; },
       "leave epoch must be raw base64 encoding of exactly 16 bytes"},
      {"leave without seq", "leave", [](Message& m) { m.Seq = 0; }, "leave message requires sequence"},
      {"leave without cycle", "leave", [](Message& m) { m.Cycle = 0; }, "leave message requires a non-zero cycle"},
      {"leave off the edge", "leave", [](Message& m) { m.Y = -0.1; }, "invalid normalized y coordinate -0.1"},
      {"leave needs no client time", "leave", [](Message& m) { m.ClientNanos = 0; }, ""},
      {"ack without epoch", "heartbeat_ack", [](Message& m) { m.Epoch = ""; },
       "heartbeat epoch must be raw base64 encoding of exactly 16 bytes"},
      {"ack without seq", "heartbeat_ack", [](Message& m) { m.Seq = 0; },
       "heartbeat acknowledgement requires sequence"},
      {"error of the longest code and detail", "error",
       [](Message& m) {
         m.Code = std::string(64, 'c');
         m.Detail = std::string(256, 'd');
       },
       ""},
      {"error with a 65-byte code", "error", [](Message& m) { m.Code = std::string(65, 'c'); },
       "error message exceeds preview limits"},
      {"error with a 257-byte detail", "error", [](Message& m) { m.Detail = std::string(257, 'd'); },
       "error message exceeds preview limits"},
      {"error without code", "error",
       [](Message& m) {
         m.Code = "";
         m.Detail = "why";
       },
       "error message requires code"},
  });
}

TEST(Validate, Edges) {
  for (const char* edge : {"top", "bottom", "left", "right"}) EXPECT_TRUE(ValidEdge(edge)) << edge;
  for (const char* edge : {"", "Left", "center", "left "}) EXPECT_FALSE(ValidEdge(edge)) << edge;
}

}  // namespace
}  // namespace vrel::mouseproto
