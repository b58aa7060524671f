#include "ui/settings/keyboard_repair.h"

#include <fmt/format.h>

#include "ui/keyboard/native_profile.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"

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

bool swapConfirmed(const SettingsWindow& s) { return s.nativeSquare == kLessScan && s.nativeLess == kSquareScan; }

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
  if (scan != kSquareScan && scan != kLessScan) {
    (square ? s.nativeSquare : s.nativeLess) = 0;
    setSettingsControlText(app, s, idSettingsNativeStatus, fmt::format(kMsgNativeOtherKey, scan));
    enableSettingsControl(app, s, idSettingsNativeApply, false);
    return;
  }
  const keymap::DeviceProfile layout = nativeKeyboardProfile(app.desktop);
  // The key is named as this layout prints the position that sent its code.
  const std::string label = keyboardLabel(layout, scan == kLessScan ? kLessUsage : kSquareUsage, 0);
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

}  // namespace vrel::ui
