#include "clipboardproto/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <future>

#include "base/encoding.h"
#include "base/json.h"
#include "base/lines.h"
#include "clipboardproto/channel_testing.h"

namespace vrel::clipboardproto {
namespace {

using testing::errorText;
using testing::RawPeer;

// A "result" frame whose JSON is exactly `bytes` long, padded through its reason.
std::string resultLineOf(size_t bytes) {
  const std::string head = R"({"v":1,"type":"result","reason":")";
  const std::string tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

TEST(ClipboardFrame, WritesKeysInFieldOrderAndLeavesEmptyOnesOut) {
  struct Case {
    std::string name;
    Wire frame;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"only v and type", Wire{.Type = "hello"}, R"({"v":1,"type":"hello"})"},
      {"every key",
       Wire{.Manifest = Manifest{.Kind = "files"},
            .Type = "update",
            .Nonce = "n",
            .ServerID = "s",
            .Proof = "p",
            .Origin = "o",
            .Revision = 18446744073709551615u,
            .Hash = "h",
            .TextB64 = "t",
            .Bytes = -1,
            .Accepted = true,
            .Reason = "r"},
       R"({"manifest":{"origin":"","revision":0,"kind":"files","entries":[],"roots":[],"total":0},)"
       R"("v":1,"type":"update","nonce":"n","server_id":"s","proof":"p","origin":"o",)"
       R"("revision":18446744073709551615,"hash":"h","text_b64":"t","bytes":-1,"accepted":true,"reason":"r"})"},
      {"accepted false is written", Wire{.Type = "result", .Accepted = false},
       R"({"v":1,"type":"result","accepted":false})"},
      {"escapes and invalid UTF-8", Wire{.Type = "result", .Reason = "<a & b>\u2028\xff"},
       R"({"v":1,"type":"result","reason":"\u003ca \u0026 b\u003e\u2028\ufffd"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = encodeWire(c.frame);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.line + "\n");
  }
}

TEST(ClipboardFrame, WriterRefusesAFrameOverTheLimit) {
  EXPECT_EQ(errorText(encodeWire(Wire{.Type = "result", .Reason = std::string(MaxFrameSize, 'x')})),
            kErrFrameTooLarge);
  const std::string largest = resultLineOf(MaxFrameSize - 1);
  auto json = decodeWire(largest).value();
  EXPECT_EQ(encodeWire(json).value(), largest + "\n");
  json.Reason += "x";
  EXPECT_EQ(errorText(encodeWire(json)), kErrFrameTooLarge);
}

TEST(ClipboardFrame, ReadsKeysInAnyCaseAndTheLastOfRepeatedOnes) {
  struct Case {
    std::string name;
    std::string line;
    Wire frame;
  };
  const std::vector<Case> cases = {
      {"upper-case keys", R"({"V":1,"TYPE":"hello","Nonce":"abc"})", Wire{.Type = "hello", .Nonce = "abc"}},
      {"underscores count", R"({"v":1,"type":"update","TEXT_B64":"aGk","Server_ID":"s"})",
       Wire{.Type = "update", .ServerID = "s", .TextB64 = "aGk"}},
      {"the later value wins", R"({"v":1,"type":"hello","Type":"challenge","revision":1,"REVISION":7})",
       Wire{.Type = "challenge", .Revision = 7}},
      {"invalid UTF-8 reads as U+FFFD", "{\"v\":1,\"type\":\"result\",\"reason\":\"a\xff\"}",
       Wire{.Type = "result", .Reason = "a\xef\xbf\xbd"}},
      {"white space after the object", "{\"v\":1,\"type\":\"result\",\"accepted\":false} \t ",
       Wire{.Type = "result", .Accepted = false}},
      {"a manifest", R"({"manifest":{"KIND":"image","entries":[{"path":"a.png","size":3}]},"v":1,"type":"manifest"})",
       Wire{.Manifest = Manifest{.Kind = "image", .Entries = {{.Path = "a.png", .Size = 3}}}, .Type = "manifest"}},
      {"a null manifest is none", R"({"manifest":null,"v":1,"type":"manifest"})", Wire{.Type = "manifest"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = decodeWire(c.line);
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(*frame, c.frame);
  }
}

TEST(ClipboardFrame, RefusesWhatTheFrameDoesNotDefine) {
  struct Case {
    std::string name;
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty line", "", "invalid clipboard frame size"},
      {"another object after it", R"({"v":1,"type":"hello"}{})", "trailing clipboard frame data"},
      {"a word after it", R"({"v":1,"type":"hello"} x)", "trailing clipboard frame data"},
      {"version 2", R"({"v":2,"type":"hello"})", "invalid clipboard frame"},
      {"no version", R"({"type":"hello"})", "invalid clipboard frame"},
      {"no type", R"({"v":1})", "invalid clipboard frame"},
      {"empty type", R"({"v":1,"type":""})", "invalid clipboard frame"},
      {"null", "null", "invalid clipboard frame"},
      {"unknown key", R"({"v":1,"type":"hello","extra":1})", R"(json: unknown field "extra")"},
      {"key without its underscore", R"({"v":1,"type":"update","textb64":"aGk"})", R"(json: unknown field "textb64")"},
      {"version as a string", R"({"v":"1","type":"hello"})",
       R"(json: cannot unmarshal string into field "v" of type int64)"},
      {"negative revision", R"({"v":1,"type":"update","revision":-1})",
       R"(json: cannot unmarshal number -1 into field "revision" of type uint64)"},
      {"manifest that is no object", R"({"manifest":[],"v":1,"type":"manifest"})",
       R"(json: cannot unmarshal array into field "manifest" of type clipboardproto.Manifest)"},
      {"unknown manifest key", R"({"manifest":{"files":[]},"v":1,"type":"manifest"})",
       R"(json: unknown field "files")"},
      {"array", "[1]", "json: cannot unmarshal array into value of type object"},
      {"cut short", R"({"v":1,"type":"hel)", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = decodeWire(c.line);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().text(), c.error);
  }
}

TEST(ClipboardFrameStream, ReadsTheLargestLineAndRefusesOneByteMore) {
  for (size_t bytes : {MaxFrameSize - 1, MaxFrameSize}) {
    SCOPED_TRACE(bytes);
    auto pair = testing::tcpPair();
    const std::string line = resultLineOf(bytes);
    auto sending = std::async(std::launch::async, [&] { return pair.client->write(line + "\n"); });
    RawPeer reader(*pair.server);
    auto frame = reader.receive();
    if (bytes < MaxFrameSize) {
      ASSERT_TRUE(frame) << frame.error().text();
      EXPECT_EQ(frame->Reason.size(), bytes - line.find('x') - 2);
    } else {
      ASSERT_FALSE(frame);
      EXPECT_TRUE(frame.error().is(ErrLineTooLong)) << frame.error().text();
      pair.server->close();
    }
    (void)sending.get();
  }
}

TEST(ClipboardFrameStream, LineEndingsAndTheEndOfTheStream) {
  auto pair = testing::tcpPair();
  ASSERT_TRUE(pair.client->write("\r\n\n{\"v\":1,\"type\":\"hello\"}\r\n{\"v\":1,\"type\":\"ready\"}"));
  pair.client->close();
  RawPeer reader(*pair.server);
  EXPECT_EQ(errorText(reader.receive()), kErrFrameSize);  // a carriage return alone
  EXPECT_EQ(errorText(reader.receive()), kErrFrameSize);
  EXPECT_EQ(reader.receive().value().Type, "hello");
  EXPECT_EQ(reader.receive().value().Type, "ready");  // the last line needs no line feed
  auto end = reader.receive();
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is(kEndOfStream)) << end.error().text();
}

TEST(ClipboardFrameStream, WritesTheLargestFrameWholeAndNothingOfALargerOne) {
  auto pair = testing::tcpPair();
  // 6 MiB at a sanitized build's pace on a loaded machine: the bounds here are the test's.
  constexpr Duration kBound = 60s;
  pair.server->setReadDeadline(Deadline::after(systemClock(), kBound));
  Wire largest = decodeWire(resultLineOf(MaxFrameSize - 1)).value();
  Wire larger = largest;
  larger.Reason += "x";
  auto sending = std::async(std::launch::async, [&] {
    const Context ctx = Context::background();
    lanline::LineConn writer(*pair.client, ctx, MaxFrameSize, kBound, kLineStartBytes);
    auto first = write(writer, largest);
    auto second = write(writer, larger);
    pair.client->close();
    return std::pair{first, second};
  });
  RawPeer reader(*pair.server);
  EXPECT_EQ(reader.receive().value(), largest);
  auto [first, second] = sending.get();
  EXPECT_TRUE(first) << first.error().text();
  EXPECT_EQ(second.error().text(), kErrFrameTooLarge);
  auto end = reader.receive();
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().is(kEndOfStream)) << end.error().text();
}

// Every byte the peer sent, up to the end of the stream.
std::string readAll(net::Conn& conn) {
  std::string out;
  std::array<char, 65536> buffer;
  for (;;) {
    auto got = conn.read(Context::background(), buffer);
    if (!got) return out;
    out.append(buffer.data(), *got);
  }
}

TEST(ClipboardFrameStream, ATextSentWhileItsFrameIsMadeIsTheFrameWrittenWhole) {
  // Pieces of 192 KiB of text: sizes on both sides of one and of several.
  const size_t piece = 3 * 64 * 1024;
  std::string varied;
  for (size_t i = 0; varied.size() < 2 * piece + 2; ++i) varied += static_cast<char>(' ' + i % 95);
  struct Case {
    std::string name;
    std::string origin;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", "o", ""},
      {"one byte", "o", "a"},
      {"two bytes", "o", "ab"},
      {"three bytes", "o", "abc"},
      {"non-ASCII", "o", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {"escaped strings before the text", "<\"&>\\", "<\"text_b64\":\"&>"},
      {"a piece less one", "o", varied.substr(0, piece - 1)},
      {"one piece", "o", varied.substr(0, piece)},
      {"a piece and one", "o", varied.substr(0, piece + 1)},
      {"several pieces", "o", varied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Wire frame{.Type = "update", .Origin = c.origin, .Revision = 7, .Hash = "h",
                     .Bytes = static_cast<int64_t>(c.text.size())};
    Wire whole = frame;
    whole.TextB64 = base64::encodeRaw(c.text);
    auto pair = testing::tcpPair();
    auto sending = std::async(std::launch::async, [&] {
      RawPeer writer(*pair.client);
      auto sent = writeWithText(writer.lines(), frame, c.text);
      pair.client->close();
      return sent;
    });
    const std::string received = readAll(*pair.server);
    auto sent = sending.get();
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(received, encodeWire(whole).value());
  }
}

TEST(ClipboardFrameStream, ATextTooLargeForItsFrameSendsNothing) {
  auto pair = testing::tcpPair();
  const std::string text(MaxFrameSize / 4 * 3, 'x');
  auto sending = std::async(std::launch::async, [&] {
    RawPeer writer(*pair.client);
    auto sent = writeWithText(writer.lines(), Wire{.Type = "update", .Bytes = 1}, text);
    pair.client->close();
    return sent;
  });
  EXPECT_EQ(readAll(*pair.server), "");
  EXPECT_EQ(errorText(sending.get()), kErrFrameTooLarge);
}

}  // namespace
}  // namespace vrel::clipboardproto
