// The desktop calls our programs make (the node's adapter and watchdog, the clipboard agent and
// its dialogs), over whichever desktop the build runs on: the simulated one on the stand-in's build
// (win/desktop.h), the system itself on Windows (win/system/system_desktop.h). Callers name
// this type only, so neither they nor the build need to know which one it is.
#pragma once

#include <memory>

#include "win/clipboard.h"
#include "win/cursor_hiding.h"
#include "win/foreground.h"
#include "win/global_memory.h"
#include "win/hooks.h"
#include "win/input.h"
#include "win/messages.h"
#include "win/monitors.h"
#include "win/shell.h"
#include "win/windows.h"

namespace vrel::win {

class ProgramDesktop : public Messages,
                       public Hooks,
                       public RawInput,
                       public Input,
                       public CursorHiding,
                       public Foreground,
                       public Shell,
                       public Clipboard,
                       public GlobalMemory,
                       public Windows,
                       public Monitors {
 public:
  // What keeps this desktop valid: a thread that may outlive its user holds it. Empty when
  // the desktop lives until the process ends.
  virtual std::weak_ptr<const void> lifetime() = 0;
};

// The desktop of this process, made at first use and never destroyed.
ProgramDesktop& processDesktop();

}  // namespace vrel::win
