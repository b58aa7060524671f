#include "sessiondiag/trace.h"

#include "base/format.h"
#include "base/utf16.h"
#include "installlayout/payload_names.h"

namespace vrel::sessiondiag {

void encodeJson(json::Writer& w, const Trace& t) {
  auto o = w.object();
  o.field("utc", formatTime(t.utc));
  o.field("worker_pid", t.workerPid);
  o.field("id", t.id);
  o.field("operation", t.operation);
  o.field("phase", t.phase);
  o.field("owner_pid", t.ownerPid);
  o.field("owner", t.owner);
  o.field("sequence", t.sequence);
  o.omitEmpty("format", t.format);
  o.omitEmpty("formats", t.formats);
  o.omitEmpty("bytes", t.bytes);
  o.omitEmpty("count", t.count);
  o.omitEmpty("duration_ms", t.durationMs);
  o.field("success", t.success);
  o.omitEmpty("error_code", t.errorCode);
  o.omitEmpty("dropped", t.dropped);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Trace& t) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  std::string utc;
  TRY(r.field("utc", utc));
  TRY(r.field("worker_pid", t.workerPid));
  TRY(r.field("id", t.id));
  TRY(r.field("operation", t.operation));
  TRY(r.field("phase", t.phase));
  TRY(r.field("owner_pid", t.ownerPid));
  TRY(r.field("owner", t.owner));
  TRY(r.field("sequence", t.sequence));
  TRY(r.field("format", t.format));
  TRY(r.field("formats", t.formats));
  TRY(r.field("bytes", t.bytes));
  TRY(r.field("count", t.count));
  TRY(r.field("duration_ms", t.durationMs));
  TRY(r.field("success", t.success));
  TRY(r.field("error_code", t.errorCode));
  TRY(r.field("dropped", t.dropped));
  TRY(r.finish());
  if (!utc.empty()) t.utc = TRY(parseTime(utc)).value_or(WallTime{});
  return ok();
}

std::string_view ownerCategory(std::u16string_view imageName) {
  const size_t slash = imageName.find_last_of(u"\\/");
  const std::u16string_view base = slash == std::u16string_view::npos ? imageName : imageName.substr(slash + 1);
  if (base.empty()) return kOwnerUnknown;
  std::u16string lower(base);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  if (lower.starts_with(u"archicad")) return kOwnerArchicad;
  // Our programs also by the names they have as installed, which do not begin with "vrel-".
  if (lower.starts_with(u"vrel-") || installlayout::IsProgramFile(utf16::toUtf8(lower))) return kOwnerVrel;
  return kOwnerOther;
}

}  // namespace vrel::sessiondiag
