#include "clipboardproto/update.h"

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/utf8.h"
#include "clipboardproto/frame.h"

namespace vrel::clipboardproto {

namespace {
constexpr size_t kOriginSize = 32;
}

std::string HashText(std::string_view text) { return hex::encode(sha256(text)); }

Result<void> ValidateUpdate(const Update& u) {
  if (u.Origin.size() != kOriginSize) return Error(std::string(kErrOriginLength));
  if (u.Revision == 0) return Error(std::string(kErrZeroRevision));
  if (!utf8::valid(u.Text)) return Error(std::string(kErrTextNotUtf8));
  if (u.Text.size() > MaxTextBytes) return Error(std::string(kErrTextTooLarge));
  // Exact comparison: an upper-case digest is a different text on this wire.
  if (u.Hash != HashText(u.Text)) return Error(std::string(kErrHashMismatch));
  return ok();
}

}  // namespace vrel::clipboardproto
