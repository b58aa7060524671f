#include "ui/settings/keyboard_repair.h"

#include <fmt/format.h>

#include "base/utf16.h"

#include "installlayout/install_root.h"
#include "nativekeys/scancode_map.h"
#include "ui/keyboard/native_profile.h"
#include "ui/repair/native_repair_mode.h"
#include "ui/repair/native_repair_registry.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/startup/arguments.h"
#include "ui/window/boxes.h"
#include "updatefeed/installation.h"
#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

// The HID usages of the two positions.
constexpr uint16_t kSquareUsage = 53;
constexpr uint16_t kLessUsage = 100;

const std::string& legendText(const keymap::DeviceProfile& layout, uint16_t usage, bool shifted) {
  static const keymap::KeyLegend kNone;
  auto found = layout.Layout.find(usage);
  const keymap::KeyLegend& legend = found == layout.Layout.end() ? kNone : found->second;
  return shifted ? legend.Shift : legend.Normal;
}

bool swapConfirmed(const SettingsWindow& s) {
  return s.nativeSquare == nativekeys::lessScan && s.nativeLess == nativekeys::squareScan;
}

// The map the elevated run will be checked against, once the action proved possible on it.
Result<nativekeys::Snapshot> dryRun(const nativeRepairRegistry& registry, std::string_view action) {
  nativekeys::Snapshot current = TRY(registry.readMap());
  if (action == kActionEnable) {
    TRY(nativekeys::SwapISO(current));
    return current;
  }
  const std::optional<nativekeys::Backup> backup = TRY(registry.readBackup());
  if (!backup) return std::unexpected(Error(kErrNothingToRestore));
  TRY(backup->Restore(current));
  return current;
}

std::string repairQuestion(std::string_view action) {
  const std::string verb =
      action == kActionEnable ? "Échanger les touches ² et <" : "Annuler l’échange ² et < ajouté par Vrel";
  return verb + " sur ce PC ?\r\n\r\n"
         "Le réglage s’applique à tous les claviers et utilisateurs Windows, même lorsque Dariro est fermé. Les "
         "autres remappages (Ctrl / Windows, etc.) sont conservés.\r\n\r\n"
         "Windows demandera l’autorisation administrateur. Un redémarrage du PC sera nécessaire. Tes attributions "
         "Mac restent inchangées.";
}

// ShellExecuteW's failure as the status shows it: its result and the system's message. A
// failing call has no result of its own and reports the code of its error.
std::string notStarted(const Result<intptr_t>& run) {
  if (!run) return fmt::format(kMsgNativeRepairNotStarted, win::errorCode(run.error()).value_or(0), run.error().text());
  const auto code = static_cast<uint32_t>(*run);
  const std::string reason = win::knownErrorCode(code) ? win::systemError(code).text() : fmt::format("code {}", code);
  return fmt::format(kMsgNativeRepairNotStarted, *run, reason);
}

}  // namespace

void beginNativeKeyCapture(App& app, SettingsWindow& s, bool square) {
  stopSettingsCapture(app, s);
  s.captureMode = square ? "native-square" : "native-less";
  s.captureUntil = app.clock.now() + kSettingsCaptureFor;
  setSettingsControlText(app, s, idSettingsNativeStatus,
                         std::string("Appuie une fois sur la touche marquée « ") + (square ? "²" : "<") +
                             " » du clavier branché à ce PC. Échap annule.");
  app.desktop.setFocus(s.hwnd);
}

bool nativeLayoutCompatible(const keymap::DeviceProfile& layout) {
  return legendText(layout, kSquareUsage, false) == "²" && legendText(layout, kLessUsage, false) == "<" &&
         legendText(layout, kLessUsage, true) == ">";
}

void receiveNativeKey(App& app, SettingsWindow& s, std::string_view mode, uint16_t scan) {
  const bool square = mode == "native-square";
  if (scan != nativekeys::squareScan && scan != nativekeys::lessScan) {
    (square ? s.nativeSquare : s.nativeLess) = 0;
    setSettingsControlText(app, s, idSettingsNativeStatus, fmt::format(kMsgNativeOtherKey, scan));
    enableSettingsControl(app, s, idSettingsNativeApply, false);
    return;
  }
  const keymap::DeviceProfile layout = nativeKeyboardProfile(app.desktop);
  // The key is named as this layout prints the position that sent its code.
  const std::string label = keyboardLabel(layout, scan == nativekeys::lessScan ? kLessUsage : kSquareUsage, 0);
  if (square) {
    setSettingsControlText(app, s, idSettingsNativeSquare, "Touche ² → " + label);
    s.nativeSquare = scan;
  } else {
    setSettingsControlText(app, s, idSettingsNativeLess, "Touche < → " + label);
    s.nativeLess = scan;
  }
  const bool compatible = nativeLayoutCompatible(layout);
  const bool confirmed = compatible && swapConfirmed(s);
  enableSettingsControl(app, s, idSettingsNativeApply, confirmed);
  const char* status = !compatible                               ? kMsgNativeLayoutMismatch
                       : confirmed                               ? kMsgNativeSwapConfirmed
                       : s.nativeSquare != 0 && s.nativeLess != 0 ? kMsgNativeNotConfirmed
                                                                  : kMsgNativeTestOther;
  setSettingsControlText(app, s, idSettingsNativeStatus, status);
}

void requestNativeRepair(App& app, SettingsWindow& s, std::string_view action) {
  if (action == kActionEnable) {
    if (!swapConfirmed(s)) return;
    if (!nativeLayoutCompatible(nativeKeyboardProfile(app.desktop))) {
      setSettingsControlText(app, s, idSettingsNativeStatus, kMsgNativeLayoutChanged);
      return;
    }
  }
  const Result<nativekeys::Snapshot> current = dryRun(systemNativeRepair(*app.registry), action);
  if (!current) {
    setSettingsControlText(app, s, idSettingsNativeStatus, current.error().text());
    return;
  }
  if (messageBox(app.desktop, s.hwnd, repairQuestion(action), win::MB_YESNO | win::MB_ICONQUESTION,
                 kRepairBoxCaption) != win::IDYES)
    return;
  const Result<std::string> program = app.programSettings->executablePath();
  if (!program) {
    setSettingsFeedback(app, s, program.error().text());
    return;
  }
  // The copy runs elevated: only the program the signed inventory vouches for, as the node.
  const std::string root = installlayout::InstallRootFromExecutable(*program);
  if (!updatefeed::VerifyInstallation(app.programSettings->update, root, app.programSettings->productVersion)) {
    setSettingsControlText(app, s, idSettingsNativeStatus, uinode::kMsgIntegrity);
    return;
  }
  const std::string parameters = fmt::format("{} {} {}", kRepairArgument, action, current->Fingerprint());
  const Result<intptr_t> run = app.desktop.shellExecute(s.hwnd, u"runas", utf16::fromUtf8(*program),
                                                        utf16::fromUtf8(parameters), u"", win::SW_SHOWNORMAL);
  if (!run || *run <= 32) {
    setSettingsControlText(app, s, idSettingsNativeStatus, notStarted(run));
    return;
  }
  // A new test is needed for the next request: the map is not the one tested any more.
  s.nativeSquare = 0;
  s.nativeLess = 0;
  enableSettingsControl(app, s, idSettingsNativeApply, false);
  setSettingsControlText(app, s, idSettingsNativeStatus, kMsgNativeRepairStarted);
}

}  // namespace vrel::ui
