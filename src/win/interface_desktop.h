// The desktop calls the user interface makes: the programs' calls (win/program_desktop.h) with
// menus, OLE drag and drop and drawing, over whichever desktop the build runs on: the simulated
// one on the stand-in's build (win/desktop.h), the system itself on Windows
// (win/system/system_desktop.h). The interface names this type only.
#pragma once

#include "win/gdi/gdi.h"
#include "win/menus.h"
#include "win/ole_drag.h"
#include "win/program_desktop.h"

namespace vrel::win {

class InterfaceDesktop : public ProgramDesktop, public Menus, public OleDragDrop {
 public:
  // The drawing calls on this desktop's device contexts.
  virtual Gdi& gdi() = 0;
};

// The desktop of this process (the same object as processDesktop()), made at first use and
// never destroyed.
InterfaceDesktop& processInterfaceDesktop();

}  // namespace vrel::win
