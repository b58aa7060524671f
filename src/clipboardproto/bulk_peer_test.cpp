// Each end of the bulk stream against a peer played by hand: what the receiver does with bad
// data or a stalled sender, and how long the sender waits for a receiver that stops answering.
#include <gtest/gtest.h>

#include <future>

#include "base/crypto.h"
#include "base/utf8_path.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/bulk_testing.h"
#include "clipboardproto/handshake.h"

namespace vrel::clipboardproto {
namespace {

using testing::bobServerID;
using testing::contentOf;
using testing::errorText;
using testing::kSecret;
using testing::namesIn;
using testing::writeFile;

// A deadline these tests let pass; the handshake before it must still fit on a busy machine
// under a sanitizer, where 200 ms was seen to run out.
constexpr Duration kShort = 1s;

Manifest oneFile(std::int64_t size) {
  return Manifest{.Origin = testing::alice().ID,
                  .Revision = 1,
                  .Kind = "files",
                  .Entries = {{.Path = "a.txt", .Size = size}},
                  .Roots = {"a.txt"},
                  .Total = size};
}

// Bob receives for real; Alice is played by hand after a real handshake.
class HandSender {
 public:
  HandSender(const std::string& cache, const BulkOptions& options, ApplyFunc apply = {},
             const Context& receiverCtx = Context::background())
      : pair_(testing::tlsPair(kBulkClipboardProtocol)), lines_(openLines(*pair_.client, ctx_)) {
    receiving_ = std::async(std::launch::async, [this, cache, options, apply = std::move(apply), receiverCtx] {
      auto r = ReceiveBulk(receiverCtx, *pair_.server, kSecret, bobServerID(), cache, options, {}, apply);
      pair_.server->close();
      return r;
    });
    EXPECT_TRUE(authenticateClient(*pair_.client, lines_, kSecret));
  }
  ~HandSender() { pair_.client->close(); }

  // Sends the manifest and returns the answer.
  Wire offer(const Manifest& m) {
    EXPECT_TRUE(write(lines_, Wire{.Manifest = m, .Type = std::string(kTypeManifest)}));
    return read(lines_).value_or(Wire{});
  }
  void send(std::string_view bytes) { EXPECT_TRUE(pair_.client->write(ctx_, bytes)); }
  lanline::LineConn& lines() { return lines_; }

  Result<void> received() {
    EXPECT_EQ(receiving_.wait_for(testing::kHangBound), std::future_status::ready);
    return receiving_.get();
  }

 private:
  Context ctx_ = Context::background();
  lanline::testing::TlsPair pair_;
  lanline::LineConn lines_;
  std::future<Result<void>> receiving_;
};

class BulkReceiver : public ::testing::Test {
 protected:
  std::string cache() const { return tmp_.path() + "/cache"; }
  TempFolder tmp_;
};

TEST_F(BulkReceiver, ADigestThatDiffersLeavesNoStaging) {
  HandSender alice(cache(), {});
  EXPECT_EQ(alice.offer(oneFile(3)).Accepted, true);
  alice.send("abc" + sha256("abd"));
  EXPECT_EQ(errorText(alice.received()), "clipboard file integrity check failed");
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkReceiver, AFileNeverReplacesWhatAppearedAtItsPath) {
  HandSender alice(cache(), {});
  EXPECT_EQ(alice.offer(oneFile(3)).Accepted, true);
  const std::vector<std::string> staging = namesIn(cache());
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_TRUE(staging[0].starts_with(".incoming-")) << staging[0];
  writeFile(cache() + "/" + staging[0] + "/a.txt", "someone else's");
  alice.send("abc" + sha256("abc"));
  EXPECT_EQ(errorText(alice.received()), "clipboard paths collide on this filesystem");
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkReceiver, AppliesTheRootAsTheEntrySpellsIt) {
  // Names match without regard to case, so this manifest is valid; the receiver made the
  // entry's spelling, and on a case-sensitive file system the root's names nothing.
  Manifest m = oneFile(3);
  m.Entries[0].Path = "Image.pnG";
  m.Roots = {"Image.png"};
  std::vector<std::string> applied;
  HandSender alice(cache(), {}, [&](const Context&, const Received& received) {
    applied = received.Paths;
    return ok();
  });
  EXPECT_EQ(alice.offer(m).Accepted, true);
  alice.send("abc" + sha256("abc"));
  ASSERT_TRUE(alice.received());
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(pathText(utf8Path(applied[0]).filename()), "Image.pnG") << applied[0];
  EXPECT_EQ(testing::readFile(applied[0]), "abc");
}

TEST_F(BulkReceiver, AnswersNothingButAManifest) {
  HandSender alice(cache(), {});
  EXPECT_TRUE(write(alice.lines(), Wire{.Type = std::string(kTypeUpdate)}));
  EXPECT_EQ(errorText(alice.received()), "clipboard manifest required");
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(BulkReceiver, GivesUpOnAStalledSender) {
  const BulkOptions options{.Deadlines = {.Opening = kShort, .ReceiveBlock = kShort}};
  {
    HandSender silent(cache(), options);  // no manifest within the opening
    auto r = silent.received();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(kTimedOut)) << r.error().text();
    EXPECT_FALSE(std::filesystem::exists(cache()));
  }
  HandSender stalled(cache(), options);
  EXPECT_EQ(stalled.offer(oneFile(1000)).Accepted, true);
  stalled.send(contentOf(100, 1));
  auto r = stalled.received();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(kTimedOut)) << r.error().text();
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkReceiver, CancellingEndsAReadThatWaitsForTheSender) {
  CancelSource bob(Context::background());
  std::promise<void> firstBlock;
  BulkOptions options{.Progress = [&](std::int64_t done, std::int64_t) {
    if (done == static_cast<std::int64_t>(chunkSize)) firstBlock.set_value();
  }};
  options.Deadlines.ReceiveBlock = 10min;  // only the cancel can end the wait for the second block
  HandSender alice(cache(), options, {}, bob.context());
  EXPECT_EQ(alice.offer(oneFile(2 * static_cast<std::int64_t>(chunkSize))).Accepted, true);
  alice.send(contentOf(chunkSize, 1));
  ASSERT_EQ(firstBlock.get_future().wait_for(testing::kHangBound), std::future_status::ready);
  bob.cancel();
  auto r = alice.received();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(kCancelled)) << r.error().text();
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

// Alice sends for real; Bob is played by hand after a real handshake, and answers `answers`
// in turn: after the manifest, then after the file's data and digest.
struct HandReceiver {
  std::vector<std::optional<Wire>> answers;  // none: stay silent
};

Result<void> sendTo(const HandReceiver& bob, const std::string& file, const BulkOptions& options) {
  auto pair = testing::tlsPair(kBulkClipboardProtocol);
  auto playing = std::async(std::launch::async, [&] {
    const Context ctx = Context::background();
    lanline::LineConn lines = openLines(*pair.server, ctx);
    if (!authenticateServer(lines, kSecret, bobServerID())) return;
    auto offer = read(lines);
    if (!offer || !offer->Manifest) return;
    for (size_t i = 0; i < bob.answers.size(); ++i) {
      if (i == 1) {  // after "ready": the data and the digest
        std::string data(static_cast<size_t>(offer->Manifest->Total) + kSha256Bytes, '\0');
        for (size_t got = 0; got < data.size();) {
          auto n = pair.server->read(ctx, std::span(data).subspan(got));
          if (!n) return;
          got += *n;
        }
      }
      if (!bob.answers[i]) break;
      if (!write(lines, *bob.answers[i])) return;
    }
    std::string rest(1, '\0');
    (void)pair.server->read(ctx, rest);  // until Alice closes
  });
  auto r = SendBulk(Context::background(), *pair.client, kSecret, testing::sourceOf({file}), options);
  pair.client->close();
  pair.server->close();
  playing.get();
  return r;
}

TEST(BulkSender, WaitsForEachAnswerWithinItsDeadline) {
  TempFolder tmp;
  writeFile(tmp.path() + "/a.txt", contentOf(5, 3));
  const std::string file = tmp.path() + "/a.txt";
  const BulkOptions options{.Deadlines = {.Opening = kShort, .Result = kShort}};
  const Wire ready{.Type = std::string(kTypeReady), .Accepted = true};
  const Wire accepted{.Type = std::string(kTypeResult), .Accepted = true};

  auto noReady = sendTo({.answers = {std::nullopt}}, file, options);
  ASSERT_FALSE(noReady);
  EXPECT_TRUE(noReady.error().is(kTimedOut)) << noReady.error().text();

  auto noResult = sendTo({.answers = {ready, std::nullopt}}, file, options);
  ASSERT_FALSE(noResult);
  EXPECT_TRUE(noResult.error().is(kTimedOut)) << noResult.error().text();

  EXPECT_TRUE(sendTo({.answers = {ready, accepted}}, file, options));
  EXPECT_EQ(errorText(sendTo({.answers = {accepted}}, file, options)), "clipboard receiver rejected transfer: ");
  EXPECT_EQ(
      errorText(sendTo(
          {.answers = {ready, Wire{.Type = std::string(kTypeResult), .Accepted = false, .Reason = "disque\nplein"}}},
          file, options)),
      "clipboard transfer rejected: disque plein");
}

}  // namespace
}  // namespace vrel::clipboardproto
