#include "clipboardproto/manifest.h"

#include <fmt/format.h>

#include "clipboardproto/update.h"

namespace vrel::clipboardproto {

std::string Manifest::ID() const { return fmt::format("{}:{}", Origin, Revision); }

std::string Manifest::Hash() const {
  // Every value of a manifest is one that JSON carries, so encoding cannot fail.
  return HashText(json::encode(*this).value());
}

void encodeJson(json::Writer& w, const Entry& e) {
  auto o = w.object();
  o.field("path", e.Path);
  o.field("size", e.Size);
  o.omitEmpty("directory", e.Directory);
}

void encodeJson(json::Writer& w, const Manifest& m) {
  auto o = w.object();
  o.field("origin", m.Origin);
  o.field("revision", m.Revision);
  o.field("kind", m.Kind);
  o.field("entries", m.Entries);
  o.field("roots", m.Roots);
  o.field("total", m.Total);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Entry& e) {
  if (!v.isNull() && !v.asObject()) return json::detail::typeError(v, "entries", "clipboardproto.Entry");
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("path", e.Path));
  TRY(r.field("size", e.Size));
  TRY(r.field("directory", e.Directory));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Manifest& m) {
  if (!v.isNull() && !v.asObject()) return json::detail::typeError(v, "manifest", "clipboardproto.Manifest");
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("origin", m.Origin));
  TRY(r.field("revision", m.Revision));
  TRY(r.field("kind", m.Kind));
  TRY(r.field("entries", m.Entries));
  TRY(r.field("roots", m.Roots));
  TRY(r.field("total", m.Total));
  return r.finish();
}

}  // namespace vrel::clipboardproto
