// What the node's events change of the interface: the known computers and the selection with
// its texts, this computer, the settings mirrored from snapshots, sessions and the status line.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kNoSelection[] = "Aucun appareil sélectionné";
inline constexpr char kReadyStatus[] = "Prêt — choisis un ordinateur et le sens du contrôle";

// The record of the selected computer; none without a selection.
const Peer* selectedPeer(const App& app);
// Both status lines: the devices page's and the one under the header.
void setStatus(App& app, std::string_view text);
void upsertPeer(App& app, std::string_view kind, Peer peer);
void sortAndRefreshPeers(App& app);
void updateSelectionUI(App& app);
void applyLocal(App& app, const json::Value* local);
void applySession(App& app, const json::Value& session);
void applySnapshot(App& app, const json::Value& snapshot);
// The settings of a snapshot's "config" into the mirrored fields and the main window's controls.
void applyConfig(App& app, const json::Value& config);
// The edge held by the hidden edge list: "right" unless another item is chosen.
std::string selectedEdge(App& app);
void selectEdge(App& app, std::string_view edge);
void pairOrUnpair(App& app);
// The pairing question waits its turn among the boxes (box_queue.h); one pairing at a time, a
// request that comes while one waits is declined at once.
void showPairPrompt(App& app, const json::Value& event);

}  // namespace vrel::ui
