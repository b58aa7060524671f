// The interface's view of sharing: a start asked, sharing armed by the node, a session running,
// and with which computer (or "group").
#pragma once

#include <string>
#include <string_view>

namespace vrel::ui {

struct SharingView {
  bool pending = false, armed = false, active = false;
  std::string peerID;

  bool running() const { return pending || armed || active; }
  void startSent(std::string_view peer) {
    pending = true;
    peerID = peer;
  }
  void sharingEvent(bool nowArmed, std::string_view peer) {
    armed = nowArmed;
    pending = false;
    if (nowArmed && !peer.empty()) peerID = peer;
  }
  void sessionEvent(std::string_view state, std::string_view peer) {
    pending = false;
    if (state == "idle") {
      active = false;
      if (!armed) peerID.clear();
    } else if (state == "active" || state == "connecting" || state == "reconnecting" || state == "remote_active" ||
               state == "connected_local") {
      active = true;
      if (!peer.empty()) peerID = peer;
    }
  }
  // A stop sent, or the node ended.
  void clear() { *this = SharingView{}; }
};

}  // namespace vrel::ui
