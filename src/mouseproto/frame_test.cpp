#include "mouseproto/frame.h"

#include <gtest/gtest.h>

#include "mouseproto/plain_frame.h"
#include "mouseproto/testing_frames.h"

namespace vrel::mouseproto {
namespace {

using testing::kAllTypes;
using testing::kEpoch;
using testing::validFrame;

// A heartbeat line with its keys in the given text, for the decoding cases.
std::string heartbeat(const std::string& extra = "") {
  return R"({"v":5,"type":"heartbeat","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7)" + extra + "}";
}

TEST(Frame, EveryTypeRoundTrips) {
  for (const char* type : kAllTypes) {
    SCOPED_TRACE(type);
    const Message sent = validFrame(type);
    auto line = EncodeLine(sent);
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(line->back(), '\n');
    EXPECT_EQ(line->find('\n'), line->size() - 1);
    auto back = DecodeLine(*line);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, sent);
  }
}

TEST(Frame, KeysInRecordOrderWithOmissions) {
  struct Case {
    const char* name;
    Message message;
    std::string want;
  };
  Message keyUp = validFrame("key");
  keyUp.Down = false;
  Message hello = validFrame("client_hello");
  Message routedHello = hello;
  routedHello.Routed = true;
  Message error = validFrame("error");
  error.Detail = "<a&b>\u2028\u2029 \xff";
  Message ready = validFrame("ready");
  ready.ScreenLeft = -1920;
  Message hold = validFrame("keyboard_hold");
  hold.Down = false;
  hold.Text = "";
  const Case cases[] = {
      {"key up writes down false", keyUp,
       R"({"v":5,"type":"key","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,"key_usage":4,"down":false})"},
      {"heartbeat without cycle", validFrame("heartbeat"), heartbeat()},
      {"unrouted hello leaves routed out", hello,
       R"({"v":5,"type":"client_hello","client_nonce":")" + testing::kNonce + R"(","return_edge":"left"})"},
      {"routed hello", routedHello,
       R"({"v":5,"type":"client_hello","routed":true,"client_nonce":")" + testing::kNonce +
           R"(","return_edge":"left"})"},
      {"escapes for HTML and invalid UTF-8", error,
       R"({"v":5,"type":"error","code":"session_busy","detail":"\u003ca\u0026b\u003e\u2028\u2029 )"
       "\\ufffd\"}"},
      {"hold released writes down false", hold,
       R"({"v":5,"type":"keyboard_hold","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,"down":false})"},
      {"ready with a negative left", ready,
       R"({"v":5,"type":"ready","screen_left":-1920,"screen_width":1920,"screen_height":1080})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = EncodeLine(c.message);
    ASSERT_TRUE(line) << line.error().text();
    EXPECT_EQ(*line, c.want + "\n");
  }
}

TEST(Frame, EncodeRefusals) {
  Message invalid = validFrame("move");
  invalid.DX = 0;
  EXPECT_EQ(EncodeLine(invalid).error().text(), "zero mouse movement is not transmitted");

  // The first populated field that the type does not carry, in the record's order.
  Message extra = validFrame("move");
  extra.Text = "a";
  extra.Routed = true;
  EXPECT_EQ(EncodeLine(extra).error().text(), "field \"routed\" is not allowed for message type \"move\"");
  Message upHeartbeat = validFrame("heartbeat");
  upHeartbeat.Down = false;
  EXPECT_EQ(EncodeLine(upHeartbeat).error().text(),
            "field \"down\" is not allowed for message type \"heartbeat\"");
  Message ackWithTime = validFrame("heartbeat_ack");
  ackWithTime.ClientNanos = 3;
  EXPECT_EQ(EncodeLine(ackWithTime).error().text(),
            "field \"client_nanos\" is not allowed for message type \"heartbeat_ack\"");
}

// A hello whose encoded object has exactly `bytes` bytes: Base64 skips the line breaks put in
// its nonce, and each is written as two bytes; the edge's length settles an odd remainder.
Message helloOfSize(size_t bytes) {
  for (const char* edge : {"left", "top"}) {
    Message m = validFrame("client_hello");
    m.ReturnEdge = edge;
    const size_t base = EncodeLine(m).value().size() - 1;
    if ((bytes - base) % 2 != 0) continue;
    m.ClientNonce.insert(0, std::string((bytes - base) / 2, '\r'));
    return m;
  }
  return {};
}

TEST(Frame, SizeLimits) {
  auto line = EncodeLine(helloOfSize(MaxFrameSize - 1));
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_EQ(line->size(), MaxFrameSize);
  EXPECT_TRUE(DecodeLine(*line)) << "the writer's largest line reads back";

  // The object fills 4096 bytes, and the line feed would make 4097.
  auto refused = EncodeLine(helloOfSize(MaxFrameSize));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrFrameTooLarge));
  EXPECT_EQ(refused.error().text(), "protocol frame exceeds maximum size");

  // Decoding: white space after the object pads the line to the limit.
  const std::string object = heartbeat();
  const std::string atLimit = object + std::string(MaxFrameSize - 1 - object.size(), ' ') + "\n";
  ASSERT_EQ(atLimit.size(), 4096u);
  auto decoded = DecodeLine(atLimit);
  EXPECT_TRUE(decoded) << decoded.error().text();
  const std::string pastLimit = " " + atLimit;
  EXPECT_TRUE(DecodeLine(pastLimit).error().is(ErrFrameTooLarge));
}

TEST(Frame, DecodeErrors) {
  struct Case {
    const char* name;
    std::string line;
    std::string want;  // empty: accepted
  };
  const Case cases[] = {
      {"heartbeat", heartbeat(), ""},
      {"with its line feed and carriage return", heartbeat() + "\r\n", ""},
      {"keys in any order", R"({"seq":1,"client_nanos":7,"type":"heartbeat","epoch":")" + kEpoch + R"(","v":5})", ""},
      {"null leaves a field unset", heartbeat(R"(,"cycle":null)"), ""},
      {"empty line", "", "empty protocol frame"},
      {"lone line feed", "\n", "decode message: unexpected end of JSON input"},
      {"no v", R"({"type":"heartbeat"})", "unsupported protocol version 0"},
      {"v 4", R"({"v":4,"type":"heartbeat"})", "unsupported protocol version 4"},
      {"unknown type", R"({"v":5,"type":"hello"})", "unsupported message type \"hello\""},
      {"two objects", heartbeat() + " " + heartbeat(), "trailing JSON value"},
      {"text after the object", heartbeat() + " x",
       "decode trailing content: invalid character 'x' looking for beginning of value"},
      {"cycle twice", heartbeat(R"(,"cycle":1,"cycle":1)"), "duplicate field \"cycle\" is not allowed"},
      {"dx on a heartbeat", heartbeat(R"(,"dx":1)"), "field \"dx\" is not allowed for message type \"heartbeat\""},
      {"Seq with a capital",
       R"({"v":5,"type":"heartbeat","epoch":")" + kEpoch + R"(","Seq":1,"client_nanos":7})",
       "field \"Seq\" is not allowed for message type \"heartbeat\""},
      {"seq in two spellings", heartbeat(R"(,"SEQ":1)"), "field \"SEQ\" is not allowed for message type \"heartbeat\""},
      {"a key of no field", heartbeat(R"(,"colour":1)"), "decode message: json: unknown field \"colour\""},
      {"seq 0", R"({"v":5,"type":"heartbeat","epoch":")" + kEpoch + R"(","seq":0,"client_nanos":7})",
       "input message requires non-zero sequence"},
      {"not an object", "[1]", "decode message: json: cannot unmarshal array into value of type object"},
      {"not JSON", "hello", "decode message: invalid character 'h' looking for beginning of value"},
      {"dx past int32",
       R"({"v":5,"type":"move","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,"dx":2147483648})",
       "decode message: json: cannot unmarshal number 2147483648 into field \"dx\" of type int32"},
      {"seq with a fraction", R"({"v":5,"type":"heartbeat","seq":1.0})",
       "decode message: json: cannot unmarshal number 1.0 into field \"seq\" of type uint64"},
      {"negative seq", R"({"v":5,"type":"heartbeat","seq":-1})",
       "decode message: json: cannot unmarshal number -1 into field \"seq\" of type uint64"},
      {"routed as text", R"({"v":5,"type":"ready","routed":"yes"})",
       "decode message: json: cannot unmarshal string into field \"routed\" of type bool"},
      {"button with null down",
       R"({"v":5,"type":"button","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,"button":"left","down":null})",
       "button message requires down state"},
      {"y as an exponent", R"({"v":5,"type":"exit","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,"y":5e-1})",
       ""},
      {"key down false", R"({"v":5,"type":"key","epoch":")" + kEpoch +
                             R"(","seq":1,"client_nanos":7,"cycle":1,"key_usage":4,"down":false,"repeat":true})",
       "key repeat is valid only for key-down"},
      {"validation before the key walk", heartbeat(R"(,"seq":0,"dx":1)"), "input message requires non-zero sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeLine(c.line);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.want);
    }
  }
}

TEST(Frame, DecodeKeepsValues) {
  auto m = DecodeLine(R"({"v":5,"type":"key","epoch":")" + kEpoch +
                      R"(","seq":18446744073709551615,"client_nanos":9,"cycle":3,"key_usage":231,"down":false})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->Seq, UINT64_MAX);
  EXPECT_EQ(m->Cycle, 3u);
  EXPECT_EQ(m->KeyUsage, 231);
  ASSERT_TRUE(m->Down.has_value());
  EXPECT_FALSE(*m->Down);
  auto invalidUtf8 = DecodeLine(R"({"v":5,"type":"error","code":"x","detail":")" "\xff" R"("})");
  ASSERT_TRUE(invalidUtf8) << invalidUtf8.error().text();
  EXPECT_EQ(invalidUtf8->Detail, "\xef\xbf\xbd");
}

// The short reading takes what the writer writes and leaves everything else to the full one.
TEST(Frame, PlainReadingTakesOnlyWhatTheWriterWrites) {
  for (const char* type : kAllTypes) {
    SCOPED_TRACE(type);
    const Message sent = validFrame(type);
    std::string line = EncodeLine(sent).value();
    line.pop_back();
    const std::optional<Message> plain = decodePlain(line);
    // A position is a float and the text frame's "é" is beyond ASCII: both for the full reader.
    EXPECT_EQ(plain.has_value(), sent.Y == 0 && std::string_view(type) != "text");
    if (plain) {
      EXPECT_EQ(*plain, sent);
    }
  }
  Message negative = validFrame("move");
  negative.DX = -32768;
  negative.DY = -1;
  std::string line = EncodeLine(negative).value();
  line.pop_back();
  EXPECT_EQ(decodePlain(line), negative);

  const std::string move = R"({"v":5,"type":"move","epoch":")" + kEpoch + R"(","seq":1,"client_nanos":7,"cycle":1,)";
  const std::string left = R"({"v":5,"type":"error","code":"x","detail":)";
  const std::string declined[] = {
      move + R"("dx":1 })",                  // white space
      R"({ )" + move.substr(1) + R"("dx":1})",
      move + R"("d\u0078":1})",             // an escaped key
      move + R"("DX":1})",                   // another spelling
      move + R"("dx":1,"dx":2})",            // a key twice
      move + R"("dx":01})",                  // a leading zero
      move + R"("dx":-0})",
      move + R"("dx":1.0})",
      move + R"("dx":1e1})",
      move + R"("dx":2147483648})",          // past the field's range
      move + R"("dx":"1"})",                 // text for a number
      move + R"("dx":null})",
      move + R"("dx":1,"colour":1})",        // a key of no field
      move + R"("dx":1,"text":"a"})",        // a key the type does not carry
      move + R"("dx":1,})",
      move + R"("dx":0})",                   // against the type's rules
      left + R"("caf\u00e9"})",             // an escape in a text
      left + "\"caf\xc3\xa9\"}",         // a text beyond ASCII
      left + "\"a\tb\"}",                 // a control character
      R"({"v":5,"type":"heartbeat_ack","epoch":")" + kEpoch + R"(","seq":18446744073709551615})",
      R"({})",
  };
  for (const std::string& text : declined) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodePlain(text));
  }
}

}  // namespace
}  // namespace vrel::mouseproto
