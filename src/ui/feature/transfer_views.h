// The transfers the transfer panel knows of, from the node's "clipboard_transfer" events, and
// the number and byte-size texts the panels and the clipboard settings show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "base/json.h"

namespace vrel::ui {

struct ClipboardTransferView {
  std::string id{}, direction{}, status{}, message{};
  int64_t done = 0, total = 0;
  int64_t speed = 0;      // bytes per second
  int64_t remaining = 0;  // seconds
  int items = 0;
  uint64_t sequence = 0;  // of its last update
  bool cancelRequested = false;

  // "preparing", "transferring" and "confirmation_required"; the others end a transfer.
  bool active() const;
};

struct ClipboardTransferViews {
  // At most this many views, unless more are active.
  static constexpr size_t kLimit = 16;

  // False when the event was ignored: no id, an unknown status, or a transfer already ended,
  // which never changes again.
  bool update(const json::Value& event);
  // The view to show (an active one before an ended one, the latest updated among them; no
  // id when there is none) and how many are active.
  std::pair<ClipboardTransferView, int> selected() const;

  std::map<std::string, ClipboardTransferView> values;
  uint64_t sequence = 0;
};

// A decoded number as a non-negative integer: 0 for a negative, fractional beyond 2^63,
// non-finite or absent value and for another type; a fraction is dropped.
int64_t featureNumber(const json::Value* value);
// "999 octets", "1.0 ko", "1000.0 Mo", "1.00 Go": powers of 1000, a point as separator.
std::string featureByteSize(int64_t bytes);

}  // namespace vrel::ui
