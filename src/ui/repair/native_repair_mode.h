// The elevated run of the user interface that writes the ISO keyboard correction: started by
// the settings window with "runas", it checks its arguments, writes under a machine-wide mutex
// and reports in a box, its only output.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "win/interface_desktop.h"
#include "win/kernel_objects.h"
#include "win/registry.h"

namespace vrel::ui {

inline constexpr char16_t kRepairMutexName[] = u"Global\\VrelDariroNativeKeyboardRepair";
inline constexpr win::DWORD kRepairMutexWaitMs = 5000;

inline constexpr char kErrRepairRunning[] = "une correction clavier est déjà en cours";
inline constexpr char kMsgBadRepairArguments[] = "Arguments de correction clavier invalides";
inline constexpr char kMsgBadFingerprint[] = "Empreinte de configuration invalide";
inline constexpr char kMsgRepairNotApplied[] = "Correction clavier non appliquée : ";
inline constexpr char kRepairBoxCaption[] = "Clavier local Windows";
inline constexpr char kMsgRepairDone[] =
    "Réglage enregistré. Redémarre Windows pour l’activer.\r\n"
    "Les autres remappages et les attributions des ordinateurs distants ont été conservés.";

// What the elevated run works on: the machine's mutexes and registry.
struct NativeRepairSystem {
  win::NamedMutexes& mutexes;
  win::Registry& registry;
  win::DWORD mutexWaitMs = kRepairMutexWaitMs;
};

// `apply` on Windows' own locations while this process holds the machine-wide mutex; a
// mutex whose owner ended without releasing it counts as taken.
Result<void> applyNativeRepair(const NativeRepairSystem& system, std::string_view action, std::string_view expected);

// `args` without the program's name. False unless the first is the repair argument; otherwise
// the run is done (its box answered) and the program ends without its interface.
bool handleNativeRepairMode(win::InterfaceDesktop& desktop, const NativeRepairSystem& system, std::span<const std::string> args);

}  // namespace vrel::ui
