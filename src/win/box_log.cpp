#include "win/box_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/fd.h"
#include "base/json.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/control_endpoint.h"
#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/window/window_access.h"

namespace vrel::win {

namespace {

void writeBox(json::Writer& w, const ShownBox& box, uint32_t pid) {
  auto o = w.object();
  o.field("kind", box.kind).field("caption", utf16::toUtf8(box.caption)).field("text", utf16::toUtf8(box.text));
  std::vector<std::string> items;
  for (const MenuItem& item : box.items) items.push_back(utf16::toUtf8(item.text));
  o.field("type", box.type).field("items", items).field("pid", pid);
}

}  // namespace

Result<void> startBoxLog(Desktop& desktop, const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name + ".boxes.jsonl";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Error::file("open", path, vrel::systemError(errno));
  auto log = std::make_shared<UniqueFd>(fd);
  const uint32_t pid = desktop.getCurrentProcessId();
  desktop.driver().onBox([log, pid](const ShownBox& box) {
    json::Writer w;
    writeBox(w, box, pid);
    auto text = std::move(w).finish();
    if (!text) return;
    *text += '\n';
    // One write per box: appends of this size are not interleaved with another writer's.
    (void)!::write(log->get(), text->data(), text->size());
  });
  return ok();
}

void answerBoxesByDefault(Desktop& desktop) {
  DesktopState& s = WindowAccess::state(desktop);
  std::lock_guard lock(s.mu);
  s.boxesByDefault = true;
}

void startBoxLogFromEnvironment(Desktop& desktop) {
  if (const char* unattended = std::getenv(kUnattendedVariable); unattended != nullptr && std::string_view(unattended) == "1") {
    answerBoxesByDefault(desktop);
  }
  std::string folder;
  if (const char* control = std::getenv(kControlFolderVariable); control != nullptr) folder = control;
  if (folder.empty()) {
    DesktopState& s = WindowAccess::state(desktop);
    std::lock_guard lock(s.mu);
    folder = s.hostFolder;
  }
  if (folder.empty()) return;
  if (auto started = startBoxLog(desktop, folder, controlEndpointName()); !started) {
    std::fprintf(stderr, "simulated desktop box log: %s\n", started.error().text().c_str());
  }
}

}  // namespace vrel::win
