#include "adapter/platform.h"

#include <map>

#include "base/utf16.h"

namespace vrel::adapter {

Platform platformOf(win::ProgramDesktop& desktop) {
  return Platform{desktop, desktop, desktop, desktop, desktop, desktop, desktop, win::processNamedEvents(),
                  &desktop, desktop.lifetime()};
}

std::string windowsProcessBasename(win::Foreground& foreground, win::DWORD pid) {
  auto image = foreground.queryFullProcessImageName(pid);
  if (!image) return {};
  std::string path = utf16::toUtf8(*image);
  auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex globalHookMu;

namespace {

std::map<const void*, WindowsMouse*>& hookOwners() {
  static std::map<const void*, WindowsMouse*> owners;
  return owners;
}

std::mutex cursorMu;

std::map<const void*, WindowsCursorController*>& cursorOwners() {
  static std::map<const void*, WindowsCursorController*> owners;
  return owners;
}

}  // namespace

WindowsMouse*& globalHook(const void* computer) { return hookOwners()[computer]; }

bool claimCursorController(const void* computer, WindowsCursorController* controller) {
  std::lock_guard lock(cursorMu);
  auto [it, inserted] = cursorOwners().try_emplace(computer, controller);
  return inserted;
}

void releaseCursorController(const void* computer, WindowsCursorController* controller) {
  std::lock_guard lock(cursorMu);
  auto it = cursorOwners().find(computer);
  if (it != cursorOwners().end() && it->second == controller) cursorOwners().erase(it);
}

WindowsCursorController* activeCursorController(const void* computer) {
  std::lock_guard lock(cursorMu);
  auto it = cursorOwners().find(computer);
  return it == cursorOwners().end() ? nullptr : it->second;
}

}  // namespace vrel::adapter
