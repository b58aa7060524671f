#include "clipboardproto/bulk_stream.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/crypto.h"
#include "base/testing_platform.h"
#include "base/utf8_path.h"
#include "clipboardproto/bulk_testing.h"
#include "clipboardproto/slot_ring.h"
#include "clipboardproto/staging.h"

namespace vrel::clipboardproto {
namespace {

using testing::BulkOutcome;
using testing::BulkRun;
using testing::contentOf;
using testing::errorText;
using testing::namesIn;
using testing::readFile;
using testing::runBulk;
using testing::sourceOf;
using testing::writeFile;

constexpr std::int64_t kBlock = static_cast<std::int64_t>(chunkSize);

class BulkStream : public ::testing::Test {
 protected:
  std::string at(std::string_view relative) const { return tmp_.path() + "/src/" + std::string(relative); }
  std::string cache() const { return tmp_.path() + "/cache"; }

  TempFolder tmp_;
};

struct ProgressLog {
  std::mutex mu;
  std::vector<std::int64_t> done;
  std::int64_t total = -1;

  BulkOptions options() {
    return BulkOptions{.Progress = [this](std::int64_t d, std::int64_t t) {
      std::lock_guard lock(mu);
      done.push_back(d);
      total = t;
    }};
  }
};

TEST_F(BulkStream, ATreeArrivesWholeInItsFinalFolder) {
  const std::map<std::string, std::string> files = {
      {"Docs/zero", ""},
      {"Docs/quarter", contentOf(kBlock, 1)},
      {"Docs/quarter-and-one", contentOf(kBlock + 1, 2)},
      {"Docs/a/b/deep.txt", contentOf(10, 3)},
      {"top.bin", contentOf(5, 4)},
  };
  for (const auto& [path, content] : files) writeFile(at(path), content);
  std::filesystem::create_directories(at("Docs/a/empty"));
  const Source source = sourceOf({at("Docs"), at("top.bin")});

  ProgressLog sent, received;
  const BulkOutcome out = runBulk(source, cache(), {.sender = sent.options(), .receiver = received.options()});
  ASSERT_TRUE(out.sent) << out.sent.error().text();
  ASSERT_TRUE(out.received) << out.received.error().text();

  const std::vector<std::string> names = namesIn(cache());
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(names[0].starts_with("copy-")) << names[0];
  const std::string final = pathInFolder(cache(), names[0]);
  ASSERT_TRUE(out.applied);
  EXPECT_EQ(out.applied->Directory, final);
  EXPECT_EQ(out.applied->Manifest, source.Manifest);
  EXPECT_EQ(out.applied->Paths, (std::vector<std::string>{pathInFolder(final, "Docs"), pathInFolder(final, "top.bin")}));
  for (const auto& [path, content] : files) EXPECT_EQ(readFile(pathInFolder(final, path)), content) << path;
  EXPECT_TRUE(std::filesystem::is_directory(final + "/Docs/a/empty"));
  EXPECT_EQ(namesIn(final + "/Docs"), (std::vector<std::string>{"a", "quarter", "quarter-and-one", "zero"}));

  // One block for 262,144 bytes, two for 262,145, none for an empty file.
  const std::int64_t total = source.Manifest.Total;
  const std::vector<std::int64_t> blocks = {10, 10 + kBlock, 10 + 2 * kBlock, total - 5, total};
  EXPECT_EQ(sent.done, blocks);
  EXPECT_EQ(received.done, blocks);
  EXPECT_EQ(sent.total, total);
}

TEST_F(BulkStream, AnEmptyFolderCrossesWithoutData) {
  std::filesystem::create_directories(at("Empty"));
  const BulkOutcome out = runBulk(sourceOf({at("Empty")}), cache());
  ASSERT_TRUE(out.sent) << out.sent.error().text();
  ASSERT_TRUE(out.received) << out.received.error().text();
  ASSERT_TRUE(out.applied);
  EXPECT_TRUE(std::filesystem::is_directory(out.applied->Directory + "/Empty"));
}

// What is put on the clipboard after a transfer names its files with the system's separator
// alone, also within a folder that came in the "/" form of the wire.
TEST_F(BulkStream, ReceivedPathsUseTheSystemSeparatorOnly) {
  writeFile(at("Résumé – été 😀/sous-dossier/a.txt"), "abc");
  writeFile(at("top.txt"), "x");
  const BulkOutcome out = runBulk(sourceOf({at("Résumé – été 😀"), at("top.txt")}), cache());
  ASSERT_TRUE(out.received) << out.received.error().text();
  ASSERT_TRUE(out.applied);
  const char foreign = std::filesystem::path::preferred_separator == '/' ? '\\' : '/';
  const std::vector<std::string> expected = {pathInFolder(out.applied->Directory, "Résumé – été 😀"),
                                             pathInFolder(out.applied->Directory, "top.txt")};
  EXPECT_EQ(out.applied->Paths, expected);
  for (const std::string& path : out.applied->Paths) EXPECT_EQ(path.find(foreign), std::string::npos) << path;
  EXPECT_EQ(readFile(pathInFolder(out.applied->Paths[0], "sous-dossier/a.txt")), "abc");
}

// Files longer than the buffers of both sides together, so that every buffer is reused.
TEST_F(BulkStream, LargeFilesArriveWholeOneAfterTheOther) {
  const std::string first = contentOf((kSlotCount + 1) * kSlotSize + 1, 5);
  const std::string second = contentOf(kSlotCount * kSlotSize + kSlotSize / 2, 6);
  writeFile(at("Large/first.bin"), first);
  writeFile(at("Large/second.bin"), second);
  const BulkOutcome out = runBulk(sourceOf({at("Large")}), cache());
  ASSERT_TRUE(out.sent) << out.sent.error().text();
  ASSERT_TRUE(out.received) << out.received.error().text();
  ASSERT_TRUE(out.applied);
  EXPECT_TRUE(readFile(out.applied->Directory + "/Large/first.bin") == first);
  EXPECT_TRUE(readFile(out.applied->Directory + "/Large/second.bin") == second);
}

TEST_F(BulkStream, RefusalsReachTheSenderAndCreateNothing) {
  writeFile(at("a.txt"), "abc");
  const Source source = sourceOf({at("a.txt")});
  const BulkOutcome refused =
      runBulk(source, cache(), {.accept = [](const Manifest&) -> Result<void> { return Error("Espace insuffisant"); }});
  EXPECT_EQ(errorText(refused.sent), "clipboard receiver rejected transfer: Espace insuffisant");
  EXPECT_EQ(errorText(refused.received), "Espace insuffisant");
  EXPECT_FALSE(std::filesystem::exists(cache()));

  const BulkOutcome tooLarge = runBulk(source, cache(), {.receiver = {.MaxBytes = 2}});
  EXPECT_EQ(errorText(tooLarge.sent), "clipboard receiver rejected transfer: clipboard size or item limit exceeded");
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(BulkStream, AFailedApplyKeepsTheFinalFolder) {
  writeFile(at("a.txt"), "abc");
  const BulkOutcome out =
      runBulk(sourceOf({at("a.txt")}), cache(),
              {.apply = [](const Context&, const Received&) { return Result<void>(Error("Presse-papiers occupé")); }});
  EXPECT_EQ(errorText(out.sent), "clipboard transfer rejected: Presse-papiers occupé");
  EXPECT_EQ(errorText(out.received), "Presse-papiers occupé");
  ASSERT_TRUE(out.applied);
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{std::filesystem::path(out.applied->Directory).filename().string()});
  EXPECT_EQ(readFile(out.applied->Directory + "/a.txt"), "abc");
}

TEST_F(BulkStream, ASourceChangedDuringTheSendLeavesNoStaging) {
  writeFile(at("grows"), contentOf(3 * kBlock, 5));
  const Source growing = sourceOf({at("grows")});
  BulkRun run;
  run.sender.Progress = [&](std::int64_t done, std::int64_t) {
    if (done == kBlock) std::ofstream(at("grows"), std::ios::app) << "more";
  };
  const BulkOutcome grown = runBulk(growing, cache(), run);
  EXPECT_EQ(errorText(grown.sent), "source was modified while copying");
  EXPECT_FALSE(grown.received);
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});

  writeFile(at("shrinks"), "abcdef");
  const Source shrinking = sourceOf({at("shrinks")});
  writeFile(at("shrinks"), "abc");
  const BulkOutcome shrunk = runBulk(shrinking, cache());
  EXPECT_EQ(errorText(shrunk.sent), "source changed during clipboard transfer");
  EXPECT_FALSE(shrunk.received);
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkStream, TheSenderNeverLeavesTheCopiedTree) {
  // Outside the tree, files of the very size and names the manifest announces.
  writeFile(tmp_.path() + "/outside/secret.txt", "private");
  writeFile(tmp_.path() + "/outside/sub/secret.txt", "private");
  struct Case {
    const char* name;
    std::string swapped;  // a folder of the tree that becomes a link to "outside"
  };
  // Making a link takes a privilege a Windows user does not have.
  const auto swaps = kWindowsBuild ? std::vector<Case>{}
                                   : std::vector<Case>{{"a folder inside the tree", "Docs/sub"}, {"the root folder", "Docs"}};
  for (const Case& c : swaps) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(at(""));
    std::filesystem::remove_all(cache());
    writeFile(at("Docs/sub/secret.txt"), "inside!");
    const Source source = sourceOf({at("Docs")});
    std::filesystem::remove_all(at(c.swapped));
    std::filesystem::create_directory_symlink(tmp_.path() + "/outside", at(c.swapped));
    const BulkOutcome outcome = runBulk(source, cache());
    EXPECT_EQ(errorText(outcome.sent), "source changed during clipboard transfer");
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
  }

  // Two roots of one name from different folders each send their own file.
  writeFile(at("one/a.txt"), "first");
  writeFile(at("two/a.txt"), "second");
  const BulkOutcome both = runBulk(sourceOf({at("one/a.txt"), at("two/a.txt")}), cache());
  ASSERT_TRUE(both.applied) << errorText(both.sent);
  EXPECT_EQ(readFile(both.applied->Paths[0]), "first");
  EXPECT_EQ(readFile(both.applied->Paths[1]), "second");
}

TEST_F(BulkStream, CancellingTheReceiverClosesTheConnectionAndLeavesNoStaging) {
  writeFile(at("big"), contentOf(8 * kBlock, 6));
  CancelSource receiver(Context::background());
  BulkRun run{.receiverCtx = &receiver.context()};
  run.receiver.Progress = [&](std::int64_t done, std::int64_t) {
    if (done == kBlock) receiver.cancel();
  };
  run.sender.BytesPerSecond = 4 * 1048576;  // about 60 ms a block: the cancel lands mid-file
  const BulkOutcome out = runBulk(sourceOf({at("big")}), cache(), run);
  ASSERT_FALSE(out.received);
  EXPECT_TRUE(out.received.error().is(kCancelled) || out.received.error().is(kClosed)) << out.received.error().text();
  EXPECT_FALSE(out.sent);
  EXPECT_FALSE(out.applied);
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkStream, CancellingTheSenderEndsItsPacedWait) {
  writeFile(at("big"), contentOf(4 * kBlock, 7));
  CancelSource sender(Context::background());
  BulkRun run{.sender = {.BytesPerSecond = 65536}, .senderCtx = &sender.context()};
  run.sender.Progress = [&](std::int64_t, std::int64_t) { sender.cancel(); };  // the wait would last 4 s
  const auto started = std::chrono::steady_clock::now();
  const BulkOutcome out = runBulk(sourceOf({at("big")}), cache(), run);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  ASSERT_FALSE(out.sent);
  EXPECT_TRUE(out.sent.error().is(kCancelled)) << out.sent.error().text();
  EXPECT_FALSE(out.received);
  EXPECT_EQ(namesIn(cache()), std::vector<std::string>{});
}

TEST_F(BulkStream, AManifestOverTheFrameLimitIsNeverSent) {
  const std::string long_name(200, 'n');
  Source source{.Manifest = {.Origin = testing::alice().ID, .Revision = 1, .Kind = "files", .Roots = {"Docs"}}};
  source.Manifest.Entries.push_back({.Path = "Docs", .Directory = true});
  source.Paths.push_back(at("Docs"));
  for (size_t i = 1; i < MaxEntries; ++i) {
    source.Manifest.Entries.push_back({.Path = fmt::format("Docs/{:05}{}{}{}", i, long_name, long_name, long_name)});
    source.Paths.push_back(at("unused"));
  }
  // The sender checks ten thousand entries before its proof, which under a sanitizer on a busy
  // machine was seen to outlast the receiver's usual window: that window is not this test's.
  BulkRun run;
  run.receiver.Deadlines.Opening = 2min;
  const BulkOutcome out = runBulk(source, cache(), run);
  EXPECT_EQ(errorText(out.sent), "clipboard frame exceeds limit");
  EXPECT_FALSE(out.received);
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(BulkStream, TheSenderChecksItsOwnArguments) {
  writeFile(at("a.txt"), "abc");
  Source source = sourceOf({at("a.txt")});
  auto pair = testing::tlsPair(kBulkClipboardProtocol);
  const Context ctx = Context::background();
  EXPECT_EQ(errorText(SendBulk(ctx, *pair.client, "short", source, {})), "invalid clipboard secret");
  EXPECT_EQ(errorText(SendBulk(ctx, *pair.client, testing::kSecret, source, {.MaxBytes = 2})),
            "clipboard size or item limit exceeded");
  source.Paths.push_back(at("a.txt"));
  EXPECT_EQ(errorText(SendBulk(ctx, *pair.client, testing::kSecret, source, {})), "source paths do not match manifest");
  EXPECT_EQ(errorText(ReceiveBulk(ctx, *pair.server, testing::kSecret, "short", cache(), {}, {}, {})),
            "invalid clipboard credentials");
}

TEST(BulkStaging, ARenameNeverReplaces) {
  TempFolder tmp;
  writeFile(tmp.path() + "/from", "new");
  writeFile(tmp.path() + "/to", "old");
  EXPECT_EQ(errorText(renameNoReplace(tmp.path() + "/from", tmp.path() + "/to")),
            "clipboard paths collide on this filesystem");
  EXPECT_EQ(readFile(tmp.path() + "/to"), "old");
  std::filesystem::create_directories(tmp.path() + "/dir");
  EXPECT_EQ(errorText(renameNoReplace(tmp.path() + "/from", tmp.path() + "/dir")),
            "clipboard paths collide on this filesystem");
  EXPECT_TRUE(renameNoReplace(tmp.path() + "/from", tmp.path() + "/free"));
  EXPECT_EQ(readFile(tmp.path() + "/free"), "new");
}

}  // namespace
}  // namespace vrel::clipboardproto
