#include "launcher/child_record.h"

#include "base/files.h"

namespace vrel::launcher {

void encodeJson(json::Writer& w, const LaunchRecord& r) {
  auto o = w.object();
  o.field("pid", r.pid);
  o.field("version", r.version);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, LaunchRecord& r) {
  auto reader = TRY(json::ObjectReader::open(v, mode));
  TRY(reader.field("pid", r.pid));
  TRY(reader.field("version", r.version));
  return reader.finish();
}

std::string childRecordText(const LaunchRecord& record) {
  // An integer and a text: the writer cannot refuse them.
  return json::encode(record).value() + "\n";
}

Result<void> writeChildRecord(const std::string& path, const LaunchRecord& record) {
  // Replaced whole, so that the update client never reads half a record.
  return replaceFile(path, childRecordText(record));
}

}  // namespace vrel::launcher
