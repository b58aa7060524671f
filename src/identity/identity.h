// This node's lasting identity: an ECDSA P-256 key with a self-signed certificate, kept in
// identity.json with the key sealed and bound to the computer that made or adopted it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "identity/protector.h"
#include "net/tls.h"

namespace vrel::identity {

// The data folder belongs to another computer (it was copied here); the engine then replaces
// the identity with ReplaceForeignHost after it has put the old state aside.
inline constexpr ErrorKind ErrForeignHost{"Vrel identity belongs to another computer"};

inline constexpr std::string_view kIdentityFile = "identity.json";
inline constexpr int SchemaVersion = 1;

// Built only by this package and never changed afterwards: tasks share it without a lock.
struct Identity {
  std::string ID;
  std::string Name;
  std::string Platform;
  net::TlsCertificate Certificate;  // a chain of this one certificate, with its key
  std::string LeafDER;
  std::string Fingerprint;  // SHA-256 of LeafDER, 32 bytes
};

// The first 16 bytes of a fingerprint in lower-case hex; "" for fewer than 16 bytes.
std::string DeviceID(std::string_view fingerprint);

// "Ordinateur" for a blank name; line breaks become blanks, the ends are trimmed and the
// result is cut to 64 code points.
std::string normalizeName(std::string_view name);

// Loads the identity of `directory`, or makes one (named `preferredName`, for `platform`) when
// there is none. A file bound to another machine binding gives ErrForeignHost and is left as it
// is; a file without a binding or with its key in the clear is adopted: bound and sealed.
Result<Identity> LoadOrCreateProtectedBound(std::string_view directory, std::string_view preferredName,
                                            std::string_view platform, Protector& protector,
                                            std::string_view binding);

// Replaces an identity that belongs to another computer by a new one bound to `binding`; the
// old file stays beside it as "identity.json.previous-host-<16 hex>".
Result<Identity> ReplaceForeignHost(std::string_view directory, std::string_view preferredName,
                                    std::string_view platform, Protector* protector,
                                    std::string_view binding);

}  // namespace vrel::identity
