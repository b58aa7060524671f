#include "mouseclient/receiver_error.h"

#include "lanline/peer_text.h"

namespace vrel::mouseclient {

ReceiverError ReceiverError::fromPeer(std::string_view code, std::string_view detail) {
  return ReceiverError{.Code = lanline::cleanPeerReason(code), .Detail = lanline::cleanPeerReason(detail)};
}

std::string ReceiverError::Error() const {
  if (Detail.empty()) return "remote receiver error: " + Code;
  return "remote receiver " + Code + ": " + Detail;
}

// Error has no room for fields of its own, so the code and the detail ride in the cause chain
// under the text: the code's node, then a leaf of kind ErrReceiver holding the detail.
vrel::Error ReceiverError::toError() const {
  return vrel::Error::withCause(Error(), vrel::Error::withCause(Code, vrel::Error::of(ErrReceiver, Detail)));
}

std::optional<ReceiverError> ReceiverError::from(const vrel::Error& err) {
  const vrel::Error* parent = nullptr;
  for (const vrel::Error* e = &err; e != nullptr; parent = e, e = e->cause()) {
    if (e->cause() == nullptr && e->is(ErrReceiver) && parent != nullptr) {
      return ReceiverError{.Code = parent->text(), .Detail = e->text()};
    }
  }
  return std::nullopt;
}

}  // namespace vrel::mouseclient
