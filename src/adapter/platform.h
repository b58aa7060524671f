// The calls of the desktop the adapter runs on, and the state that the desktop's process
// shares between adapters (at most one capture and one cursor controller at a time).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "win/kernel_objects.h"
#include "win/program_desktop.h"

namespace vrel::adapter {

class WindowsMouse;
class WindowsCursorController;

struct Platform {
  win::Messages& messages;
  win::Hooks& hooks;
  win::RawInput& rawInput;
  win::Input& input;
  win::CursorHiding& cursorHiding;
  win::Foreground& foreground;
  win::Shell& shell;
  win::NamedEvents& namedEvents;
  // One computer (a simulated one, or this one); process-wide slots are kept per computer.
  const void* computer;
  // What keeps the calls above valid. Weak, so that hooks holding a copy make no cycle; a
  // thread that may outlive its adapter locks it for its whole run.
  std::weak_ptr<const void> life{};
};

// The calls of `desktop`.
Platform platformOf(win::ProgramDesktop& desktop);

// The base name of a process's program ("cs2.exe"); empty when it cannot be read.
std::string windowsProcessBasename(win::Foreground& foreground, win::DWORD pid);

// Guards only the adapter that owns the hooks; never held together with an adapter's lock.
extern std::mutex globalHookMu;
// The adapter whose capture owns the hooks on `computer`, or null. Under globalHookMu.
WindowsMouse*& globalHook(const void* computer);
// Claims the one cursor controller of `computer`; false when another holds it.
bool claimCursorController(const void* computer, WindowsCursorController* controller);
// Releases the claim if `controller` still holds it.
void releaseCursorController(const void* computer, WindowsCursorController* controller);
// The controller that holds the claim, or null.
WindowsCursorController* activeCursorController(const void* computer);

}  // namespace vrel::adapter
