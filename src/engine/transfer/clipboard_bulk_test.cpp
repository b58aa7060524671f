// Copied files, images and format bundles from alpha to beta over real TLS, beta's side of the
// bulk channel played by the stream's own receiver: the "clipboard_transfer" events, the
// confirmation of large sends, replacement and cancellation, failures and the limits.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "clipboardproto/bulk_rate.h"
#include "clipboardproto/bulk_testing.h"
#include "clipboardformats/bundle_files.h"
#include "command/exchange.h"
#include "engine/clipboard/clipboard_formats.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/clipboard/shared_clipboards_test_support.h"
#include "engine/transfer/bulk_receivers_test_support.h"
#include "engine/commands/command_channel.h"
#include "engine/core/running_engine_test_support.h"
#include "net/tls.h"

namespace vrel::engine {
namespace {

using clipboardproto::testing::contentOf;
using clipboardproto::testing::readFile;
using clipboardproto::testing::writeFile;
using testing::integerOf;
using testing::logged;
using testing::Shown;
using testing::nameOf;
using testing::textOf;
using testing::uiCommand;

// How long a step of a transfer may take before the test gives up: generous, since a sanitizer
// build on a loaded machine has taken over ten seconds for steps that take milliseconds here.
constexpr auto kStepLimit = 60s;

bool ended(const Event& e) {
  const std::string status = textOf(e, "status");
  return nameOf(e) == "clipboard_transfer" && (status == "completed" || status == "cancelled" || status == "failed");
}

// Sets an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class BulkSend : public testing::SharedClipboards {
 protected:
  // Sharing runs; alpha's progress events are timed by `progressClock` (null: the system's).
  void shareWithReceiver(const Clock* progressClock = nullptr,
                         const std::function<void(store::Configuration&)>& settings = {}) {
    share([&](Config& a, Config& b) {
      a.testTransferClock = progressClock;
      b.testChannelServer = [this](const std::shared_ptr<net::TlsStream>& conn) { return serveAsBeta(conn); };
    });
    if (settings) changeSettings(*alpha, settings);
  }

  // Beta's side of the channels the test plays: the bulk clipboard channel always, and the
  // command channel of an older node that knows nothing of format bundles once `olderPeer`.
  bool serveAsBeta(const std::shared_ptr<net::TlsStream>& conn) {
    const std::string serverID = beta->identity().Fingerprint.substr(0, 16);
    const Context ctx = Context::background();
    if (conn->protocol() == clipboardproto::kBulkClipboardProtocol) {
      const auto accept = [this](const clipboardproto::Manifest& manifest) -> Result<void> {
        std::unique_lock lock(mu);
        acceptsWaiting++;
        changed.notify_all();
        changed.wait(lock, [this] { return !holdAccept; });
        acceptsWaiting--;
        if (!refusal.empty()) return Error(refusal);
        manifests.push_back(manifest);
        return ok();
      };
      const auto apply = [this](const Context&, const clipboardproto::Received& received) -> Result<void> {
        std::lock_guard lock(mu);
        applied.push_back(received);
        changed.notify_all();
        return ok();
      };
      (void)clipboardproto::ReceiveBulk(ctx, *conn, testing::kPairedSecret, serverID, (root / "received").string(),
                                        {}, accept, apply);
      return true;
    }
    if (olderPeer && conn->protocol() == kCommandProtocolID) {
      (void)command::Server(ctx, *conn, testing::kPairedSecret, serverID,
                            [](const Context&, const command::Request&) {
                              return command::Response{.Data = R"({"id":"k","platform":"windows"})", .Accepted = true};
                            });
      return true;
    }
    return false;
  }

  std::string file(const std::string& name, size_t size, unsigned seed = 1) {
    const std::string path = (root / "copied" / name).string();
    writeFile(path, contentOf(size, seed));
    return path;
  }
  std::vector<std::string> bundle(const clipboardformats::Bundle& values) {
    std::filesystem::create_directories(root / "copied");
    auto paths = clipboardformats::Export((root / "copied").string(), values);
    EXPECT_TRUE(paths) << paths.error().text();
    return paths.value_or(std::vector<std::string>{});
  }

  std::string idOf(uint64_t revision) const { return idA + ":" + std::to_string(revision); }
  // The events of transfer `revision` once it has ended.
  std::vector<Shown> transferOf(uint64_t revision) {
    const std::string id = idOf(revision);
    EXPECT_GE(logA.waitFor([&](const Event& e) { return ended(e) && textOf(e, "id") == id; }, kStepLimit, sharedA), 0)
        << "transfer " << id << " never ended";
    std::vector<Shown> shown;
    for (const Event& e : logA.events()) {
      if (nameOf(e) != "clipboard_transfer" || textOf(e, "id") != id) continue;
      EXPECT_EQ(textOf(e, "direction"), "send");
      EXPECT_EQ(textOf(e, "peer_id"), idB);
      shown.push_back({textOf(e, "status"), integerOf(e, "bytes_done"), integerOf(e, "bytes_total"),
                       textOf(e, "message")});
    }
    return shown;
  }
  // Waits until transfer `revision` asks for confirmation.
  bool awaitQuestion(uint64_t revision) {
    const std::string id = idOf(revision);
    return logA.waitFor([&](const Event& e) {
      return nameOf(e) == "clipboard_transfer" && textOf(e, "id") == id && textOf(e, "status") == "confirmation_required";
    }, kStepLimit, sharedA) >= 0;
  }
  Result<void> answer(std::string_view command, std::string id) {
    Command c = uiCommand(std::string(command));
    c.TransferID = std::move(id);
    return alpha->Handle(c);
  }
  std::vector<clipboardproto::Received> waitApplied(size_t count) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, kStepLimit, [&] { return applied.size() >= count; });
    return applied;
  }
  bool waitAcceptHeld() {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, kStepLimit, [&] { return acceptsWaiting > 0; });
  }
  void setHoldAccept(bool hold) {
    std::lock_guard lock(mu);
    holdAccept = hold;
    changed.notify_all();
  }

  ManualClock progressClock;  // never moved: every "transferring" report falls within 100 ms
  std::atomic<bool> olderPeer{false};
  std::mutex mu;
  std::condition_variable changed;
  bool holdAccept = false;  // under mu, as the rest
  int acceptsWaiting = 0;
  std::string refusal;
  std::vector<clipboardproto::Manifest> manifests;
  std::vector<clipboardproto::Received> applied;
};

const std::string kPNG = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
const std::string kPreparing = "Préparation du presse-papiers…";
const std::string kSent = "Presse-papiers prêt sur l’autre ordinateur";
const std::string kReplaced = "Transfert remplacé ou interrompu";

TEST_F(BulkSend, FilesAnImageAndABundleReachThePeer) {
  shareWithReceiver(&progressClock);
  const std::string docs = (root / "copied" / "Docs").string();
  writeFile(docs + "/a.bin", contentOf(262145, 3));
  writeFile(docs + "/vide", "");
  const std::string note = file("note.txt", 1000);
  clipA->copyFiles("files", {docs, note});
  EXPECT_EQ(transferOf(1), (std::vector<Shown>{{"preparing", 0, 0, kPreparing}, {"completed", 263145, 263145, kSent}}));

  clipA->copyFiles("image", {file("image.png", 5000)});
  EXPECT_EQ(transferOf(2), (std::vector<Shown>{{"preparing", 0, 0, kPreparing}, {"completed", 5000, 5000, kSent}}));

  clipA->copyFiles("formats", bundle({{"text.html", "<b>gras</b>"}, {"text.txt", "gras"}}));
  EXPECT_EQ(transferOf(3), (std::vector<Shown>{{"preparing", 0, 0, kPreparing}, {"completed", 15, 15, kSent}}));

  const std::vector<clipboardproto::Received> received = waitApplied(3);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Manifest.ID(), idOf(1));
  EXPECT_EQ(received[0].Manifest.Kind, "files");
  EXPECT_EQ(received[0].Manifest.Roots, (std::vector<std::string>{"Docs", "note.txt"}));
  EXPECT_EQ(readFile(received[0].Paths[0] + "/a.bin"), contentOf(262145, 3));
  EXPECT_EQ(readFile(received[0].Paths[1]), contentOf(1000, 1));
  EXPECT_EQ(received[1].Manifest.Kind, "image");
  EXPECT_EQ(received[2].Manifest.Kind, "formats");
  EXPECT_EQ(received[2].Manifest.Roots, (std::vector<std::string>{"text.html", "text.txt"}));

  // Items: the paths of the change, one for a bundle.
  std::vector<int64_t> items;
  for (const Event& e : logA.events()) {
    if (nameOf(e) == "clipboard_transfer" && textOf(e, "status") == "completed") items.push_back(integerOf(e, "items"));
  }
  EXPECT_EQ(items, (std::vector<int64_t>{2, 1, 1}));
}

TEST_F(BulkSend, AnOlderPeerGetsTheBundlesTextOrImage) {
  shareWithReceiver(&progressClock);
  olderPeer = true;

  // Rich text beside plain text goes as that text, on the text channel and without events.
  clipA->copyFiles("formats", bundle({{"text.html", "<b>gras</b>"}, {"text.txt", "gras"}}));
  ASSERT_EQ(clipB->waitWritten(1),
            (std::vector<testing::ScriptedClipboard::Written>{
                {"gras", clipboardMarker(idA, 1, clipboardproto::HashText("gras"))}}));

  clipA->copyFiles("formats", bundle({{"image.png", kPNG}}));
  EXPECT_EQ(transferOf(2).back(), (Shown{"completed", 14, 14, kSent}));
  ASSERT_EQ(waitApplied(1).size(), 1u);
  EXPECT_EQ(applied[0].Manifest.Kind, "image");
  EXPECT_EQ(applied[0].Manifest.Roots, (std::vector<std::string>{"image.png"}));

  clipA->copyFiles("formats", bundle({{"text.html", "<b>seul</b>"}}));
  EXPECT_GE(logA.waitFor(logged("warning", "Formats du presse-papiers : " + std::string(kErrNoCompatibleFormat)),
                         kStepLimit, sharedA),
            0);
  for (const Event& e : logA.events()) EXPECT_NE(textOf(e, "id"), idOf(1));
  EXPECT_LT(logA.waitFor([&](const Event& e) { return textOf(e, "id") == idOf(3); }, 200ms, sharedA), 0);
}

TEST_F(BulkSend, ASendAboveTheThresholdWaitsForItsConfirmation) {
  shareWithReceiver(&progressClock, [](store::Configuration& c) { c.ClipboardConfirmMB = 1; });
  clipA->copyFiles("files", {file("juste.bin", 1'000'000)});
  EXPECT_EQ(transferOf(1).front().status, "preparing");
  EXPECT_EQ(transferOf(1).back(), (Shown{"completed", 1'000'000, 1'000'000, kSent}));

  clipA->copyFiles("files", {file("trop.bin", 1'000'001)});
  ASSERT_TRUE(awaitQuestion(2));
  for (std::string id : {std::string(), idOf(1), idOf(3)}) {
    auto refused = answer("clipboard_confirm", id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().text(), "confirmation de transfert expirée");
  }
  EXPECT_TRUE(answer("clipboard_confirm", idOf(2)));
  auto again = answer("clipboard_confirm", idOf(2));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "confirmation de transfert expirée");
  EXPECT_EQ(transferOf(2), (std::vector<Shown>{{"preparing", 0, 0, kPreparing},
                                               {"confirmation_required", 0, 1'000'001, "Limite : 1 Mo"},
                                               {"completed", 1'000'001, 1'000'001, kSent}}));
}

TEST_F(BulkSend, ANewCopyOrClipboardCancelEndsTheWaitingSend) {
  shareWithReceiver(&progressClock, [](store::Configuration& c) { c.ClipboardConfirmMB = 1; });
  clipA->copyFiles("files", {file("grand.bin", 2'000'000)});
  ASSERT_TRUE(awaitQuestion(1));
  clipA->copy("suivant");
  EXPECT_EQ(transferOf(1).back(), (Shown{"cancelled", 0, 2'000'000, kReplaced}));
  ASSERT_EQ(clipB->waitWritten(1).size(), 1u);
  auto late = answer("clipboard_confirm", idOf(1));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "confirmation de transfert expirée");

  clipA->copyFiles("files", {file("grand.bin", 2'000'000)});
  ASSERT_TRUE(awaitQuestion(3));
  EXPECT_TRUE(answer("clipboard_cancel", idOf(3)));
  EXPECT_EQ(transferOf(3).back(), (Shown{"cancelled", 0, 2'000'000, kReplaced}));
  EXPECT_TRUE(waitApplied(0).empty());
}

TEST_F(BulkSend, ANewCopyReplacesTheRunningSend) {
  shareWithReceiver(&progressClock);
  setHoldAccept(true);
  clipA->copyFiles("files", {file("premier.bin", 300'000)});
  ASSERT_TRUE(waitAcceptHeld());
  clipA->copyFiles("files", {file("second.bin", 1000)});
  EXPECT_EQ(transferOf(1), (std::vector<Shown>{{"preparing", 0, 0, kPreparing}, {"cancelled", 0, 300'000, kReplaced}}));
  setHoldAccept(false);
  EXPECT_EQ(transferOf(2).back(), (Shown{"completed", 1000, 1000, kSent}));
  const std::vector<clipboardproto::Received> received = waitApplied(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Manifest.ID(), idOf(2));
  // A replaced send is no failure.
  const std::vector<Event> events = logA.events();
  for (size_t i = sharedA; i < events.size(); ++i) {
    EXPECT_FALSE(nameOf(events[i]) == "log" && textOf(events[i], "level") == "warning") << textOf(events[i], "message");
  }
}

TEST_F(BulkSend, FailuresEndTheSendWithTheirReason) {
  shareWithReceiver(&progressClock);
  {
    std::lock_guard lock(mu);
    refusal = "disque plein";
  }
  clipA->copyFiles("files", {file("refusé.bin", 10)});
  const std::string rejected = "clipboard receiver rejected transfer: disque plein";
  EXPECT_EQ(transferOf(1), (std::vector<Shown>{{"preparing", 0, 0, kPreparing}, {"failed", 0, 10, rejected}}));
  EXPECT_GE(logA.waitFor(logged("warning", "Transfert presse-papiers : " + rejected), kStepLimit, sharedA), 0);
  {
    std::lock_guard lock(mu);
    refusal.clear();
  }

  // A source that cannot be read fails before any byte is counted.
  clipA->copyFiles("files", {(root / "copied" / "absent.bin").string()});
  EXPECT_EQ(transferOf(2), (std::vector<Shown>{{"preparing", 0, 0, kPreparing},
                                               {"failed", 0, 0, "cannot copy symlink or unavailable file"}}));

  // The byte maximum comes from the environment at the start of each send.
  ScopedVariable maximum(clipboardproto::kMaxBytesVariable, "1000");
  clipA->copyFiles("files", {file("limite.bin", 1000)});
  EXPECT_EQ(transferOf(3).back(), (Shown{"completed", 1000, 1000, kSent}));
  clipA->copyFiles("files", {file("dépasse.bin", 1001)});
  EXPECT_EQ(transferOf(4).back(), (Shown{"failed", 0, 0, "le presse-papiers dépasse la limite de transfert"}));
}

TEST_F(BulkSend, ProgressFollowsTheLimitedRate) {
  // 1 MiB/s: five blocks take about a second, each reported 250 ms after the one before.
  shareWithReceiver(nullptr, [](store::Configuration& c) { c.TransferLimitMiB = 1; });
  const int64_t size = 4 * 262144 + 1;
  clipA->copyFiles("files", {file("lent.bin", size)});
  const std::vector<Shown> shown = transferOf(1);
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.front(), (Shown{"preparing", 0, 0, kPreparing}));
  EXPECT_EQ(shown.back(), (Shown{"completed", size, size, kSent}));

  int64_t previous = 0;
  int transferring = 0;
  for (const Event& e : logA.events()) {
    if (nameOf(e) != "clipboard_transfer" || textOf(e, "status") != "transferring") continue;
    ++transferring;
    EXPECT_EQ(textOf(e, "message"), "Transfert copier-coller en cours");
    EXPECT_EQ(integerOf(e, "bytes_total"), size);
    EXPECT_GE(integerOf(e, "bytes_done"), previous);
    previous = integerOf(e, "bytes_done");
    // Held to 1 MiB/s, give or take the blocks the pace carries over; unheld, the whole file
    // would pass in milliseconds.
    EXPECT_LE(integerOf(e, "bytes_per_second"), 8 << 20);
  }
  EXPECT_GE(transferring, 2);
}

class BulkOptionsOfEngine : public testing::RunningEngine {};

TEST_F(BulkOptionsOfEngine, TheLimitSettingAndLiveInputShapeTheRate) {
  ScopedVariable rate(clipboardproto::kBytesPerSecondVariable, "65536");
  ScopedVariable maximum(clipboardproto::kMaxBytesVariable, "1099511627776");
  clipboardproto::BulkOptions options = engine->bulkOptions();
  EXPECT_EQ(options.MaxBytes, int64_t{1} << 40);
  EXPECT_EQ(options.BytesPerSecond, 65536);
  EXPECT_EQ(options.Rate(), 65536);
  EXPECT_FALSE(options.Progress);

  auto limit = [this](int64_t mib) {
    store::Configuration c = engine->store().Configuration();
    c.TransferLimitMiB = mib;
    ASSERT_TRUE(engine->store().SetConfiguration(c));
  };
  limit(10);
  options = engine->bulkOptions();
  EXPECT_EQ(options.BytesPerSecond, 10'485'760);
  EXPECT_EQ(options.Rate(), 10'485'760);
  // The setting is read again at every block; the start's rate stays as it was.
  limit(20);
  EXPECT_EQ(options.Rate(), 20'971'520);
  EXPECT_EQ(options.BytesPerSecond, 10'485'760);
  engine->noteInteractiveInput();
  EXPECT_EQ(options.Rate(), 20'971'520 * 6 / 7);
  limit(0);
  EXPECT_EQ(options.Rate(), 65536 * 6 / 7);
}

}  // namespace
}  // namespace vrel::engine
