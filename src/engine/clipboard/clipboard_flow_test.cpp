// Clipboard text between two engines over real TLS: alpha drives beta, each engine with an
// in-process clipboard worker that the test copies on and reads back.
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "clipboardproto/frame.h"
#include "clipboardproto/handshake.h"
#include "engine/clipboard/clipboard_marker.h"
#include "engine/clipboard/shared_clipboards_test_support.h"
#include "identity/pinning.h"
#include "net/tcp.h"
#include "net/tls.h"
#include "store/store.h"

namespace vrel::engine {
namespace {

using clipboardproto::HashText;
using clipboardproto::Update;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::ScriptedClipboard;
using testing::textOf;
using testing::uiCommand;
using Written = ScriptedClipboard::Written;

std::function<bool(const Event&)> warning() {
  return [](const Event& e) {
    if (nameOf(e) != "log" || textOf(e, "level") != "warning") return false;
    return true;
  };
}
std::function<bool(const Event&)> received(size_t bytes, uint64_t revision) {
  return logged("info", "Presse-papiers texte reçu (" + std::to_string(bytes) + " octets, révision " +
                            std::to_string(revision) + ")");
}

class ClipboardFlow : public testing::SharedClipboards {
 protected:
  // Sends `update` to beta as `who` would, on the text channel played by hand (the sequenced one
  // when the update has a sequence): `admitted` runs once beta has proven itself, that is after
  // it admitted the connection and before the update.
  Result<void> sendToBeta(const identity::Identity& who, const Update& update, std::function<void()> admitted = {}) {
    const Context ctx = Context::background();
    const net::TlsClientConfig tls = TRY(identity::ClientTLSConfig(
        who, beta->identity().Fingerprint,
        update.Sequence != 0 ? clipboardproto::kSequencedTextProtocol : clipboardproto::kTextProtocol));
    auto tcp = TRY(net::TcpConnection::dial(ctx, beta->listenAddress()->toString(), {.timeout = 4s}));
    auto conn = TRY(net::TlsStream::client(ctx, std::move(tcp), tls));
    conn->setReadDeadline(Deadline::after(systemClock(), 10s));
    lanline::LineConn lines = clipboardproto::openLines(*conn, ctx);
    TRY(clipboardproto::authenticateClient(*conn, lines, testing::kPairedSecret));
    if (admitted) admitted();
    clipboardproto::Wire frame;
    frame.Type = clipboardproto::kTypeUpdate;
    frame.Origin = update.Origin;
    frame.Revision = update.Revision;
    frame.Sequence = update.Sequence;
    frame.Hash = update.Hash;
    frame.TextB64 = base64::encodeRaw(update.Text);
    frame.Bytes = static_cast<int64_t>(update.Text.size());
    TRY(clipboardproto::write(lines, frame));
    const clipboardproto::Wire answer = TRY(clipboardproto::read(lines));
    if (answer.Accepted != true) return Error("refused: " + answer.Reason);
    return ok();
  }
  Update fromAlpha(std::string text, uint64_t revision, uint64_t sequence = 0) const {
    return Update{.Origin = idA, .Revision = revision, .Hash = HashText(text), .Text = text, .Sequence = sequence};
  }
  std::string markerFrom(const std::string& origin, uint64_t revision, const std::string& text) const {
    return clipboardMarker(origin, revision, HashText(text));
  }
};

TEST_F(ClipboardFlow, ACopyReachesThePeerWithItsMarkerAndDoesNotComeBack) {
  share();
  clipA->copy("Bonjour é");
  ASSERT_EQ(clipB->waitWritten(1), (std::vector<Written>{{"Bonjour é", markerFrom(idA, 1, "Bonjour é")}}));
  EXPECT_GE(logB.waitFor(received(10, 1)), 0);

  // Beta's agent reports the written text with its marker, then the same text without one
  // (another program copied it) within the echo window: neither goes back.
  ASSERT_TRUE(clipB->copyAndSettle("Bonjour é", markerFrom(idA, 1, "Bonjour é")));
  clockB.advance(2999ms);
  ASSERT_TRUE(clipB->copyAndSettle("Bonjour é"));
  // Once the window has passed, the user's new copy of the same text goes to alpha, with
  // beta's first revision: nothing was sent before it.
  clockB.advance(1ms);
  ASSERT_TRUE(clipB->copyAndSettle("Bonjour é"));
  ASSERT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"Bonjour é", markerFrom(idB, 1, "Bonjour é")}}));
  EXPECT_LT(logA.waitFor(warning(), 0ms, sharedA), 0);
  EXPECT_LT(logB.waitFor(warning(), 0ms, sharedB), 0);

}

TEST_F(ClipboardFlow, ACopyOnBetaReachesAlphaThatBetasDiscoveryNeverListed) {
  betaHearsAlpha = false;
  share([](Config& a, Config& b) {
    // Beta knows alpha from the session alone: alpha's host with the control port every node uses.
    const int port = testing::unassignedPort([](int p) {
      const std::string at = ":" + std::to_string(p);
      return net::TcpListener::listen("127.0.0.1" + at) && net::TcpListener::listen("127.0.0.2" + at);
    });
    a.ListenAddress = "127.0.0.1:" + std::to_string(port);
    b.ListenAddress = "127.0.0.2:" + std::to_string(port);
    a.testAdvertisedPort = b.testAdvertisedPort = port;
  });
  ASSERT_LT(logB.waitFor(testing::peerFound(idA), 0ms), 0) << "beta's discovery lists alpha";
  clipB->copy("Depuis beta");
  EXPECT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"Depuis beta", markerFrom(idB, 1, "Depuis beta")}}));
}

// The receiver keeps the text it wrote in its history; the agent's report of that write
// carries the marker and is not recorded a second time.
TEST_F(ClipboardFlow, TheReceiverRecordsReceivedTextInItsHistoryOnce) {
  share();
  store::Configuration settings = beta->store().Configuration();
  settings.ClipboardHistory = true;
  ASSERT_TRUE(beta->store().SetConfiguration(settings));
  clipA->copy("Reçu une fois");
  ASSERT_EQ(clipB->waitWritten(1).size(), 1u);
  ASSERT_TRUE(clipB->copyAndSettle("Reçu une fois", markerFrom(idA, 1, "Reçu une fois")));
  auto previews = [&] {
    const size_t from = logB.events().size();
    EXPECT_TRUE(beta->Handle(uiCommand("clipboard_history_list")));
    const int at = logB.waitFor(named("clipboard_history"), 10s, from);
    std::vector<std::string> out;
    if (at < 0) return out;
    const Event listed = logB.events()[static_cast<size_t>(at)];
    for (const json::Value& entry : *ev::find(listed, "entries")->asArray()) {
      out.push_back(*entry.find("preview")->asString());
    }
    return out;
  };
  std::vector<std::string> kept;
  for (int i = 0; i < 500 && kept.empty(); ++i) {
    kept = previews();
    if (kept.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(kept, std::vector<std::string>{"Reçu une fois"});
}

TEST_F(ClipboardFlow, OnlyTheNewestOfTheChangesWaitingIsSent) {
  share();
  clipA->holdChecks(true);
  const uint64_t first = clipA->copy("zéro");
  ASSERT_TRUE(clipA->waitChecked(first));
  for (std::string text : {"un", "deux", "trois"}) clipA->copy(text);
  clipA->holdChecks(false);

  // "zéro" took revision 1 (its send may be replaced before it is written), "trois" 2.
  ASSERT_GE(logB.waitFor(received(5, 2)), 0);
  const std::vector<Written> written = clipB->written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), (Written{"trois", markerFrom(idA, 2, "trois")}));
  for (const Written& w : written) EXPECT_TRUE(w.text == "zéro" || w.text == "trois") << w.text;
}

// The person's copy made while a text is on its way stays: both computers end with it.
TEST_F(ClipboardFlow, ALocalCopyMadeWhileATextArrivesStaysAndGoesToThePeer) {
  share();
  auto sent = sendToBeta(alpha->identity(), fromAlpha("ancienne", 1),
                         [&] { ASSERT_TRUE(clipB->copyAndSettle("nouvelle")); });
  EXPECT_TRUE(sent) << sent.error().text();  // taken, not written
  ASSERT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"nouvelle", markerFrom(idB, 1, "nouvelle")}}));
  EXPECT_TRUE(clipB->written().empty());
  EXPECT_LT(logB.waitFor(warning(), 0ms, sharedB), 0);
}

TEST_F(ClipboardFlow, ATextForAHeldClipboardWaitsUntilItFreesUnlessTheLocalCopyChanges) {
  share();
  clipB->holdClipboard(true);
  clipA->copy("patiente");
  ASSERT_TRUE(clipB->waitHeldWrites(2));
  clipB->holdClipboard(false);
  ASSERT_EQ(clipB->waitWritten(1), (std::vector<Written>{{"patiente", markerFrom(idA, 1, "patiente")}}));

  // Held again, and the person copies on beta meanwhile: that copy wins on both computers.
  clipB->holdClipboard(true);
  const int before = clipB->heldWrites();
  clipA->copy("trop tard");
  ASSERT_TRUE(clipB->waitHeldWrites(before + 1));
  ASSERT_TRUE(clipB->copyAndSettle("la plus récente"));
  ASSERT_EQ(clipA->waitWritten(1),
            (std::vector<Written>{{"la plus récente", markerFrom(idB, 1, "la plus récente")}}));
  clipB->holdClipboard(false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(clipB->written().size(), 1u);
  EXPECT_LT(logA.waitFor(warning(), 0ms, sharedA), 0);
}

// The order that once lost a copy: alpha's copy is written on beta, the person copies on beta,
// and alpha's same copy comes again (a group offers it anew) before beta's loop took its copy
// up. Beta keeps its copy and sends it on.
TEST_F(ClipboardFlow, APeersCopyOfferedAgainAfterACopyHereNeverReplacesIt) {
  share();
  const uint64_t copiedOnAlpha = 1'765'000'000'000;
  ASSERT_TRUE(sendToBeta(alpha->identity(), fromAlpha("d’alpha", 1, copiedOnAlpha)));
  ASSERT_EQ(clipB->waitWritten(1).size(), 1u);
  clipB->holdChecks(true);
  ASSERT_TRUE(clipB->waitChecked(clipB->copy("de beta")));
  auto again = sendToBeta(alpha->identity(), fromAlpha("d’alpha", 2, copiedOnAlpha));
  EXPECT_TRUE(again) << again.error().text();  // taken, not written
  clipB->holdChecks(false);
  EXPECT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"de beta", markerFrom(idB, 1, "de beta")}}));
  EXPECT_EQ(clipB->written().size(), 1u);
  EXPECT_LT(logB.waitFor(warning(), 0ms, sharedB), 0);
}

// The person copies on beta the moment alpha's text is written there, before beta's engine hears
// back from the write: that copy is beta's own, made after alpha's, and an older copy of alpha's
// offered afterwards leaves it.
TEST_F(ClipboardFlow, ACopyMadeAsAPeersTextIsWrittenKeepsItsOwnPlace) {
  share();
  const uint64_t copiedOnAlpha = 1'764'000'000'000;  // before beta's clock
  clipB->copyAfterNextWrite("de beta");
  ASSERT_TRUE(sendToBeta(alpha->identity(), fromAlpha("d’alpha", 1, copiedOnAlpha)));
  EXPECT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"de beta", markerFrom(idB, 1, "de beta")}}));
  auto older = sendToBeta(alpha->identity(), fromAlpha("plus ancienne d’alpha", 2, copiedOnAlpha + 1));
  EXPECT_TRUE(older) << older.error().text();  // taken, not written
  EXPECT_EQ(clipB->written().size(), 1u);
}

struct Crossing {
  std::string name;
  bool betaCopiesLater;
  bool betasGoesFirst;
};

class ClipboardCrossing : public ClipboardFlow, public ::testing::WithParamInterface<Crossing> {};

// Both copies are taken up before either goes, 150 ms apart on clocks that agree: each reaches
// a computer that holds a copy the sender never saw. Whichever arrives first, both computers end
// with the later copy.
TEST_P(ClipboardCrossing, BothComputersEndWithTheLaterCopy) {
  const Crossing& c = GetParam();
  share();
  ScriptedClipboard& earlier = c.betaCopiesLater ? *clipA : *clipB;
  ScriptedClipboard& later = c.betaCopiesLater ? *clipB : *clipA;
  clipA->holdChecks(true);
  clipB->holdChecks(true);
  ASSERT_TRUE(earlier.waitChecked(earlier.copy("la plus ancienne")));
  (c.betaCopiesLater ? clockB : clockA).advance(150ms);
  ASSERT_TRUE(later.waitChecked(later.copy("la plus récente")));
  (c.betasGoesFirst ? clipB : clipA)->holdChecks(false);
  std::this_thread::sleep_for(300ms);
  (c.betasGoesFirst ? clipA : clipB)->holdChecks(false);

  const std::string& laterID = c.betaCopiesLater ? idB : idA;
  EXPECT_EQ(earlier.waitWritten(1),
            (std::vector<Written>{{"la plus récente", markerFrom(laterID, 1, "la plus récente")}}));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(later.written().empty()) << later.written().front();
  EXPECT_EQ(earlier.written().size(), 1u);
  // The earlier copy's send, still on its way when the later copy was written over it there,
  // ends mid-exchange; its receiver may say so, and nothing else.
  const auto unexpected = [](const Event& e) {
    return warning()(e) && !textOf(e, "message").starts_with("Canal presse-papiers entrant interrompu : ");
  };
  EXPECT_LT(logA.waitFor(unexpected, 0ms, sharedA), 0);
  EXPECT_LT(logB.waitFor(unexpected, 0ms, sharedB), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ClipboardCrossing,
                         ::testing::Values(Crossing{"BetaLaterBetasFirst", true, true},
                                           Crossing{"BetaLaterAlphasFirst", true, false},
                                           Crossing{"AlphaLaterAlphasFirst", false, false},
                                           Crossing{"AlphaLaterBetasFirst", false, true}),
                         [](const auto& info) { return info.param.name; });

struct RefusedConnection {
  std::string name;
  std::string copiedOnBetaMeanwhile;  // empty: nothing
  std::string endsOnBoth;
};

class ClipboardRefusedConnection : public ClipboardFlow, public ::testing::WithParamInterface<RefusedConnection> {};

// Beta's listener takes 12 connections a second from one computer, every channel counted, and
// alpha has spent them: its copy goes once beta takes its connections again, unless beta's later
// copy is written on alpha meanwhile, which ends that send.
TEST_P(ClipboardRefusedConnection, ACopyWhoseConnectionThePeerRefusedGoesOnceItsBudgetAllows) {
  const RefusedConnection& c = GetParam();
  share();
  std::vector<std::unique_ptr<net::TcpConnection>> spent;
  for (int i = 0; i < 12; ++i) {
    auto tcp = net::TcpConnection::dial(Context::background(), beta->listenAddress()->toString(), {.timeout = 4s});
    ASSERT_TRUE(tcp) << tcp.error().text();
    spent.push_back(std::move(*tcp));
  }
  ASSERT_TRUE(clipA->copyAndSettle("copie d’alpha"));
  const bool betas = !c.copiedOnBetaMeanwhile.empty();
  if (betas) {
    // Later on clocks that agree: on frozen ones the two copies would be simultaneous, ordered
    // by the device ids of the run.
    clockB.advance(150ms);
    clipB->copy(c.copiedOnBetaMeanwhile);
  }

  ScriptedClipboard& receiver = betas ? *clipA : *clipB;
  ScriptedClipboard& origin = betas ? *clipB : *clipA;
  EXPECT_EQ(receiver.waitWritten(1),
            (std::vector<Written>{{c.endsOnBoth, markerFrom(betas ? idB : idA, 1, c.endsOnBoth)}}));
  // Alpha tries a refused connection again a second later.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(receiver.written().size(), 1u);
  EXPECT_TRUE(origin.written().empty()) << origin.written().front();
  EXPECT_LT(logA.waitFor(warning(), 0ms, sharedA), 0);
}

INSTANTIATE_TEST_SUITE_P(
    OnlyTheLatest, ClipboardRefusedConnection,
    ::testing::Values(RefusedConnection{"AlphasCopyGoes", "", "copie d’alpha"},
                      RefusedConnection{"BetasLaterCopyEndsAlphasSend", "copie de beta", "copie de beta"}),
    [](const auto& info) { return info.param.name; });

// Alpha takes its own copy up only after beta's later copy was written over it: the older copy
// stays off beta, and both computers hold beta's.
TEST_F(ClipboardFlow, ACopyAPeersLaterCopyReplacedBeforeItWentStaysHere) {
  share();
  clipA->holdChecks(true);
  const uint64_t older = clipA->copy("copie d’alpha");
  ASSERT_TRUE(clipA->waitChecked(older));
  clockB.advance(150ms);
  clipB->copy("copie de beta");
  ASSERT_EQ(clipA->waitWritten(1), (std::vector<Written>{{"copie de beta", markerFrom(idB, 1, "copie de beta")}}));
  clipA->holdChecks(false);
  ASSERT_TRUE(clipA->waitChecked(clipA->copy("", testing::kProbeMarker)));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(clipB->written().empty()) << clipB->written().front();
  EXPECT_LT(logA.waitFor(warning(), 0ms, sharedA), 0);
}

TEST_F(ClipboardFlow, TheReceiverRefusesAForeignOriginAndIgnoresWhatIsNotNewer) {
  share();
  const identity::Identity& a = alpha->identity();

  Update foreign = fromAlpha("volé", 7);
  foreign.Origin = std::string(32, 'c');
  auto refused = sendToBeta(a, foreign);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("clipboard origin does not match authenticated peer"), std::string::npos)
      << refused.error().text();
  EXPECT_GE(logB.waitFor(logged("warning", "Canal presse-papiers entrant interrompu : clipboard origin does not "
                                           "match authenticated peer")),
            0);

  ASSERT_TRUE(sendToBeta(a, fromAlpha("cent", 100)));
  // The same revision and an older one are accepted and not written.
  ASSERT_TRUE(sendToBeta(a, fromAlpha("encore cent", 100)));
  ASSERT_TRUE(sendToBeta(a, fromAlpha("quatre-vingt-dix-neuf", 99)));
  EXPECT_EQ(clipB->written(), (std::vector<Written>{{"cent", markerFrom(idA, 100, "cent")}}));

  // Revisions compare on a circle: up to the largest, whose next one wraps to 1, which it does
  // not hold back.
  constexpr uint64_t kFar = 100 + (uint64_t{1} << 63) - 1;
  constexpr uint64_t kLargest = UINT64_MAX;
  ASSERT_TRUE(sendToBeta(a, fromAlpha("loin", kFar)));
  ASSERT_TRUE(sendToBeta(a, fromAlpha("dernier", kLargest)));
  ASSERT_TRUE(sendToBeta(a, fromAlpha("premier après", 1)));
  ASSERT_TRUE(sendToBeta(a, fromAlpha("premier encore", 1)));
  EXPECT_EQ(clipB->written(), (std::vector<Written>{{"cent", markerFrom(idA, 100, "cent")},
                                                    {"loin", markerFrom(idA, kFar, "loin")},
                                                    {"dernier", markerFrom(idA, kLargest, "dernier")},
                                                    {"premier après", markerFrom(idA, 1, "premier après")}}));
}

TEST_F(ClipboardFlow, ClipboardTextTurnedOffDuringTheExchangeIsAcceptedAndNotWritten) {
  share();
  ASSERT_TRUE(sendToBeta(alpha->identity(), fromAlpha("tard", 5),
                         [this] { changeSettings(*beta, [](store::Configuration& c) { c.ClipboardText = false; }); }));
  EXPECT_TRUE(clipB->written().empty());
  EXPECT_FALSE(beta->store().Configuration().ClipboardText);

  // Off from the start, the connection is turned away with a warning.
  auto refused = sendToBeta(alpha->identity(), fromAlpha("trop tard", 6));
  EXPECT_FALSE(refused);
  EXPECT_GE(logB.waitFor(logged("warning", "Synchronisation presse-papiers refusée car désactivée")), 0);
  EXPECT_TRUE(clipB->written().empty());
}

TEST_F(ClipboardFlow, APairedComputerOutsideTheSessionIsClosedWithoutAWord) {
  share();
  testing::EventLog logC;
  auto gamma = newEngine(configFor("gamma", logC));
  ASSERT_TRUE(gamma);
  ASSERT_TRUE(beta->store().PutPair(testing::pairOf(gamma->identity())));
  const size_t before = logB.events().size();

  Update update{.Origin = gamma->identity().ID, .Revision = 1, .Hash = HashText("x"), .Text = "x"};
  EXPECT_FALSE(sendToBeta(gamma->identity(), update));
  EXPECT_TRUE(clipB->written().empty());
  EXPECT_LT(logB.waitFor(named("log"), 200ms, before), 0);
}

TEST_F(ClipboardFlow, ATextAdmittedWhileTheOneBeforeIsWrittenReplacesIt) {
  share();
  clipB->holdWrites(true);
  clipA->copy("premier");
  ASSERT_TRUE(clipB->waitWriteHeld());
  // Beta admits the next text while its own write of the first has not moved the sequence yet.
  const int reads = clipB->sequenceReads();
  clipA->copy("second");
  ASSERT_TRUE(clipB->waitSequenceReads(reads + 1));
  clipB->holdWrites(false);
  // That write is beta's, no copy of the person's: the newer text is written after it.
  EXPECT_TRUE(clipB->waitLastWritten("second")) << clipB->written().size() << " written";
}

TEST_F(ClipboardFlow, ClipboardCancelEndsTheSendWithThatIdOnly) {
  share();
  // Beta refuses every text, so a send that waits for its answer ends in a warning.
  clipB->failWrites("écriture impossible");
  const auto notSynced = logged("warning", "Presse-papiers non synchronisé : écriture impossible");
  const auto interrupted = logged("warning", "Canal presse-papiers entrant interrompu : écriture impossible");

  clipB->holdWrites(true);
  clipA->copy("premier");
  ASSERT_TRUE(clipB->waitWriteHeld());
  // Another revision's id and a drag's id cancel nothing; the command succeeds all the same.
  for (std::string id : {idA + ":2", "drag:" + idA + ":1"}) {
    Command cancel = uiCommand("clipboard_cancel");
    cancel.TransferID = id;
    EXPECT_TRUE(alpha->Handle(cancel));
  }
  clipB->holdWrites(false);
  const int first = logA.waitFor(notSynced, 10s, sharedA);
  ASSERT_GE(first, 0) << "the send went on to its answer";

  clipB->holdWrites(true);
  clipA->copy("second");
  ASSERT_TRUE(clipB->waitWriteHeld());
  Command cancel = uiCommand("clipboard_cancel");
  cancel.TransferID = idA + ":2";
  EXPECT_TRUE(alpha->Handle(cancel));
  const size_t beforeRelease = logB.events().size();
  clipB->holdWrites(false);
  ASSERT_GE(logB.waitFor(interrupted, 10s, beforeRelease), 0);
  // A cancelled send is no failure: alpha says nothing.
  EXPECT_LT(logA.waitFor(notSynced, 300ms, static_cast<size_t>(first) + 1), 0);
}

}  // namespace
}  // namespace vrel::engine
