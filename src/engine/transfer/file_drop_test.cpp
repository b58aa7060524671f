// Dropped files between two engines over real TLS, both ways: "Files Received", the events of
// both sides, the checks of "files_send", two drops per direction, cancellation by id and by
// the end of the session, and the manifests a receiver refuses.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "engine/transfer/bulk_receivers_test_support.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;
using clipboardproto::testing::contentOf;
using clipboardproto::testing::readFile;
using testing::nameOf;
using testing::Shown;
using testing::textOf;
using testing::uiCommand;

const std::string kPreparing = "Préparation des fichiers déposés…";
const std::string kSentThere = "Fichiers disponibles dans les réceptions Vrel de l’autre ordinateur";
const std::string kReceivedHere = "Fichiers disponibles dans les réceptions Vrel";
const std::string kReceiving = "Réception des fichiers déposés";
const std::string kSendCancelled = "Envoi de fichiers annulé";
const std::string kReceiveCancelled = "Réception annulée";
constexpr int64_t kSlowFile = 3 << 20;  // three seconds at 1 MiB/s

class FileDrops : public testing::BulkReceivers {
 protected:
  Result<void> drop(Engine& from, const std::string& to, std::vector<std::string> paths) {
    Command c = uiCommand("files_send");
    c.PeerID = to;
    c.Paths = std::move(paths);
    return from.Handle(c);
  }
  static std::string dropID(const std::string& origin, uint64_t revision) {
    return "files:" + origin + ":" + std::to_string(revision);
  }
  // Both sides at 1 MiB/s, so that a drop runs long enough to meet it.
  void slowDown() {
    for (Engine* e : {alpha.get(), beta.get()}) changeSettings(*e, [](store::Configuration& c) { c.TransferLimitMiB = 1; });
  }
  bool receiving(const std::string& id) {
    return logB.waitFor([&](const Event& e) { return textOf(e, "id") == id && textOf(e, "status") == "transferring"; },
                        10s, sharedB) >= 0;
  }
};

TEST_F(FileDrops, DropsGoBothWaysIntoFilesReceived) {
  shareForReceiving();
  const std::string docs = (root / "copied" / "Docs").string();
  clipboardproto::testing::writeFile(docs + "/a.bin", contentOf(300'000, 2));
  const std::string note = file("note.txt", 1000);
  ASSERT_TRUE(drop(*alpha, idB, {docs, note}));

  const std::string id = dropID(idA, 1);
  EXPECT_EQ(transferOf(logA, id, sharedA).front(), (Shown{"preparing", 0, 0, kPreparing}));
  EXPECT_EQ(transferOf(logA, id, sharedA).back(), (Shown{"completed", 301'000, 301'000, kSentThere}));
  const std::vector<Shown> received = transferOf(logB, id, sharedB);
  EXPECT_EQ(received.front(), (Shown{"transferring", 0, 301'000, kReceiving}));
  EXPECT_EQ(received.back(), (Shown{"completed", 301'000, 301'000, kReceivedHere}));
  const int told = logB.waitFor(testing::named("files_received"), 10s, sharedB);
  const int completed = logB.waitFor([&](const Event& e) { return testing::transferEnded(e, id); }, 10s, sharedB);
  ASSERT_GE(told, 0);
  EXPECT_LT(told, completed);

  const Event event = logB.events()[told];
  EXPECT_EQ(textOf(event, "peer_id"), idA);
  const fs::path directory = textOf(event, "directory");
  EXPECT_EQ(directory.parent_path(), betaFolder(kFilesReceivedFolder));
  const json::Value* paths = ev::find(event, "paths");
  ASSERT_TRUE(paths != nullptr && paths->asArray() != nullptr);
  ASSERT_EQ(paths->asArray()->size(), 2u);
  EXPECT_EQ(*(*paths->asArray())[0].asString(), (directory / "Docs").string());
  EXPECT_EQ(readFile((directory / "Docs" / "a.bin").string()), contentOf(300'000, 2));
  EXPECT_EQ(readFile((directory / "note.txt").string()), contentOf(1000, 1));
  EXPECT_EQ(ev::find(event, "paths_truncated"), nullptr);
  // A drop is not clipboard content.
  EXPECT_TRUE(clipB->filesWritten().empty());

  // The other way: beta, driven, drops on alpha, under its own revisions.
  ASSERT_TRUE(drop(*beta, idA, {note}));
  EXPECT_EQ(transferOf(logB, dropID(idB, 1), sharedB).back(), (Shown{"completed", 1000, 1000, kSentThere}));
  EXPECT_EQ(transferOf(logA, dropID(idB, 1), sharedA).back(), (Shown{"completed", 1000, 1000, kReceivedHere}));
  const int back = logA.waitFor(testing::named("files_received"), 10s, sharedA);
  ASSERT_GE(back, 0);
  EXPECT_EQ(fs::path(textOf(logA.events()[back], "directory")).parent_path(), root / "alpha" / kFilesReceivedFolder);
}

TEST_F(FileDrops, TheCommandIsCheckedBeforeAnythingIsSent) {
  shareForReceiving();
  const std::string note = file("note.txt", 10);
  const std::vector<std::string> tooMany(10'001, note);
  struct Case {
    std::string name;
    std::string peer;
    std::vector<std::string> paths;
    std::string refusal;
  };
  const Case cases[] = {
      {"not paired", std::string(32, 'c'), {note}, "sélectionne un ordinateur appairé pour déposer les fichiers"},
      {"no paths", idB, {}, "sélection de fichiers vide ou trop grande"},
      {"10,001 paths", idB, tooMany, "sélection de fichiers vide ou trop grande"},
      {"relative path", idB, {note, "copied/note.txt"}, "le dépôt attend des chemins de fichiers locaux absolus"},
      {"drive without separator", idB, {"C:note.txt"}, "le dépôt attend des chemins de fichiers locaux absolus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = drop(*alpha, c.peer, c.paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.refusal);
  }
  EXPECT_LT(logA.waitFor(testing::named("clipboard_transfer"), 200ms, sharedA), 0);

  // 10,000 paths pass the checks; these name nothing that can be sent.
  ASSERT_TRUE(drop(*alpha, idB, std::vector<std::string>(10'000, "C:\\absent.txt")));
  EXPECT_EQ(transferOf(logA, dropID(idA, 1), sharedA).back().status, "failed");

  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  auto outside = drop(*alpha, idB, {note});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text(), "démarrez le partage avec cet appareil pour transférer les fichiers");
}

TEST_F(FileDrops, TwoDropsPerDirectionEachCancellableById) {
  shareForReceiving();
  slowDown();
  ASSERT_TRUE(drop(*alpha, idB, {file("un.bin", kSlowFile, 1)}));
  ASSERT_TRUE(drop(*alpha, idB, {file("deux.bin", kSlowFile, 2)}));
  auto third = drop(*alpha, idB, {file("trois.bin", 10, 3)});
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().text(), kErrTwoFileDrops);
  ASSERT_TRUE(receiving(dropID(idA, 1)) && receiving(dropID(idA, 2)));
  // Two receptions hold beta's room: a third manifest finds none.
  EXPECT_EQ(answerOf(offer(clipboardproto::kFilesProtocol, sourceOf({file("x.txt", 1)}, 50).Manifest)),
            kErrReceptionsBusy);

  Command cancel = uiCommand("clipboard_cancel");
  cancel.TransferID = dropID(idA, 1);
  ASSERT_TRUE(alpha->Handle(cancel));
  EXPECT_EQ(transferOf(logA, dropID(idA, 1), sharedA).back().status, "cancelled");
  EXPECT_EQ(transferOf(logA, dropID(idA, 1), sharedA).back().message, kSendCancelled);
  // An empty id on the receiving side cancels what it still receives.
  cancel.TransferID.clear();
  ASSERT_TRUE(beta->Handle(cancel));
  EXPECT_EQ(transferOf(logB, dropID(idA, 2), sharedB).back().status, "cancelled");
  EXPECT_EQ(transferOf(logB, dropID(idA, 2), sharedB).back().message, kReceiveCancelled);
  EXPECT_EQ(transferOf(logA, dropID(idA, 2), sharedA).back().status, "failed");

  // The registry is empty again: the next drop goes. The refused one had taken revision 3.
  ASSERT_TRUE(drop(*alpha, idB, {file("quatre.txt", 10)}));
  EXPECT_EQ(transferOf(logA, dropID(idA, 4), sharedA).back(), (Shown{"completed", 10, 10, kSentThere}));
}

TEST_F(FileDrops, EndingTheSessionCancelsEveryDrop) {
  shareForReceiving();
  slowDown();
  ASSERT_TRUE(drop(*alpha, idB, {file("un.bin", kSlowFile, 1)}));
  ASSERT_TRUE(drop(*alpha, idB, {file("deux.bin", kSlowFile, 2)}));
  ASSERT_TRUE(receiving(dropID(idA, 1)) && receiving(dropID(idA, 2)));
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  for (uint64_t revision : {1, 2}) {
    SCOPED_TRACE(revision);
    const Shown ended = transferOf(logA, dropID(idA, revision), sharedA).back();
    EXPECT_EQ(ended.status, "cancelled");
    EXPECT_EQ(ended.message, kSendCancelled);
    EXPECT_NE(transferOf(logB, dropID(idA, revision), sharedB).back().status, "completed");
  }
  // Nothing half-received stays.
  EXPECT_TRUE(clipboardproto::testing::namesIn(betaFolder(kFilesReceivedFolder).string()).empty());
}

TEST_F(FileDrops, TheReceiverRefusesForeignOrUnsafeManifests) {
  shareForReceiving();
  const auto manifest = [&](std::string origin, std::string kind, std::string path) {
    return clipboardproto::Manifest{.Origin = std::move(origin),
                                    .Revision = 9,
                                    .Kind = std::move(kind),
                                    .Entries = {{.Path = path, .Size = 3, .Directory = false}},
                                    .Roots = {path},
                                    .Total = 3};
  };
  struct Case {
    std::string name;
    clipboardproto::Manifest offered;
    std::string refusal;
  };
  const std::string invalid = "origine ou format du dépôt invalide";
  const std::string unsafe = "unsafe or duplicate clipboard path";
  const Case cases[] = {
      {"another origin", manifest(idB, "files", "a.txt"), invalid},
      {"an image", manifest(idA, "image", "a.png"), invalid},
      {"a parent folder", manifest(idA, "files", "../a.txt"), unsafe},
      {"a device name", manifest(idA, "files", "CON.txt"), unsafe},
      {"a numbered device name", manifest(idA, "files", "lpt1"), unsafe},
      {"a backslash", manifest(idA, "files", "..\\a.txt"), unsafe},
      {"a drive", manifest(idA, "files", "C:a.txt"), unsafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answerOf(offer(clipboardproto::kFilesProtocol, c.offered)), c.refusal);
  }
  EXPECT_TRUE(clipboardproto::testing::namesIn(betaFolder(kFilesReceivedFolder).string()).empty());
  EXPECT_LT(logB.waitFor(testing::named("clipboard_transfer"), 0ms, sharedB), 0);

  // Outside a session a drop gets no answer at all.
  ASSERT_TRUE(alpha->Handle(uiCommand("stop")));
  ASSERT_GE(logB.waitFor([](const Event& e) { return nameOf(e) == "session" && textOf(e, "state") == "idle"; }, 10s,
                         sharedB),
            0);
  const std::string answer = answerOf(offer(clipboardproto::kFilesProtocol, manifest(idA, "files", "a.txt")));
  EXPECT_TRUE(answer.starts_with("no answer")) << answer;
}

TEST_F(FileDrops, AListOfPathsTooLongForOneEventLineIsCut) {
  shareForReceiving();
  std::vector<std::string> paths;
  // About 900 KB of paths, well over one line, from names near the longest a folder takes:
  // fewer files keep the drop short under a sanitizer.
  for (int i = 0; i < 3'000; ++i) paths.push_back(file(fmt::format("{:05}-{}", i, std::string(240, 'n')), 0));
  ASSERT_TRUE(drop(*alpha, idB, paths));
  const std::vector<Shown> received = transferOf(logB, dropID(idA, 1), sharedB);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().status, "completed");
  const int told = logB.waitFor(testing::named("files_received"), 60s, sharedB);
  ASSERT_GE(told, 0);
  const Event event = logB.events()[told];
  const json::Value* truncated = ev::find(event, "paths_truncated");
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(truncated->asBool(), true);
  const auto line = json::encode(event);
  ASSERT_TRUE(line);
  EXPECT_LE(line->size() + 1, kMaxEventLineBytes);
  EXPECT_GT(line->size() + 1, kMaxEventLineBytes - 300);
  const auto& kept = *ev::find(event, "paths")->asArray();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(fs::path(*kept.back().asString()).filename(), fs::path(paths[kept.size() - 1]).filename());
}

}  // namespace
}  // namespace vrel::engine
