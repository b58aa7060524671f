#include "clipboardproto/text_channel.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "base/encoding.h"
#include "clipboardproto/channel_testing.h"
#include "identity/pinning.h"

namespace vrel::clipboardproto {
namespace {

using lanline::testing::TlsPair;
using testing::bobServerID;
using testing::errorText;
using testing::kSecret;
using testing::RawPeer;

const std::string kOrigin = "0123456789abcdef0123456789abcdef";

Update updateOf(std::string text, std::uint64_t revision = 1) {
  std::string hash = HashText(text);
  return Update{.Origin = kOrigin, .Revision = revision, .Hash = std::move(hash), .Text = std::move(text)};
}

// A handler that records what it was given and answers `verdict`.
struct Recorder {
  Result<void> verdict = ok();
  std::mutex mu;
  std::vector<Update> seen;

  Handler handler() {
    return [this](const Context&, const Update& u) -> Result<void> {
      std::lock_guard lock(mu);
      seen.push_back(u);
      return verdict;
    };
  }
};

struct Outcome {
  Result<void> client = Error("not run");
  Result<void> server = Error("not run");
};

// Both real ends over one connection; each closes its end when it returns, as the engine does.
Outcome runBoth(const Update& update, const Handler& handler, std::string_view clientSecret = kSecret,
                TlsPair pair = testing::tlsPair()) {
  auto serving = std::async(std::launch::async, [&] {
    auto r = Server(Context::background(), *pair.server, kSecret, bobServerID(), handler);
    pair.server->close();
    return r;
  });
  Outcome out;
  out.client = Client(Context::background(), *pair.client, clientSecret, update);
  pair.client->close();
  out.server = serving.get();
  return out;
}

TEST(ClipboardTextChannel, OneUpdateCrossesAndIsAccepted) {
  struct Case {
    std::string name;
    Update update;
  };
  const std::vector<Case> cases = {
      {"a short text", updateOf("Grüße <&> aus Köln", 42)},
      {"an empty text", updateOf("")},
      {"exactly 4 MiB", updateOf(std::string(MaxTextBytes, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    Outcome out = runBoth(c.update, recorder.handler());
    EXPECT_TRUE(out.client) << out.client.error().text();
    EXPECT_TRUE(out.server) << out.server.error().text();
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(recorder.seen[0] == c.update);
  }
}

// The sender offers the sequenced channel before the first one, as the engine does; the server
// picks by its own order, and an older one knows only the first.
TEST(ClipboardTextChannel, TheSequenceTravelsOnlyOnTheChannelThatCarriesIt) {
  const std::string sequenced(kSequencedTextProtocol);
  const std::string first(kTextProtocol);
  struct Case {
    std::string name;
    std::vector<std::string> serverOffers;
    std::uint64_t sequence;
    std::uint64_t arrives;
    std::string error;  // the client's; empty: accepted
  };
  const std::vector<Case> cases = {
      {"both speak the sequenced channel", {sequenced, first}, 1'765'000'000'123, 1'765'000'000'123, ""},
      {"an older server", {first}, 1'765'000'000'123, 0, ""},
      {"no sequence where one is due", {sequenced, first}, 0, 0, std::string(kErrZeroSequence)},
      {"none where none is carried", {first}, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = identity::ClientTLSConfig(testing::alice(), testing::bob().Fingerprint, sequenced).value();
    client.protocols = {sequenced, first};
    auto pair = lanline::testing::connectWith(client, identity::ServerTLSConfig(testing::bob(), c.serverOffers));
    ASSERT_TRUE(pair) << pair.error().text();
    testing::boundReads(*pair->client);
    testing::boundReads(*pair->server);
    Update update = updateOf("x");
    update.Sequence = c.sequence;
    Recorder recorder;
    Outcome out = runBoth(update, recorder.handler(), kSecret, std::move(*pair));
    EXPECT_EQ(out.client ? "" : out.client.error().text(), c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(recorder.seen.empty());
      continue;
    }
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].Sequence, c.arrives);
  }
}

TEST(ClipboardTextChannel, TheOriginArrivesInLowerCase) {
  Update update = updateOf("x");
  update.Origin = "0123456789ABCDEF0123456789ABCDEF";
  Recorder recorder;
  Outcome out = runBoth(update, recorder.handler());
  ASSERT_TRUE(out.client) << out.client.error().text();
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].Origin, kOrigin);
}

TEST(ClipboardTextChannel, TheHandlersRefusalReachesTheSender) {
  std::string accented300;
  for (int i = 0; i < 300; ++i) accented300 += "é";
  std::string accented200;
  for (int i = 0; i < 200; ++i) accented200 += "é";
  struct Case {
    std::string name;
    std::string refusal;
    std::string received;
  };
  const std::vector<Case> cases = {
      {"300 characters arrive as 200", accented300, accented200},
      {"a short reason", "déjà appliqué", "déjà appliqué"},
      // The sender cleans what a peer says before it reaches a log.
      {"line breaks", "non\r\nmerci", "non  merci"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    recorder.verdict = Error(c.refusal);
    Outcome out = runBoth(updateOf("x"), recorder.handler());
    ASSERT_FALSE(out.client);
    EXPECT_EQ(out.client.error().text(), c.received);
    ASSERT_FALSE(out.server);
    EXPECT_EQ(out.server.error().text(), c.refusal);
  }
}

TEST(ClipboardTextChannel, AnotherSecretNeverReachesTheHandler) {
  Recorder recorder;
  Outcome out = runBoth(updateOf("x"), recorder.handler(), std::string(32, 'x'));
  ASSERT_FALSE(out.server);
  EXPECT_EQ(out.server.error().text(), kErrClientAuthentication);
  ASSERT_FALSE(out.client);
  EXPECT_EQ(out.client.error().text(), "invalid clipboard server proof: EOF");
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(ClipboardTextClient, RefusesBeforeAnyTraffic) {
  struct Case {
    std::string name;
    std::string secret;
    Update update;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"31-byte secret", std::string(31, 'k'), updateOf("x"), kErrSecretSize},
      {"secret before update", std::string(33, 'k'), updateOf("x", 0), kErrSecretSize},
      {"revision 0", kSecret, updateOf("x", 0), kErrZeroRevision},
      {"one byte over 4 MiB", kSecret, updateOf(std::string(MaxTextBytes + 1, 'x')), kErrTextTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPair pair = testing::tlsPair();
    auto r = Client(Context::background(), *pair.client, c.secret, c.update);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    pair.server->setReadDeadline(Deadline::after(systemClock(), 100ms));
    char byte;
    auto read = pair.server->read(std::span<char>(&byte, 1));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is(kTimedOut)) << read.error().text();
  }
}

TEST(ClipboardTextChannel, BothEndsNeedTheirChannel) {
  const Context ctx = Context::background();
  Recorder recorder;
  auto tcp = testing::tcpPair();
  EXPECT_EQ(errorText(Client(ctx, *tcp.client, kSecret, updateOf("x"))), kErrTlsRequired);
  EXPECT_EQ(errorText(Server(ctx, *tcp.server, kSecret, bobServerID(), recorder.handler())), kErrTlsRequired);

  TlsPair files = testing::tlsPair(kFilesProtocol);
  EXPECT_EQ(errorText(Client(ctx, *files.client, kSecret, updateOf("x"))), kErrTextChannel);
  EXPECT_EQ(errorText(Server(ctx, *files.server, kSecret, bobServerID(), recorder.handler())), kErrTextChannel);
}

TEST(ClipboardTextServer, NeedsItsMaterialAndAHandler) {
  TlsPair pair = testing::tlsPair();
  const Context ctx = Context::background();
  Recorder recorder;
  EXPECT_EQ(errorText(Server(ctx, *pair.server, std::string(31, 'k'), bobServerID(), recorder.handler())),
            kErrServerMaterial);
  EXPECT_EQ(errorText(Server(ctx, *pair.server, kSecret, testing::bob().Fingerprint, recorder.handler())),
            kErrServerMaterial);
  EXPECT_EQ(errorText(Server(ctx, *pair.server, kSecret, bobServerID(), nullptr)), kErrHandlerRequired);
}

struct Served {
  Result<void> server = Error("not run");
  Result<Wire> reply = Error("not run");
  std::vector<Update> seen;
};

// The real server against a client that opens the channel properly, then sends `line`.
Served serveLine(const std::string& line, std::string_view protocol = kTextProtocol) {
  TlsPair pair = testing::tlsPair(protocol);
  Recorder recorder;
  auto serving = std::async(std::launch::async, [&] {
    auto r = Server(Context::background(), *pair.server, kSecret, bobServerID(), recorder.handler());
    pair.server->close();
    return r;
  });
  RawPeer client(*pair.client);
  Served out;
  if (auto opened = authenticateClient(*pair.client, client.lines(), kSecret); !opened) {
    ADD_FAILURE() << opened.error().text();
  }
  client.sendLine(line);
  out.reply = client.receive();
  pair.client->close();
  out.server = serving.get();
  out.seen = std::move(recorder.seen);
  return out;
}

TEST(ClipboardTextServer, ChecksThePayloadAndAnswersWhatItRefuses) {
  const std::string hashX = HashText("x");
  const std::string head = R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":1,)";
  const std::string bigText(MaxTextBytes + 1, 'x');
  struct Case {
    std::string name;
    std::string line;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"bytes one more than the text", head + R"("hash":")" + hashX + R"(","text_b64":"eA","bytes":2})",
       kErrTextPayload},
      {"no bytes for a text", head + R"("hash":")" + hashX + R"(","text_b64":"eA"})", kErrTextPayload},
      {"padded Base64", head + R"("hash":")" + hashX + R"(","text_b64":"eA==","bytes":1})", kErrTextPayload},
      {"not UTF-8", head + R"("hash":")" + HashText("\xff") + R"(","text_b64":"/w","bytes":1})", kErrTextPayload},
      {"over 4 MiB", head + R"("hash":")" + HashText(bigText) + R"(","text_b64":")" + base64::encodeRaw(bigText) +
                         R"(","bytes":)" + std::to_string(bigText.size()) + "}",
       kErrTextPayload},
      {"revision 0", R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","hash":")" + hashX +
                         R"(","text_b64":"eA","bytes":1})",
       kErrZeroRevision},
      {"short origin", R"({"v":1,"type":"update","origin":"abc","revision":1,"hash":")" + hashX +
                           R"(","text_b64":"eA","bytes":1})",
       kErrOriginLength},
      {"hash of another text", head + R"("hash":")" + HashText("y") + R"(","text_b64":"eA","bytes":1})",
       kErrHashMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served out = serveLine(c.line);
    ASSERT_FALSE(out.server);
    EXPECT_EQ(out.server.error().text(), c.error);
    ASSERT_TRUE(out.reply) << out.reply.error().text();
    EXPECT_EQ(*out.reply, (Wire{.Type = "result", .Accepted = false, .Reason = std::string(c.error)}));
    EXPECT_TRUE(out.seen.empty());
  }
}

TEST(ClipboardTextServer, HandsTheUpdateOverInLowerCase) {
  const std::string upperOrigin = "0123456789ABCDEF0123456789ABCDEF";
  std::string upperHash = HashText("x");
  for (char& c : upperHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Served out = serveLine(R"({"v":1,"type":"update","origin":")" + upperOrigin + R"(","revision":9,"hash":")" +
                         upperHash + R"(","text_b64":"eA","bytes":1})");
  ASSERT_TRUE(out.server) << out.server.error().text();
  ASSERT_TRUE(out.reply) << out.reply.error().text();
  EXPECT_EQ(*out.reply, (Wire{.Type = "result", .Accepted = true}));
  ASSERT_EQ(out.seen.size(), 1u);
  EXPECT_TRUE(out.seen[0] == updateOf("x", 9));
}

TEST(ClipboardTextServer, TakesTheSequenceOnlyWhereItsChannelDefinesIt) {
  const std::string update = R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":1,)";
  const std::string rest = R"("hash":")" + HashText("x") + R"(","text_b64":"eA","bytes":1})";
  // Sequenced, it must carry one: refused with a word.
  Served missing = serveLine(update + rest, kSequencedTextProtocol);
  EXPECT_EQ(errorText(missing.server), kErrZeroSequence);
  ASSERT_TRUE(missing.reply) << missing.reply.error().text();
  EXPECT_EQ(*missing.reply, (Wire{.Type = "result", .Accepted = false, .Reason = std::string(kErrZeroSequence)}));
  // The first channel's frame has no such key: refused as any key it does not define.
  Served foreign = serveLine(update + R"("sequence":5,)" + rest);
  EXPECT_EQ(errorText(foreign.server), kErrInvalidFrame);
  EXPECT_FALSE(foreign.reply);
  EXPECT_TRUE(missing.seen.empty() && foreign.seen.empty());
}

TEST(ClipboardTextServer, AnswersNothingButAnUpdate) {
  Served out = serveLine(R"({"manifest":{},"v":1,"type":"manifest"})");
  ASSERT_FALSE(out.server);
  EXPECT_EQ(out.server.error().text(), kErrUpdateOnly);
  ASSERT_FALSE(out.reply);
  EXPECT_TRUE(out.reply.error().is(kEndOfStream)) << out.reply.error().text();
  EXPECT_TRUE(out.seen.empty());
}

// The real client against a server that opens the channel properly, then reads the update and
// plays `answer`. The update's line comes back beside the client's result.
struct Sent {
  Result<void> client = Error("not run");
  std::string updateLine;
};

Sent sendTo(const Update& update, const std::function<void(RawPeer&)>& answer,
           std::string_view protocol = kTextProtocol) {
  TlsPair pair = testing::tlsPair(protocol);
  auto sending = std::async(std::launch::async, [&] {
    auto r = Client(Context::background(), *pair.client, kSecret, update);
    pair.client->close();
    return r;
  });
  RawPeer server(*pair.server);
  Sent out;
  if (auto opened = authenticateServer(server.lines(), kSecret, bobServerID()); !opened) {
    ADD_FAILURE() << opened.error().text();
  }
  out.updateLine = server.lines().readLine().value_or("");
  answer(server);
  pair.server->close();
  out.client = sending.get();
  return out;
}

TEST(ClipboardTextClient, WritesTheUpdateFrame) {
  struct Case {
    std::string name;
    Update update;
    std::string line;
    std::string_view protocol = kTextProtocol;
  };
  Update sequenced = updateOf("", 3);
  sequenced.Sequence = 9;
  const std::vector<Case> cases = {
      {"an empty text has neither text nor length", updateOf("", 3),
       R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":3,"hash":")" + HashText("") + R"("})"},
      {"a text", updateOf("<é>", 18446744073709551615u),
       R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":18446744073709551615,"hash":")" +
           HashText("<é>") + R"(","text_b64":")" + base64::encodeRaw("<é>") + R"(","bytes":4})"},
      {"the sequence after the revision", sequenced,
       R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":3,"sequence":9,"hash":")" + HashText("") +
           R"("})",
       kSequencedTextProtocol},
      {"none on the first channel", sequenced,
       R"({"v":1,"type":"update","origin":")" + kOrigin + R"(","revision":3,"hash":")" + HashText("") + R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sent out = sendTo(c.update, [](RawPeer& s) { s.send(Wire{.Type = "result", .Accepted = true}); }, c.protocol);
    EXPECT_TRUE(out.client) << out.client.error().text();
    EXPECT_EQ(out.updateLine, c.line);
  }
}

TEST(ClipboardTextClient, ReadsTheServersVerdict) {
  const auto reply = [](Wire w) { return [w](RawPeer& s) { s.send(w); }; };
  struct Case {
    std::string name;
    std::function<void(RawPeer&)> answer;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"accepted whatever the reason says", reply(Wire{.Type = "result", .Accepted = true, .Reason = "noted"}), ""},
      {"refused with a reason", reply(Wire{.Type = "result", .Accepted = false, .Reason = "trop tard"}), "trop tard"},
      {"refused without a reason", reply(Wire{.Type = "result", .Accepted = false}), "clipboard update rejected"},
      {"a result without accepted", reply(Wire{.Type = "result", .Reason = "?"}), "invalid clipboard result"},
      {"another frame", reply(Wire{.Type = "ready", .Accepted = true}), "invalid clipboard result"},
      {"no answer", [](RawPeer&) {}, "EOF"},
      {"not a frame", [](RawPeer& s) { s.sendLine(R"({"v":1,"type":"result","accepted":"yes"})"); },
       R"(json: cannot unmarshal string into field "accepted" of type bool)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sent out = sendTo(updateOf("x"), c.answer);
    EXPECT_EQ(out.client ? "" : out.client.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vrel::clipboardproto
