#include "engine/guide/first_run.h"

#include <algorithm>
#include <tuple>

#include "mouseclient/receiver_error.h"
#include "unicode/unicode.h"

namespace vrel::engine {
namespace {

// A value of the wrong type counts as absent.
std::string textIn(const json::Value* value) {
  return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
}
std::string textOf(const Event& event, std::string_view key) { return textIn(ev::find(event, key)); }
bool isTrue(const json::Value* value) { return value != nullptr && value->asBool() == true; }

std::vector<json::Value> peerObjects(const json::Value* list) {
  if (list == nullptr || list->asArray() == nullptr) return {};
  const std::vector<json::Value>& items = *list->asArray();
  if (!std::ranges::all_of(items, [](const json::Value& v) { return v.asObject() != nullptr; })) return {};
  return items;
}

bool online(const json::Value& peer) { return isTrue(peer.find("online")); }
bool paired(const json::Value& peer) { return isTrue(peer.find("paired")); }

// The online computers, paired or not as asked, sorted as people read them.
std::vector<GuideChoice> peerChoices(const std::vector<json::Value>& peers, bool wantPaired) {
  std::vector<GuideChoice> choices;
  for (const json::Value& peer : peers) {
    if (!online(peer) || paired(peer) != wantPaired) continue;
    std::string label = textIn(peer.find("name"));
    const std::string address = textIn(peer.find("address"));
    if (!address.empty()) label += " · " + address;
    choices.push_back(GuideChoice{.ID = textIn(peer.find("id")), .Label = std::move(label)});
  }
  std::ranges::sort(choices, [](const GuideChoice& a, const GuideChoice& b) {
    return std::forward_as_tuple(unicode::toLower(a.Label), a.ID) < std::forward_as_tuple(unicode::toLower(b.Label), b.ID);
  });
  return choices;
}

std::string crossMessage(std::string_view role, std::string_view edge) {
  if (role != "source") return "Déplace la souris vers cet écran depuis l’ordinateur qui a démarré le partage.";
  std::string_view side;
  if (edge == "left") side = "gauche";
  if (edge == "right") side = "droit";
  if (edge == "top") side = "supérieur";
  if (edge == "bottom") side = "inférieur";
  if (side.empty()) return "Déplace la souris vers le bord qui mène à l’autre écran, puis continue le mouvement.";
  return "Déplace la souris vers le milieu du bord " + std::string(side) + " de cet écran, puis continue le mouvement.";
}

json::Value choicesJson(const std::vector<GuideChoice>& choices) {
  std::vector<json::Value> items;
  for (const GuideChoice& c : choices) {
    items.push_back(json::Value::object({{"id", ev::text(c.ID)}, {"label", ev::text(c.Label)}}));
  }
  return json::Value::array(std::move(items));
}

}  // namespace

json::Value guideJson(const GuideView& view) {
  std::vector<json::Member> members{
      {"stage", ev::text(view.Stage)}, {"title", ev::text(view.Title)}, {"message", ev::text(view.Message)}};
  auto optional = [&](std::string_view key, const std::string& value) {
    if (!value.empty()) members.push_back({std::string(key), ev::text(value)});
  };
  optional("problem", view.Problem);
  optional("action", view.Action);
  optional("button", view.Button);
  if (!view.Peers.empty()) members.push_back({"peers", choicesJson(view.Peers)});
  if (!view.Edges.empty()) members.push_back({"edges", choicesJson(view.Edges)});
  optional("peer_id", view.PeerID);
  optional("edge", view.Edge);
  return json::Value::object(std::move(members));
}

const std::vector<GuideChoice>& guideEdges() {
  static const std::vector<GuideChoice> edges{
      {"left", "À gauche"}, {"right", "À droite"}, {"top", "Au-dessus"}, {"bottom", "En dessous"}};
  return edges;
}

std::string_view connectionProblem(const Error& error) {
  const auto refusal = mouseclient::ReceiverError::from(error);
  if (!refusal) return kGuidePeerSilent;
  if (refusal->Code == "session_busy") return kGuidePeerBusy;
  if (refusal->Code == "layout_restart_required") return kGuidePeerLayoutChanged;
  if (refusal->Code == "remote_control_disabled") return kGuidePeerRefusesControl;
  return kGuidePeerSilent;
}

bool FirstRun::observe(const Event& event) {
  const std::string name = textOf(event, "event");
  if (name == "snapshot") {
    peers = peerObjects(ev::find(event, "peers"));
    if (pending == "pair" && std::ranges::any_of(peers, [&](const json::Value& peer) {
          return textIn(peer.find("id")) == peerID && paired(peer);
        })) {
      pending.clear();
      problem.clear();
    }
    return true;
  }
  if (name == "session") {
    session = textOf(event, "state");
    role = textOf(event, "role");
    const json::Value* peer = ev::find(event, "peer_id");
    if (peer != nullptr && peer->asString() != nullptr && pending != "pair") peerID = *peer->asString();
    if (session == "remote_active") crossed = true;
    if (session == "remote_active" || session == "connected_local") {
      pending.clear();
      problem.clear();
    }
    return true;
  }
  if (name == "sharing") {
    armed = isTrue(ev::find(event, "armed"));
    if (!armed) {
      pending.clear();
      session = "idle";
    }
    return true;
  }
  if (name == "error") {
    if (pending == "pair") {
      problem = kGuidePairFailed;
    } else if (pending == "start" || session == "reconnecting") {
      problem = textOf(event, "message");
    } else {
      return false;
    }
    pending.clear();
    return true;
  }
  return false;
}

GuideView FirstRun::view() const {
  GuideView page;
  page.Problem = problem;
  page.PeerID = peerID;
  page.Edge = edge;
  auto row = [&page](std::string_view stage, std::string_view title, std::string message, std::string_view action,
                     std::string_view button) {
    page.Stage = stage;
    page.Title = title;
    page.Message = std::move(message);
    page.Action = action;
    page.Button = button;
    return page;
  };

  if (crossed) {
    return row("success", "Le passage de la souris fonctionne",
               "Pour revenir, franchis le même bord entre les deux écrans dans l’autre sens.", "first_run_finish",
               "Terminer");
  }
  if (session == "connected_local") {
    return row("cross", "3 sur 3 · Essaie le passage", crossMessage(role, edge), "stop", "Arrêter le partage");
  }
  if (pending == "start" || armed || session == "connecting" || session == "reconnecting") {
    const bool retrying = session == "reconnecting" || (armed && !problem.empty());
    return row("connecting", retrying ? "3 sur 3 · Nouvelle tentative de connexion" : "3 sur 3 · Connexion en cours",
               "Laisse Vrel Dariro ouvert sur les deux ordinateurs.", "stop", "Arrêter le partage");
  }
  if (pending == "pair") {
    return row("pairing", "1 sur 3 · Association en cours",
               "Confirme le même code sur les deux ordinateurs. Si la demande expire, relance l’association depuis "
               "un seul ordinateur.",
               "", "");
  }
  if (auto choices = peerChoices(peers, true); !choices.empty()) {
    page.Peers = std::move(choices);
    page.Edges = guideEdges();
    return row("position", "2 sur 3 · Où est l’autre écran ?",
               "Depuis l’ordinateur dont tu utilises la souris, choisis où se trouve l’autre écran, puis démarre le "
               "partage.",
               "first_run_start", "Démarrer le partage");
  }
  if (auto choices = peerChoices(peers, false); !choices.empty()) {
    page.Peers = std::move(choices);
    return row("pair", "1 sur 3 · Associe tes ordinateurs",
               "Sélectionne ton autre ordinateur. Le même code devra apparaître sur les deux écrans.", "first_run_pair",
               "Associer");
  }
  const bool pairedOffline = std::ranges::any_of(peers, paired);
  return row("discover", "1 sur 3 · Trouve ton autre ordinateur",
             pairedOffline ? "Ton ordinateur associé est hors ligne. Ouvre Vrel Dariro dessus et vérifie que les deux "
                             "ordinateurs sont sur le même réseau local."
                           : "Ouvre Vrel Dariro sur l’autre ordinateur. Connecte les deux au même réseau local, puis "
                             "continue sur celui dont tu utilises la souris.",
             "snapshot", "Actualiser la liste");
}

}  // namespace vrel::engine
