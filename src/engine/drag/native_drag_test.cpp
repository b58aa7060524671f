// Native drags between two engines over real TLS, alpha driving beta, each with a user
// interface played by a thread: the whole exchange from the offer to the drop, the checks of
// the offer, the target's refusals, a user interface too slow at the entry, a path list too
// long to announce, and the ways a drag is cancelled.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/drag/scripted_ui_test_support.h"
#include "engine/transfer/bulk_receivers_test_support.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;
using clipboardproto::testing::contentOf;
using clipboardproto::testing::readFile;
using testing::dragCommand;
using testing::injectedButton;
using testing::named;
using testing::openDropSurface;
using testing::nameOf;
using testing::ScriptedUI;
using testing::Shown;
using testing::textOf;

const std::string kDragID = "0123456789abcdef0123456789abcdef";

std::function<bool(const Event&)> dragEvent(std::string name, std::string id) {
  return [=](const Event& e) { return nameOf(e) == name && textOf(e, "drag_id") == id; };
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class NativeDrags : public testing::BulkReceivers {
 protected:
  // Alpha drives beta across its right edge, both user interfaces' drag surfaces ready.
  // The entry's limit is generous unless `entryLimit` says otherwise.
  void shareWithDrags(Duration entryLimit = 30s, const std::function<void(Config&, Config&)>& configure = {}) {
    shareForReceiving([&](Config& a, Config& b) {
      b.testDragEntryLimit = entryLimit;
      if (configure) configure(a, b);
    });
    for (Engine* e : {alpha.get(), beta.get()}) ASSERT_TRUE(e->Handle(dragCommand("drag_dariro_ready", "")));
  }

  // Alpha's person presses the left button on a file and carries it to 5 px inside the edge.
  void holdFileAtEdge() {
    win::Driver& person = alphaDesktop->driver();
    ASSERT_TRUE(alphaDesktop->setCursorPos(1880, 540));
    ASSERT_TRUE(person.moveBy(0, 0));
    ASSERT_TRUE(person.button(win::MouseButton::kLeft, true));
    ASSERT_TRUE(person.moveBy(35, 0));
  }

  Result<void> offerDrag(const std::vector<std::string>& paths, const std::string& id = kDragID,
                     const std::string& edge = "right") {
    Command c = dragCommand("drag_offer", id);
    c.Paths = paths;
    c.Edge = edge;
    return alpha->Handle(c);
  }

  // Alpha's user interface hands a ready drag over; beta's opens its surface under the pointer,
  // starts its native drag, and ends it when asked to abort.
  std::unique_ptr<ScriptedUI> alphaUI() {
    return std::make_unique<ScriptedUI>(
        *alpha, logA,
        std::map<std::string, ScriptedUI::Answer>{
            {"drag_source_ready", [](const Event& e) { return std::vector{dragCommand("drag_handoff", textOf(e, "drag_id"))}; }}},
        sharedA);
  }
  std::unique_ptr<ScriptedUI> betaUI(bool answerEntry = true) {
    std::map<std::string, ScriptedUI::Answer> answers{
        {"drag_target_abort",
         [](const Event& e) { return std::vector{dragCommand("drag_target_ended", textOf(e, "drag_id"))}; }}};
    if (answerEntry) {
      answers.emplace("drag_target_prepare", openDropSurface(*betaDesktop));
    }
    return std::make_unique<ScriptedUI>(*beta, logB, std::move(answers), sharedB);
  }

  static std::string failure(const Result<void>& r) { return r ? "" : r.error().text(); }
};

TEST_F(NativeDrags, AFileHeldAtTheEdgeIsDroppedOnTheOtherComputer) {
  shareWithDrags();
  const std::string report = file("report.txt", 70'000, 3);
  const std::string docs = (root / "copied" / "Docs").string();
  clipboardproto::testing::writeFile(docs + "/plan.bin", contentOf(5000, 4));
  auto uiA = alphaUI();
  auto uiB = betaUI();
  ASSERT_GE(logA.waitFor([](const Event& e) { return nameOf(e) == "drag_edge" && *ev::find(e, "enabled") == ev::flag(true); }), 0);

  ASSERT_NO_FATAL_FAILURE(holdFileAtEdge());
  ASSERT_TRUE(offerDrag({report, docs}));
  // The items went ahead; the hand-over followed; beta pressed over its surface.
  ASSERT_TRUE(eventually([&] { return injectedButton(*betaDesktop, win::MOUSEEVENTF_LEFTDOWN); }));
  const int prepared = logB.waitFor(dragEvent("drag_target_prepare", kDragID), 10s, sharedB);
  ASSERT_GE(prepared, 0);
  const Event prepare = logB.events()[prepared];
  const auto* listed = ev::find(prepare, "paths")->asArray();
  ASSERT_EQ(listed->size(), 2u);
  const fs::path stored = *(*listed)[0].asString();
  EXPECT_EQ(stored.parent_path().parent_path(), betaFolder(kDragTransfersFolder));
  EXPECT_EQ(readFile(stored.string()), contentOf(70'000, 3));
  EXPECT_EQ(readFile(*(*listed)[1].asString() + "/plan.bin"), contentOf(5000, 4));
  EXPECT_EQ(uiB->sent(), (std::vector<std::pair<std::string, std::string>>{{"drag_target_ready", ""},
                                                                           {"drag_target_started", ""}}));
  // Alpha's system saw the button go up; the person still holds it and the pointer is on beta.
  EXPECT_TRUE(injectedButton(*alphaDesktop, win::MOUSEEVENTF_LEFTUP));
  EXPECT_GE(logA.waitFor(testing::sessionIs("source", "remote_active"), 10s, sharedA), 0);

  // The person lets go on alpha: beta's held button comes up where the surface is, the drop.
  ASSERT_TRUE(alphaDesktop->driver().button(win::MouseButton::kLeft, false));
  ASSERT_TRUE(eventually([&] { return injectedButton(*betaDesktop, win::MOUSEEVENTF_LEFTUP); }));
  ASSERT_TRUE(beta->Handle(dragCommand("drag_target_ended", kDragID)));
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", kDragID), 10s, sharedB), 0);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 10s, sharedA), 0);

  const std::string id = "drag:" + kDragID;
  const std::vector<Shown> sent = transferOf(logA, id, sharedA);
  EXPECT_EQ(sent.front(), (Shown{"preparing", 0, 0, "Gardez le bouton enfoncé au bord de l’écran…"}));
  EXPECT_EQ(sent.back(), (Shown{"completed", 75'000, 75'000, "Fichier prêt — poursuivez le glissement sur l’autre écran"}));
  EXPECT_EQ(transferOf(logB, id, sharedB).back(),
            (Shown{"completed", 75'000, 75'000, "Prêt à déposer dans l’application de votre choix"}));
  // In order on alpha: the items stored, the hand-over, then the drag's end.
  const int ready = logA.waitFor(dragEvent("drag_source_ready", kDragID), 1s, sharedA);
  EXPECT_LT(ready, logA.waitFor(testing::sessionIs("source", "remote_active"), 1s, sharedA));
  EXPECT_EQ(uiA->sent(), (std::vector<std::pair<std::string, std::string>>{{"drag_handoff", ""}}));
  EXPECT_LT(logA.waitFor(named("drag_target_abort"), 100ms, sharedA), 0);
  EXPECT_LT(logB.waitFor(named("drag_target_abort"), 100ms, sharedB), 0);
}

TEST_F(NativeDrags, TheOfferIsCheckedAndOneDragGoesAtATime) {
  shareForReceiving();
  const std::string note = file("note.txt", 10);
  // Before the user interface's drag surface is ready, no drag.
  EXPECT_EQ(failure(offerDrag({note})), kErrDragBusy);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 1s, sharedA), 0);
  for (Engine* e : {alpha.get(), beta.get()}) ASSERT_TRUE(e->Handle(dragCommand("drag_dariro_ready", "")));

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string id, edge, error;
  };
  const Case cases[] = {
      {"no path", {}, kDragID, "right", std::string(kErrDragPathCount)},
      {"129 paths", std::vector<std::string>(129, note), kDragID, "right", std::string(kErrDragPathCount)},
      {"relative path", {"copied/note.txt"}, kDragID, "right", std::string(kErrDragNotLocal)},
      {"31 characters", {note}, kDragID.substr(1), "right", std::string(kErrDragID)},
      {"not hexadecimal", {note}, "g" + kDragID.substr(1), "right", std::string(kErrDragID)},
      {"another edge", {note}, kDragID, "left", std::string(kErrDragNoNeighbour)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = logA.events().size();
    EXPECT_EQ(failure(offerDrag(c.paths, c.id, c.edge)), c.error);
    if (c.error == kErrDragID) continue;  // nothing is made of an id that is not one
    EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", c.id), 1s, before), 0);
    const int failed = logA.waitFor(
        [&](const Event& e) { return nameOf(e) == "clipboard_transfer" && textOf(e, "id") == "drag:" + c.id; }, 1s,
        before);
    ASSERT_GE(failed, 0);
    const Event event = logA.events()[failed];
    EXPECT_EQ(textOf(event, "status"), "failed");
    EXPECT_EQ(textOf(event, "message"), c.error);
    EXPECT_EQ(textOf(event, "peer_id"), "");
    EXPECT_EQ(testing::integerOf(event, "items"), static_cast<int64_t>(c.paths.size()));
  }

  // 128 paths, an upper-case id: taken, and sent slowly enough to meet the next commands.
  changeSettings(*alpha, [](store::Configuration& c) { c.TransferLimitMiB = 1; });
  std::vector<std::string> many(127, note);
  many.push_back(file("slow.bin", 3 << 20, 5));
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  ASSERT_TRUE(offerDrag(many, upper));
  EXPECT_EQ(failure(alpha->Handle(dragCommand("drag_handoff", upper))), kErrDragExpired);
  const size_t before = logA.events().size();
  EXPECT_EQ(failure(offerDrag({note})), kErrDragBusy);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 1s, before), 0);

  // Once beta receives the items, cancelling on alpha reaches beta too.
  ASSERT_GE(logB.waitFor([&](const Event& e) { return textOf(e, "id") == "drag:" + upper && textOf(e, "status") == "transferring"; },
                         10s, sharedB),
            0);
  Command cancel = testing::uiCommand("clipboard_cancel");
  cancel.TransferID = "drag:" + upper;
  ASSERT_TRUE(alpha->Handle(cancel));
  EXPECT_EQ(transferOf(logA, "drag:" + upper, sharedA).back().status, "cancelled");
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", upper), 5s, sharedA), 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", upper), 5s, sharedB), 0);
}

TEST_F(NativeDrags, TheTargetRefusesWhatItDidNotAgreeTo) {
  shareForReceiving();
  ASSERT_TRUE(alpha->Handle(dragCommand("drag_dariro_ready", "")));
  // Beta's drag surface is not ready: the refusal's reason is in alpha's failure.
  ASSERT_TRUE(offerDrag({file("note.txt", 10)}));
  const std::vector<Shown> refused = transferOf(logA, "drag:" + kDragID, sharedA);
  EXPECT_EQ(refused.back(), (Shown{"failed", 0, 0,
                                   "glisser-déposer indisponible : réception native indisponible ou occupée "
                                   "(mettez les deux postes à jour)"}));
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedA), 0);

  ASSERT_TRUE(beta->Handle(dragCommand("drag_dariro_ready", "")));
  // Another id: the notice of the refused drag may still be on its way to beta.
  const std::string offered = "fedcba9876543210fedcba9876543210";
  const auto ask = [](Engine& e, const std::string& from, std::string type, std::string data) {
    const command::Response r = e.handleDragRemote(from, {.Data = std::move(data), .Type = std::move(type)});
    return r.Accepted ? std::string("accepted") : r.Reason;
  };
  const std::string packet = R"({"id":")" + offered + R"(","revision":7,"later":true})";
  EXPECT_EQ(ask(*beta, idA, "drag_offer", R"({"id":"abc","revision":7})"), kRefuseDragInvalid);
  EXPECT_EQ(ask(*beta, idA, "drag_offer", "[1]"), kRefuseDragInvalid);
  EXPECT_EQ(ask(*beta, idA, "drag_offer", R"({"id":")" + offered + R"("})"), kRefuseDragOffer);
  EXPECT_EQ(ask(*beta, idA, "drag_start", packet), kRefuseDragOffer);
  // Alpha does not take the control of beta: it drives it.
  EXPECT_EQ(ask(*alpha, idB, "drag_offer", packet), kRefuseDragNotControlled);
  EXPECT_EQ(ask(*beta, idA, "drag_offer", packet), "accepted");
  EXPECT_EQ(ask(*beta, idA, "drag_offer", packet), kRefuseDragBusy);

  // Only the offered revision of the offering computer's files may come, and notices about a
  // drag of another computer change nothing.
  EXPECT_EQ(answerOf(offer(clipboardproto::kDragProtocol, sourceOf({file("x.txt", 1)}, 8).Manifest)),
            kErrDragUnexpected);
  EXPECT_EQ(ask(*beta, std::string(32, 'c'), "drag_cancel", packet), "accepted");
  EXPECT_LT(logB.waitFor(dragEvent("drag_cancelled", offered), 200ms, sharedB), 0);
  // The offered items are taken; a reception cut short ends the drag.
  EXPECT_EQ(answerOf(offer(clipboardproto::kDragProtocol, sourceOf({file("x.txt", 1)}, 7).Manifest)), "accepted");
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", offered), 5s, sharedB), 0);

  // The offerer's own notice ends the drag it offered.
  const std::string again = R"({"id":")" + offered + R"(","revision":9})";
  const size_t before = logB.events().size();
  EXPECT_EQ(ask(*beta, idA, "drag_offer", again), "accepted");
  EXPECT_EQ(ask(*beta, idA, "drag_cancel", again), "accepted");
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", offered), 5s, before), 0);

  // Another drag of the same computer ends the one it offered before, whose end notice may have
  // been lost on the way.
  const std::string next = R"({"id":"0123456789abcdef0123456789abcdef","revision":10})";
  const size_t offeredAgain = logB.events().size();
  EXPECT_EQ(ask(*beta, idA, "drag_offer", again), "accepted");
  EXPECT_EQ(ask(*beta, idA, "drag_offer", next), "accepted");
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", offered), 5s, offeredAgain), 0);
  EXPECT_EQ(ask(*beta, idA, "drag_offer", next), kRefuseDragBusy) << "the same drag offered twice";
}

TEST_F(NativeDrags, AUserInterfaceTooSlowAtTheEntryFailsItOnBothSides) {
  shareWithDrags(kDragEntryLimit);
  auto uiA = alphaUI();
  auto uiB = betaUI(false);  // it never opens its surface
  ASSERT_NO_FATAL_FAILURE(holdFileAtEdge());
  ASSERT_TRUE(offerDrag({file("note.txt", 10)}));

  const int abort = logB.waitFor(dragEvent("drag_target_abort", kDragID), 10s, sharedB);
  ASSERT_GE(abort, 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_target_prepare", kDragID), 1s, sharedB), 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedB), abort);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedA), 0);
  // The failed entry ends beta's session; nothing stays pressed there.
  EXPECT_GE(logB.waitFor(testing::logged("warning", "Session souris reçue terminée : enter remote mode: "
                                                    "préparation du glissement natif trop lente"),
                         5s, sharedB),
            0);
  EXPECT_EQ(betaMouse->PressedCount(), 0);
  EXPECT_FALSE(injectedButton(*betaDesktop, win::MOUSEEVENTF_LEFTDOWN));
  (void)alphaDesktop->driver().button(win::MouseButton::kLeft, false);
}

}  // namespace
}  // namespace vrel::engine

namespace vrel::engine {
namespace {

// Beta's data folder lies under names whose every character an event line writes as six.
class NativeDragsLongPaths : public NativeDrags {
 protected:
  static std::string escapedName(size_t length) { return std::string(length, '&'); }
};

TEST_F(NativeDragsLongPaths, AListTooLongToAnnounceFailsTheEntryLikeAnyOther) {
  shareWithDrags(30s, [&](Config&, Config& b) {
    b.DataDirectory = (root / "beta" / escapedName(250) / escapedName(250) / escapedName(250)).string();
  });
  auto uiA = alphaUI();
  auto uiB = betaUI();
  std::vector<std::string> paths;
  for (size_t i = 0; i < kMaxDragPaths; ++i) paths.push_back(file(fmt::format("{}{:03}", escapedName(100), i), 1));
  ASSERT_NO_FATAL_FAILURE(holdFileAtEdge());
  ASSERT_TRUE(offerDrag(paths));

  const int abort = logB.waitFor(dragEvent("drag_target_abort", kDragID), 20s, sharedB);
  ASSERT_GE(abort, 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedB), abort);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedA), 0);
  EXPECT_LT(logB.waitFor(named("drag_target_prepare"), 100ms, sharedB), 0);
  EXPECT_GE(logB.waitFor(testing::logged("warning", "Session souris reçue terminée : enter remote mode: " +
                                                        std::string(kErrDragListTooLong)),
                         5s, sharedB),
            0);
  EXPECT_EQ(betaMouse->PressedCount(), 0);
  (void)alphaDesktop->driver().button(win::MouseButton::kLeft, false);
}

TEST_F(NativeDrags, StoppingTheSessionEndsTheDragUnderWayOnBothSides) {
  shareWithDrags();
  auto uiA = alphaUI();
  auto uiB = betaUI();
  ASSERT_NO_FATAL_FAILURE(holdFileAtEdge());
  ASSERT_TRUE(offerDrag({file("note.txt", 10)}));
  ASSERT_TRUE(eventually([&] { return injectedButton(*betaDesktop, win::MOUSEEVENTF_LEFTDOWN); }));

  // Beta's user stops: its native drag is aborted first, and alpha hears of it.
  ASSERT_TRUE(beta->Handle(testing::uiCommand("stop")));
  const int abort = logB.waitFor(dragEvent("drag_target_abort", kDragID), 5s, sharedB);
  ASSERT_GE(abort, 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedB), abort);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedA), 0);
  EXPECT_EQ(betaMouse->PressedCount(), 0);
  (void)alphaDesktop->driver().button(win::MouseButton::kLeft, false);
}

TEST_F(NativeDrags, ADragThatIsNeitherDroppedNorCancelledEndsByItself) {
  shareWithDrags(30s, [](Config& a, Config& b) { a.testDragLife = b.testDragLife = 5s; });
  auto uiA = alphaUI();
  auto uiB = betaUI();
  ASSERT_NO_FATAL_FAILURE(holdFileAtEdge());
  ASSERT_TRUE(offerDrag({file("note.txt", 10)}));
  ASSERT_TRUE(eventually([&] { return injectedButton(*betaDesktop, win::MOUSEEVENTF_LEFTDOWN); }));

  // The native drag under way on beta is aborted before the drag's end is told.
  const int abort = logB.waitFor(dragEvent("drag_target_abort", kDragID), 20s, sharedB);
  ASSERT_GE(abort, 0);
  EXPECT_GE(logB.waitFor(dragEvent("drag_cancelled", kDragID), 5s, sharedB), abort);
  EXPECT_GE(logA.waitFor(dragEvent("drag_cancelled", kDragID), 20s, sharedA), 0);
  (void)alphaDesktop->driver().button(win::MouseButton::kLeft, false);
}

}  // namespace
}  // namespace vrel::engine
