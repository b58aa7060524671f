// The keyboard workshop's state on one node: the workshop it owns or takes part in, the
// participants that joined it, the capture window for one source key, the keys the capture
// took, and the preview counters on both sides. Expiry has no timer: every check compares
// with the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "engine/core/lock_order.h"
#include "engine/keyboard/keyboard_device.h"

namespace vrel::engine {

class WorkshopState {
 public:
  explicit WorkshopState(const Clock& clock) : clock_(clock) {}
  WorkshopState(const WorkshopState&) = delete;
  WorkshopState& operator=(const WorkshopState&) = delete;

  // Serialises opening, closing and the peers' requests after their first checks; taken
  // before every other lock of the engine.
  RankedMutex& transition() { return transition_; }

  // Owner side. A new workshop replaces any other, owned or joined.
  void open(std::string id, std::string self);
  // Adds a peer that accepted the invitation to workshop `id`; false when that workshop is
  // gone or no longer this node's.
  bool admit(std::string_view id, std::string_view self, std::string peer);
  // The preview to send to every participant, with the next sequence; nothing when this
  // node owns no live workshop. A preview that is not an observation ends the capture.
  struct Preview {
    KeyboardPacket packet;
    std::vector<std::string> participants;
  };
  std::optional<Preview> preview(std::string_view self, uint16_t logical, std::string label, int layer,
                                 bool observe);
  // The workshop id to apply a profile under, when this node owns a live workshop that `peer`
  // joined.
  std::optional<std::string> applyTarget(std::string_view self, std::string_view peer) const;
  // Arms the capture window for `layer`; false when this node owns no live workshop.
  bool armCapture(std::string_view self, int layer);
  void disarmCapture();

  // What the capture does with one source key.
  struct Capture {
    bool taken = false;     // the key is not sent
    bool captured = false;  // it is the captured press, to be previewed
    int layer = 0;
  };
  Capture capture(std::string_view self, uint16_t usage, bool down, bool repeat);
  // Forgets the keys the capture took.
  void resetCapture();
  // The session that carried the capture ended: the window closes and the taken keys are
  // forgotten, so nothing typed in a later session is swallowed.
  void endCapture();

  // Participant side: the owner's workshop replaces any other.
  void join(std::string id, std::string owner);
  // Whether a request of the workshop's owner still counts: same owner and id, not expired,
  // and for a preview a newer sequence and a valid key. An accepted preview's sequence is kept.
  bool acceptRequest(std::string_view peer, const KeyboardPacket& packet, bool preview);

  // Ends the workshop, owned or joined. An owner's participants are returned to be told.
  struct Closed {
    std::string id;
    std::vector<std::string> participants;
  };
  Closed close(std::string_view self);

 private:
  bool ownsLiveLocked(std::string_view self) const;
  // Workshop `id` of `owner` from now on, without participants or capture.
  void startLocked(std::string id, std::string owner);
  void disarmLocked();

  const Clock& clock_;
  RankedMutex transition_{LockRank::kKeyboardTransition};
  mutable RankedMutex mu_{LockRank::kKeyboardWorkshop};
  std::string workshop_;  // empty: none
  std::string owner_;
  std::set<std::string, std::less<>> participants_;  // on the owner
  MonoTime expires_{};
  MonoTime captureUntil_{};  // the zero time: no capture
  int captureLayer_ = 0;
  std::set<uint16_t> consumed_;  // presses the capture took; their repeats and release go too
  uint64_t sequence_ = 0;            // previews sent as owner
  uint64_t lastRemoteSequence_ = 0;  // the owner's last accepted preview
};

}  // namespace vrel::engine
