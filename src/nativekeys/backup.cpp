#include "nativekeys/backup.h"

#include <optional>

#include "base/encoding.h"
#include "base/json.h"

namespace vrel::nativekeys {
namespace {

// The stored text is read as its writer's decoder reads it: keys in any case, the last of
// repeated keys, unknown keys ignored.
constexpr json::Mode kBackupMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                 .keyMatch = json::KeyMatch::kCaseInsensitive,
                                 .duplicates = json::Duplicates::kLastWins};

}  // namespace

void encodeJson(json::Writer& w, const Snapshot& s) {
  auto o = w.object();
  o.field("Present", s.Present);
  // Bytes are Base64 text; no bytes at all are null.
  std::optional<std::string> data;
  if (!s.Data.empty()) data = base64::encode(s.Data);
  o.field("Data", data);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Snapshot& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("Present", s.Present));
  std::optional<std::string> data;
  TRY(r.field("Data", data));
  TRY(r.finish());
  s.Data = data ? TRY(base64::decode(*data)) : std::string();
  return ok();
}

void encodeJson(json::Writer& w, const Backup& b) {
  auto o = w.object();
  o.field("Before", b.Before);
  o.field("After", b.After);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Backup& b) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("Before", b.Before));
  TRY(r.field("After", b.After));
  return r.finish();
}

std::string backupJson(const Backup& backup) {
  json::Writer w;
  w.write(backup);
  // Booleans and Base64 text are always representable.
  return std::move(w).finish().value();
}

Result<Backup> parseBackup(std::string_view text) { return json::decode<Backup>(text, kBackupMode); }

Result<void> Backup::Validate() const {
  const Snapshot corrected = TRY(SwapISO(Before));
  if (corrected != After) return Error(kErrInconsistentBackup);
  return ok();
}

Result<Snapshot> Backup::Restore(const Snapshot& current) const {
  TRY(Validate());
  if (current != After && current != Before) return Error(kErrMapChangedSinceCorrection);
  return Before;
}

}  // namespace vrel::nativekeys
