// The guide's state driven by events alone: which page each state gives, how events move it,
// how choices are offered, and the advice for a failed connection.
#include "engine/guide/first_run.h"

#include <gtest/gtest.h>

#include "mouseclient/receiver_error.h"

namespace vrel::engine {
namespace {

json::Value peer(std::string id, std::string name, bool online, bool paired, std::string address = "") {
  std::vector<json::Member> m{{"id", ev::text(id)}, {"name", ev::text(name)}};
  if (!address.empty()) m.push_back({"address", ev::text(address)});
  m.push_back({"online", ev::flag(online)});
  m.push_back({"paired", ev::flag(paired)});
  return json::Value::object(std::move(m));
}

Event snapshot(std::vector<json::Value> peers) {
  return Event{{"event", ev::text("snapshot")}, {"peers", json::Value::array(std::move(peers))}};
}
Event session(std::string state, std::string role = "source", std::string peerID = "pc-b") {
  return Event{{"event", ev::text("session")},
               {"role", ev::text(role)},
               {"peer_id", ev::text(peerID)},
               {"state", ev::text(state)}};
}
Event sharing(bool armed) { return Event{{"event", ev::text("sharing")}, {"armed", ev::flag(armed)}}; }
Event error(std::string message) { return Event{{"event", ev::text("error")}, {"message", ev::text(message)}}; }

FirstRun guide() {
  FirstRun g;
  g.enabled = true;
  return g;
}

std::vector<std::string> ids(const std::vector<GuideChoice>& choices) {
  std::vector<std::string> out;
  for (const GuideChoice& c : choices) out.push_back(c.ID);
  return out;
}

TEST(FirstRunGuide, EachStateGivesItsStage) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    std::string stage;
    std::string title;
    std::string action;
  };
  const json::Value unpairedOnline = peer("pc-b", "Bureau", true, false);
  const json::Value pairedOnline = peer("pc-b", "Bureau", true, true);
  const std::vector<Case> cases = {
      {"nothing seen yet", {}, "discover", "1 sur 3 · Trouve ton autre ordinateur", "snapshot"},
      {"an offline unpaired peer only", {snapshot({peer("pc-b", "Bureau", false, false)})}, "discover",
       "1 sur 3 · Trouve ton autre ordinateur", "snapshot"},
      {"an online unpaired peer", {snapshot({unpairedOnline})}, "pair", "1 sur 3 · Associe tes ordinateurs",
       "first_run_pair"},
      {"an online paired peer wins over an unpaired one",
       {snapshot({unpairedOnline, peer("pc-c", "Salon", true, true)})}, "position", "2 sur 3 · Où est l’autre écran ?",
       "first_run_start"},
      {"armed", {snapshot({pairedOnline}), sharing(true)}, "connecting", "3 sur 3 · Connexion en cours", "stop"},
      {"connecting", {snapshot({pairedOnline}), session("connecting")}, "connecting", "3 sur 3 · Connexion en cours",
       "stop"},
      {"reconnecting", {snapshot({pairedOnline}), session("reconnecting")}, "connecting",
       "3 sur 3 · Nouvelle tentative de connexion", "stop"},
      {"connected", {session("connecting"), session("connected_local")}, "cross", "3 sur 3 · Essaie le passage", "stop"},
      {"crossed, then back", {session("remote_active"), session("connected_local")}, "success",
       "Le passage de la souris fonctionne", "first_run_finish"},
      {"crossed as the target", {session("remote_active", "target")}, "success", "Le passage de la souris fonctionne",
       "first_run_finish"},
      {"disarmed after connecting", {snapshot({pairedOnline}), session("connecting"), sharing(false)}, "position",
       "2 sur 3 · Où est l’autre écran ?", "first_run_start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstRun g = guide();
    for (const Event& e : c.events) g.observe(e);
    const GuideView page = g.view();
    EXPECT_EQ(page.Stage, c.stage);
    EXPECT_EQ(page.Title, c.title);
    EXPECT_EQ(page.Action, c.action);
  }
}

TEST(FirstRunGuide, DiscoverTellsWhenThePairedComputerIsOffline) {
  FirstRun g = guide();
  EXPECT_EQ(g.view().Message,
            "Ouvre Vrel Dariro sur l’autre ordinateur. Connecte les deux au même réseau local, puis continue sur celui "
            "dont tu utilises la souris.");
  g.observe(snapshot({peer("pc-b", "Bureau", false, true)}));
  const GuideView page = g.view();
  EXPECT_EQ(page.Stage, "discover");
  EXPECT_EQ(page.Message,
            "Ton ordinateur associé est hors ligne. Ouvre Vrel Dariro dessus et vérifie que les deux ordinateurs sont "
            "sur le même réseau local.");
  EXPECT_EQ(page.Button, "Actualiser la liste");
  EXPECT_TRUE(page.Peers.empty());
}

TEST(FirstRunGuide, ChoicesAreOnlineComputersSortedByLabel) {
  FirstRun g = guide();
  g.observe(snapshot({peer("id-3", "bob", true, false), peer("id-9", "PC", true, false), peer("id-1", "Alice", true, false),
                      peer("id-2", "pc", true, false), peer("id-4", "Éteint", false, false),
                      peer("id-5", "Portable", true, false, "192.168.1.20")}));
  const GuideView page = g.view();
  ASSERT_EQ(page.Stage, "pair");
  EXPECT_EQ(ids(page.Peers), (std::vector<std::string>{"id-1", "id-3", "id-2", "id-9", "id-5"}));
  EXPECT_EQ(page.Peers.back().Label, "Portable · 192.168.1.20");
  EXPECT_TRUE(page.Edges.empty());

  g.observe(snapshot({peer("id-7", "Salon", true, true, "10.0.0.7"), peer("id-1", "Alice", true, false)}));
  const GuideView position = g.view();
  ASSERT_EQ(position.Stage, "position");
  EXPECT_EQ(position.Peers, (std::vector<GuideChoice>{{"id-7", "Salon · 10.0.0.7"}}));
  EXPECT_EQ(position.Edges, guideEdges());
  EXPECT_EQ(ids(position.Edges), (std::vector<std::string>{"left", "right", "top", "bottom"}));
}

TEST(FirstRunGuide, AListThatIsNotOfObjectsCountsAsEmpty) {
  for (const json::Value& list : {json::Value::string("pc-b"),
                                  json::Value::array({peer("pc-b", "Bureau", true, false), json::Value::string("x")})}) {
    FirstRun g = guide();
    EXPECT_TRUE(g.observe(Event{{"event", ev::text("snapshot")}, {"peers", list}}));
    EXPECT_TRUE(g.peers.empty());
    EXPECT_EQ(g.view().Stage, "discover");
  }
}

TEST(FirstRunGuide, PairingWaitsForThePairAndIgnoresOtherSessions) {
  FirstRun g = guide();
  g.observe(snapshot({peer("pc-b", "Bureau", true, false)}));
  g.pending = "pair";
  g.peerID = "pc-b";
  EXPECT_EQ(g.view().Stage, "pairing");
  EXPECT_TRUE(g.view().Action.empty());

  // A session with someone else while pairing is pending does not change whom the guide is about.
  g.observe(session("idle", "", "pc-z"));
  EXPECT_EQ(g.peerID, "pc-b");
  g.observe(snapshot({peer("pc-c", "Salon", true, true), peer("pc-b", "Bureau", true, false)}));
  EXPECT_EQ(g.pending, "pair") << "another computer's pair does not end the pairing";

  g.problem = "ancien";
  g.observe(snapshot({peer("pc-b", "Bureau", true, true)}));
  EXPECT_TRUE(g.pending.empty());
  EXPECT_TRUE(g.problem.empty());
  EXPECT_EQ(g.view().Stage, "position");
}

TEST(FirstRunGuide, ErrorsBecomeTheProblemOnlyWhileSomethingIsUnderWay) {
  struct Case {
    std::string name;
    std::string pending;
    std::string session;
    bool changes;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"pairing", "pair", "", true, std::string(kGuidePairFailed)},
      {"starting", "start", "", true, "Connexion impossible"},
      {"reconnecting", "", "reconnecting", true, "Connexion impossible"},
      {"nothing under way", "", "idle", false, "avant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstRun g = guide();
    g.pending = c.pending;
    g.session = c.session;
    g.problem = "avant";
    const GuideView before = g.view();
    EXPECT_EQ(g.observe(error("Connexion impossible")), c.changes);
    EXPECT_EQ(g.problem, c.problem);
    if (c.changes) {
      EXPECT_TRUE(g.pending.empty());
    } else {
      EXPECT_EQ(g.view(), before);
    }
  }
  FirstRun g = guide();
  EXPECT_FALSE(g.observe(Event{{"event", ev::text("log")}, {"message", ev::text("x")}}));
}

TEST(FirstRunGuide, ConnectionAndCrossingClearWhatWasPending) {
  FirstRun g = guide();
  g.pending = "start";
  g.problem = "Connexion impossible";
  g.observe(session("connected_local"));
  EXPECT_TRUE(g.pending.empty());
  EXPECT_TRUE(g.problem.empty());
  EXPECT_FALSE(g.crossed);
  g.problem = "x";
  g.observe(session("remote_active"));
  EXPECT_TRUE(g.crossed);
  EXPECT_TRUE(g.problem.empty());
  g.observe(sharing(false));
  EXPECT_EQ(g.session, "idle");
  EXPECT_EQ(g.view().Stage, "success") << "once crossed, the guide stays on success";
}

TEST(FirstRunGuide, ConnectingShowsARetryWhenArmedWithAProblem) {
  FirstRun g = guide();
  g.observe(sharing(true));
  EXPECT_EQ(g.view().Title, "3 sur 3 · Connexion en cours");
  g.problem = "L’autre ordinateur ne répond pas.";
  EXPECT_EQ(g.view().Title, "3 sur 3 · Nouvelle tentative de connexion");
  EXPECT_EQ(g.view().Message, "Laisse Vrel Dariro ouvert sur les deux ordinateurs.");
  EXPECT_EQ(g.view().Button, "Arrêter le partage");
}

TEST(FirstRunGuide, CrossTellsTheSourceWhichEdgeToPush) {
  struct Case {
    std::string role;
    std::string edge;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"source", "left", "Déplace la souris vers le milieu du bord gauche de cet écran, puis continue le mouvement."},
      {"source", "right", "Déplace la souris vers le milieu du bord droit de cet écran, puis continue le mouvement."},
      {"source", "top", "Déplace la souris vers le milieu du bord supérieur de cet écran, puis continue le mouvement."},
      {"source", "bottom", "Déplace la souris vers le milieu du bord inférieur de cet écran, puis continue le mouvement."},
      {"source", "", "Déplace la souris vers le bord qui mène à l’autre écran, puis continue le mouvement."},
      {"target", "left", "Déplace la souris vers cet écran depuis l’ordinateur qui a démarré le partage."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.edge);
    FirstRun g = guide();
    g.edge = c.edge;
    g.observe(session("connected_local", c.role));
    EXPECT_EQ(g.view().Stage, "cross");
    EXPECT_EQ(g.view().Message, c.message);
  }
}

TEST(FirstRunGuide, PageJsonLeavesOutWhatIsEmpty) {
  FirstRun g = guide();
  g.observe(snapshot({peer("pc-b", "Bureau", true, true)}));
  auto encoded = json::encode(guideJson(g.view()));
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded,
            "{\"stage\":\"position\",\"title\":\"2 sur 3 · Où est l’autre écran ?\",\"message\":\"Depuis l’ordinateur "
            "dont tu utilises la souris, choisis où se trouve l’autre écran, puis démarre le partage.\","
            "\"action\":\"first_run_start\",\"button\":\"Démarrer le partage\",\"peers\":[{\"id\":\"pc-b\","
            "\"label\":\"Bureau\"}],\"edges\":[{\"id\":\"left\",\"label\":\"À gauche\"},{\"id\":\"right\",\"label\":"
            "\"À droite\"},{\"id\":\"top\",\"label\":\"Au-dessus\"},{\"id\":\"bottom\",\"label\":\"En dessous\"}]}");

  g.pending = "pair";
  g.peerID = "pc-b";
  g.problem = "Oups";
  auto pairing = json::encode(guideJson(g.view()));
  ASSERT_TRUE(pairing);
  EXPECT_EQ(*pairing,
            "{\"stage\":\"pairing\",\"title\":\"1 sur 3 · Association en cours\",\"message\":\"Confirme le même code "
            "sur les deux ordinateurs. Si la demande expire, relance l’association depuis un seul ordinateur.\","
            "\"problem\":\"Oups\",\"peer_id\":\"pc-b\"}");
}

TEST(FirstRunGuide, AFailedConnectionIsExplainedByTheRefusal) {
  auto refusal = [](std::string code) {
    return wrap(mouseclient::ReceiverError{.Code = std::move(code), .Detail = "détail"}.toError(), "dial receiver");
  };
  struct Case {
    std::string name;
    Error error;
    std::string_view problem;
  };
  const std::vector<Case> cases = {
      {"busy", refusal("session_busy"), kGuidePeerBusy},
      {"layout changed", refusal("layout_restart_required"), kGuidePeerLayoutChanged},
      {"remote control off", refusal("remote_control_disabled"), kGuidePeerRefusesControl},
      {"an unknown code", refusal("too_many_cats"), kGuidePeerSilent},
      {"no refusal at all", Error("dial tcp 10.0.0.2:39482: connection refused"), kGuidePeerSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(connectionProblem(c.error), c.problem);
  }
}

}  // namespace
}  // namespace vrel::engine
