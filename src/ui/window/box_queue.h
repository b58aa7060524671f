// The boxes that node events and background results raise. They wait in one queue and open one
// at a time from the main window's own message, never inside the handling of an event: a flood
// of events cannot nest their modal loops. A pairing question closes by itself once the node
// has given its request up.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "win/types.h"

namespace vrel::ui {

struct App;

inline constexpr win::UINT wmShowQueuedBoxes = 0x8003;  // WM_APP + 3
// Boxes that may wait behind the open one; later ones are counted and summed up in one box.
inline constexpr std::size_t kMaxWaitingBoxes = 8;
inline constexpr char kMsgBoxesDropped[] =
    "{} autre(s) message(s) n’ont pas été affichés ; le journal les garde (page Diagnostic).";
inline constexpr char kMsgPairingBusy[] =
    "Demande d’appairage de {} refusée : une autre demande attend déjà une réponse";

struct QueuedBox {
  std::string text{};
  std::string caption{};  // empty: "Vrel Dariro"
  win::UINT flags = 0;
  // A pairing question's request: at most one waits or is open, and it can be withdrawn.
  std::string pairingRequest{};
  // Runs with the button chosen; not for a question withdrawn.
  std::function<void(App&, int answer)> answered{};
};

struct BoxQueue {
  std::deque<QueuedBox> waiting;
  bool showing = false;  // a box of the queue is open
  bool posted = false;   // wmShowQueuedBoxes is on its way
  std::string openPairing;
  std::string openCaption;
  bool openWithdrawn = false;
  std::size_t dropped = 0;
};

// Queues `box` behind the open one; a pairing question goes ahead of the other boxes.
void queueBox(App& app, QueuedBox box);
// A pairing question waits or is open: another one is refused as busy.
bool pairingQuestionPending(const App& app);
// On wmShowQueuedBoxes: the waiting boxes, one after the other.
void showQueuedBoxes(App& app);
// The node has given up the pairing request (every one for an empty id): its question leaves
// the queue, or closes when open, without an answer.
void withdrawPairingQuestion(App& app, std::string_view requestID);

}  // namespace vrel::ui
