#include "launcher/child_record.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/fd.h"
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
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return Error::file("open", path, systemError(errno));
  TRY(writeAll(fd.get(), path, childRecordText(record)));
  if (::close(fd.release()) != 0) return Error::file("close", path, systemError(errno));
  return ok();
}

}  // namespace vrel::launcher
