// The first-run guide: on a computer never paired before, it follows the events the engine
// writes anyway (snapshots, sessions, sharing, errors), works out which step of the first
// sharing the user is at, and gives the user interface the page to show for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/core/event.h"

namespace vrel::engine {

// Marker files in the data folder: the guide runs while the first exists, never once the second does.
inline constexpr std::string_view kFirstRunStarted = "first-run-started";
inline constexpr std::string_view kFirstRunFinished = "first-run-finished";

inline constexpr std::string_view kLogGuideUnavailable = "Guide de première utilisation indisponible : ";
inline constexpr std::string_view kErrGuideChoice =
    "Choisis un ordinateur en ligne et, pour le partage, la position de son écran.";
inline constexpr std::string_view kGuidePairFailed =
    "L’association n’a pas abouti. Réessaie depuis un seul ordinateur et confirme le même code sur les deux.";
inline constexpr std::string_view kGuideFinishFailed = "Impossible d’enregistrer la fin du guide. Réessaie.";
inline constexpr std::string_view kGuidePeerBusy =
    "L’autre ordinateur partage déjà sa souris. Arrête ce partage avant de réessayer.";
inline constexpr std::string_view kGuidePeerLayoutChanged =
    "Sur l’autre ordinateur, clique sur Démarrer le partage pour appliquer sa disposition.";
inline constexpr std::string_view kGuidePeerRefusesControl =
    "Dans Appareils sur l’autre ordinateur, autorise les sessions lancées à distance.";
inline constexpr std::string_view kGuidePeerSilent =
    "L’autre ordinateur ne répond pas. Vérifie qu’Vrel Dariro est ouvert sur les deux et qu’ils utilisent le "
    "même réseau local.";

// One choice of a page: a computer or an edge.
struct GuideChoice {
  std::string ID;
  std::string Label;
  bool operator==(const GuideChoice&) const = default;
};

// The page sent as "guide" of the "first_run" event.
struct GuideView {
  std::string Stage;
  std::string Title;
  std::string Message;
  std::string Problem;
  std::string Action;  // the command the page's button sends
  std::string Button;
  std::vector<GuideChoice> Peers;
  std::vector<GuideChoice> Edges;
  std::string PeerID;
  std::string Edge;
  bool operator==(const GuideView&) const = default;
};

// The page as JSON, with the keys after "message" left out when empty.
json::Value guideJson(const GuideView& view);

// The four edges a screen can stand at, in the order the page offers them.
const std::vector<GuideChoice>& guideEdges();

// The advice for a connection of the source session that failed with `error`.
std::string_view connectionProblem(const Error& error);

// The guide's state; the engine keeps it under its emit lock.
struct FirstRun {
  bool enabled = false;
  bool crossed = false;  // the pointer has been on the other computer once, in either role
  bool armed = false;    // as the last "sharing" event said
  std::vector<json::Value> peers;  // the last snapshot's peer objects
  std::string pending;  // "pair" or "start" just asked for by the user, or empty
  std::string session;  // the last session state; "idle" once disarmed, "reconnecting" after a failed dial
  std::string role;
  std::string peerID;
  std::string edge;
  std::string problem;  // shown beside the step
  std::optional<GuideView> last;  // the page sent last

  // Takes in one event the engine wrote; true when the page must be worked out again.
  bool observe(const Event& event);
  GuideView view() const;
};

}  // namespace vrel::engine
