// The "error" frame with which a receiver refuses or ends a live input session, carried as an
// error value that callers recognise, with its code, through any wrapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vrel::mouseclient {

// The error is a receiver's "error" frame; ReceiverError::from reads its code and detail.
inline constexpr ErrorKind ErrReceiver{"remote receiver error"};

struct ReceiverError {
  std::string Code;
  std::string Detail;

  // The receiver's frame as a peer sent it, its texts cleaned (lanline::cleanPeerReason) so
  // that they can reach logs and events.
  static ReceiverError fromPeer(std::string_view code, std::string_view detail);

  // "remote receiver <code>: <detail>", or "remote receiver error: <code>" without a detail.
  std::string Error() const;

  // The error of kind ErrReceiver whose text is Error().
  vrel::Error toError() const;
  // The receiver's error inside `err` at any depth of wrapping; nullopt when there is none.
  static std::optional<ReceiverError> from(const vrel::Error& err);
};

}  // namespace vrel::mouseclient
