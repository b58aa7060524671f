// Copied files, images and bundles from alpha to beta's clipboard over real TLS, both engines
// real: what lands in "Clipboard Transfers" and on beta's clipboard, the refusals alpha reads,
// newer content replacing older, and "clipboard_cache_info".
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/testing_files.h"
#include "clipboardformats/bundle_files.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/transfer/bulk_receivers_test_support.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;
using clipboardproto::testing::contentOf;
using clipboardproto::testing::readFile;
using testing::logged;
using testing::nameOf;
using testing::Shown;
using testing::textOf;
using testing::uiCommand;

const std::string kPasteReady = "Presse-papiers prêt à coller";
const std::string kMoving = "Transfert copier-coller en cours";
const std::string kReplaced = "Transfert remplacé ou interrompu";
const std::string kSuperseded = "clipboard transfer superseded";
constexpr int64_t kGiB = int64_t{1} << 30;


class BulkReceive : public testing::BulkReceivers {
 protected:
  std::string idOf(uint64_t revision) const { return idA + ":" + std::to_string(revision); }
  std::string cacheFolder() const { return betaFolder(kClipboardTransfersFolder).string(); }
};

TEST_F(BulkReceive, CopiedContentLandsInTheCacheAndOnTheClipboardWithItsMarker) {
  shareForReceiving();
  const std::string docs = (root / "copied" / "Docs").string();
  clipboardproto::testing::writeFile(docs + "/a.bin", contentOf(262145, 3));
  const std::string note = file("note.txt", 1000);
  clipA->copyFiles("files", {docs, note});

  const std::vector<testing::ScriptedClipboard::WrittenFiles> written = clipB->waitFilesWritten(1);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].kind, "files");
  ASSERT_EQ(written[0].paths.size(), 2u);
  const fs::path copy = fs::path(written[0].paths[0]).parent_path();
  EXPECT_EQ(copy.parent_path(), cacheFolder());
  EXPECT_TRUE(copy.filename().string().starts_with("copy-")) << copy;
  EXPECT_EQ(readFile(written[0].paths[0] + "/a.bin"), contentOf(262145, 3));
  EXPECT_EQ(readFile(written[0].paths[1]), contentOf(1000, 1));
  EXPECT_EQ(fs::path(written[0].paths[1]).filename(), "note.txt");
  const clipboardproto::Manifest sent = sourceOf({docs, note}, 1).Manifest;
  EXPECT_EQ(written[0].marker, clipboardMarker(idA, 1, sent.Hash()));

  const std::vector<Shown> received = transferOf(logB, idOf(1), sharedB);
  EXPECT_EQ(received.front(), (Shown{"transferring", 0, 263145, kMoving}));
  EXPECT_EQ(received.back(), (Shown{"completed", 263145, 263145, kPasteReady}));
  EXPECT_EQ(transferOf(logA, idOf(1), sharedA).back().status, "completed");
  for (const Event& e : logB.events()) {
    if (nameOf(e) != "clipboard_transfer") continue;
    EXPECT_EQ(textOf(e, "direction"), "receive");
    EXPECT_EQ(textOf(e, "peer_id"), idA);
    EXPECT_EQ(testing::integerOf(e, "items"), 2);
  }

  // A bundle is read back before it goes on the clipboard, and counts as one item.
  fs::create_directories(root / "copied");
  auto bundle = clipboardformats::Export((root / "copied").string(), {{"text.html", "<b>gras</b>"}, {"text.txt", "gras"}});
  ASSERT_TRUE(bundle);
  clipA->copyFiles("formats", *bundle);
  ASSERT_EQ(clipB->waitFilesWritten(2).size(), 2u);
  EXPECT_EQ(transferOf(logB, idOf(2), sharedB).back(), (Shown{"completed", 15, 15, kPasteReady}));
  const auto files = clipB->waitFilesWritten(2);
  EXPECT_EQ(files[1].kind, "formats");
  ASSERT_EQ(files[1].paths.size(), 2u);
  EXPECT_EQ(readFile(files[1].paths[0]), "<b>gras</b>");

}

// Content received into the folder is kept in the history by reference: it stays available
// only while its files do.
TEST_F(BulkReceive, ReceivedFormatsAreKeptInTheHistoryByReference) {
  shareForReceiving();
  store::Configuration settings = beta->store().Configuration();
  settings.ClipboardHistory = true;
  ASSERT_TRUE(beta->store().SetConfiguration(settings));
  fs::create_directories(root / "copied");
  auto bundle = clipboardformats::Export((root / "copied").string(), {{"text.txt", "gras"}});
  ASSERT_TRUE(bundle);
  clipA->copyFiles("formats", *bundle);
  const auto files = clipB->waitFilesWritten(1);
  ASSERT_EQ(files.size(), 1u);

  auto listed = [&] {
    const size_t from = logB.events().size();
    EXPECT_TRUE(beta->Handle(uiCommand("clipboard_history_list")));
    const int at = logB.waitFor(testing::named("clipboard_history"), 10s, from);
    const Event e = at < 0 ? Event{} : logB.events()[static_cast<size_t>(at)];
    const json::Value* entries = ev::find(e, "entries");
    return entries != nullptr && entries->asArray() != nullptr ? *entries->asArray() : std::vector<json::Value>{};
  };
  std::vector<json::Value> entries;
  for (int i = 0; i < 500 && entries.empty(); ++i) {
    entries = listed();
    if (entries.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(*entries[0].find("preview")->asString(), "Image / texte enrichi") << "kept as its paths, not its bytes";
  EXPECT_EQ(entries[0].find("available")->asBool(), true);
  fs::remove_all(fs::path(files[0].paths[0]).parent_path());
  entries = listed();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].find("available")->asBool(), false);
}

TEST_F(BulkReceive, RefusalsReachTheSenderAsItsReason) {
  shareForReceiving();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    int64_t size;
    std::string reason;
    std::function<void()> undo;
  };
  std::vector<SpaceReservation> held;
  const fs::path linked = betaFolder(kFilesReceivedFolder);
  const Case cases[] = {
      {"quota",
       [&] {
         changeSettings(*beta, [](store::Configuration& c) { c.ClipboardCacheGiB = 1; });
         writeSparse(betaFolder(kFilesReceivedFolder) / "copy-1" / "gros", kGiB * 9 / 10);
       },
       kGiB / 5, std::string(kErrQuotaReached),
       [&] {
         changeSettings(*beta, [](store::Configuration& c) { c.ClipboardCacheGiB = 20; });
         fs::remove_all(betaFolder(kFilesReceivedFolder));
       }},
      {"free space", [&] { freeB = 1'000'000'000; }, 1000,
       "espace disque insuffisant : 1.0 Go disponibles, 0.0 Go à recevoir", [&] { freeB = uint64_t{1} << 40; }},
      {"linked folder",
       [&] {
         fs::create_directories(root / "ailleurs");
         fs::create_directory_symlink(root / "ailleurs", linked);
       },
       1000, std::string(kErrUnsafeFolder), [&] { fs::remove(linked); }},
      {"two receptions",
       [&] {
         for (int i = 0; i < 2; ++i) held.push_back(beta->reserveTransferSpace(Context::background(), 0).value());
       },
       1000, std::string(kErrReceptionsBusy), [&] { held.clear(); }},
  };
  uint64_t revision = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const fs::path copied = root / "copied" / (c.name + ".bin");
    writeSparse(copied, c.size);
    clipA->copyFiles("files", {copied.string()});
    ++revision;
    EXPECT_EQ(transferOf(logA, idOf(revision), sharedA).back(),
              (Shown{"failed", 0, c.size, "clipboard receiver rejected transfer: " + c.reason}));
    EXPECT_GE(logB.waitFor(logged("warning", "Transfert presse-papiers interrompu : " + c.reason), 10s, sharedB), 0);
    EXPECT_FALSE(anyEventOf(logB, idOf(revision)));
    c.undo();
  }
  // Nothing was kept of any of them.
  EXPECT_TRUE(clipboardproto::testing::namesIn(cacheFolder()).empty());
  clipA->copyFiles("files", {file("enfin.txt", 10)});
  EXPECT_EQ(transferOf(logB, idOf(revision + 1), sharedB).back(), (Shown{"completed", 10, 10, kPasteReady}));
}

TEST_F(BulkReceive, OnlyNewerContentIsTakenAndItReplacesWhatIsStillArriving) {
  shareForReceiving();
  const std::string small = file("petit.txt", 10);
  ASSERT_TRUE(sendAsAlpha(clipboardproto::kBulkClipboardProtocol, sourceOf({small}, 5)));
  ASSERT_EQ(clipB->waitFilesWritten(1).size(), 1u);
  // Revision 5 was applied: neither it nor an older one is taken again.
  for (uint64_t revision : {5, 4}) {
    EXPECT_EQ(answerOf(offer(clipboardproto::kBulkClipboardProtocol, sourceOf({small}, revision).Manifest)),
              kSuperseded);
  }

  // Revision 7 is accepted and then stalls; revision 8 replaces it.
  const std::string large = file("grand.bin", 300'000);
  testing::Offer stalled = offer(clipboardproto::kBulkClipboardProtocol, sourceOf({large}, 7).Manifest);
  ASSERT_EQ(answerOf(stalled), "accepted");
  EXPECT_EQ(answerOf(offer(clipboardproto::kBulkClipboardProtocol, sourceOf({large}, 6).Manifest)), kSuperseded);
  ASSERT_TRUE(sendAsAlpha(clipboardproto::kBulkClipboardProtocol, sourceOf({large}, 8)));
  EXPECT_EQ(transferOf(logB, idOf(7), sharedB),
            (std::vector<Shown>{{"transferring", 0, 300'000, kMoving}, {"cancelled", 0, 300'000, kReplaced}}));
  const auto files = clipB->waitFilesWritten(2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(parseClipboardMarker(files[1].marker)->revision, 8u);

  // A local copy while content arrives cancels the reception; nothing is written.
  testing::Offer arriving = offer(clipboardproto::kBulkClipboardProtocol, sourceOf({large}, 9).Manifest);
  ASSERT_EQ(answerOf(arriving), "accepted");
  clipB->copy("copie locale");
  EXPECT_EQ(transferOf(logB, idOf(9), sharedB).back(), (Shown{"cancelled", 0, 300'000, kReplaced}));
  EXPECT_EQ(clipB->filesWritten().size(), 2u);
  // Nothing of the cancelled receptions stays in the cache.
  EXPECT_EQ(clipboardproto::testing::namesIn(cacheFolder()).size(), 2u);
}

TEST_F(BulkReceive, AClipboardThatChangedUnnoticedRefusesTheWrite) {
  shareForReceiving();
  testing::Offer offered = offer(clipboardproto::kBulkClipboardProtocol, sourceOf({file("tard.txt", 0)}, 3).Manifest);
  ASSERT_EQ(answerOf(offered), "accepted");
  // The agent counts a change after the acceptance that the engine has not taken up yet.
  clipB->holdChecks(true);
  ASSERT_TRUE(clipB->waitChecked(clipB->copy("entre-temps")));
  const Context ctx = Context::background();
  ASSERT_TRUE(offered.conn->write(ctx, sha256("")));  // the empty file's digest
  auto result = clipboardproto::read(*offered.lines);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->Type, clipboardproto::kTypeResult);
  EXPECT_EQ(result->Reason, testing::kClipboardChangedMeanwhile);
  EXPECT_EQ(transferOf(logB, idOf(3), sharedB).back(),
            (Shown{"failed", 0, 0, std::string(testing::kClipboardChangedMeanwhile)}));
  clipB->holdChecks(false);
  EXPECT_TRUE(clipB->filesWritten().empty());
}

TEST_F(BulkReceive, AcceptanceWaitsOnlyBrieflyForAWriteToTheClipboard) {
  shareForReceiving();
  // A text from alpha being written holds the clipboard's apply lock.
  clipB->holdWrites(true);
  clipA->copy("lent");
  ASSERT_TRUE(clipB->waitWriteHeld());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(answerOf(offer(clipboardproto::kBulkClipboardProtocol, sourceOf({file("a.txt", 1)}, 9).Manifest)),
            kSuperseded);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
  clipB->holdWrites(false);
  ASSERT_EQ(clipB->waitWritten(1).size(), 1u);
  ASSERT_TRUE(sendAsAlpha(clipboardproto::kBulkClipboardProtocol, sourceOf({file("a.txt", 1)}, 10)));
}

TEST_F(BulkReceive, CacheInfoMeasuresTheClipboardFolder) {
  shareForReceiving();
  changeSettings(*beta, [](store::Configuration& c) { c.ClipboardCacheGiB = 7; });
  ASSERT_TRUE(beta->Handle(uiCommand("clipboard_cache_info")));
  int at = logB.waitFor(testing::named("clipboard_cache"), 10s, sharedB);
  ASSERT_GE(at, 0);
  EXPECT_EQ(testing::integerOf(logB.events()[at], "bytes_used"), 0);

  writeSparse(betaFolder(kClipboardTransfersFolder) / "copy-1" / "a", 5000);
  writeSparse(betaFolder(kClipboardTransfersFolder) / "copy-2" / "d" / "b", 70);
  writeSparse(betaFolder(kFilesReceivedFolder) / "copy-3" / "c", 1000);  // another folder
  ASSERT_TRUE(beta->Handle(uiCommand("clipboard_cache_info")));
  at = logB.waitFor(testing::named("clipboard_cache"), 10s, at + 1);
  ASSERT_GE(at, 0);
  const Event shown = logB.events()[at];
  EXPECT_EQ(textOf(shown, "directory"), cacheFolder());
  EXPECT_EQ(testing::integerOf(shown, "bytes_used"), 5070);
  EXPECT_EQ(testing::integerOf(shown, "cache_gib"), 7);

  // 100,001 entries: the seven above, the folder itself included, and these.
  const fs::path many = betaFolder(kClipboardTransfersFolder) / "copy-4";
  fs::create_directories(many);
  for (int i = 0; i < 100'001 - 7; ++i) std::ofstream(many / std::to_string(i)).flush();
  ASSERT_TRUE(beta->Handle(uiCommand("clipboard_cache_info")));
  EXPECT_GE(logB.waitFor(
                [](const Event& e) {
                  return nameOf(e) == "error" &&
                         textOf(e, "message") == "Dossier de réception : " + std::string(kTooManyEntries.text);
                },
                30s, sharedB),
            0);
}

}  // namespace
}  // namespace vrel::engine
