#include "ui/settings/speed_sliders.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/json_encode.h"
#include "base/utf16.h"
#include "ui/events/node_settings.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/window/controls.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

struct SliderPair {
  int slider, field, minimum, maximum;
};
constexpr SliderPair kPairs[] = {
    {idSettingsMouseSlider, idSettingsMouseScale, 50, 200},
    {idSettingsScrollSlider, idSettingsScroll, 25, 500},
};

win::HWND controlOf(const SettingsWindow& s, int id) {
  auto found = s.controls.find(id);
  return found == s.controls.end() ? win::kNoWindow : found->second;
}

std::optional<double> fieldSpeed(App& app, const SettingsWindow& s, int id) {
  const win::HWND field = controlOf(s, id);
  if (field == win::kNoWindow) return std::nullopt;
  return readSpeed(utf16::toUtf8(app.desktop.getWindowText(field)));
}

}  // namespace

std::optional<double> readSpeed(std::string_view text) {
  std::string number(text);
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  if (number.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void createSpeedSliders(App& app, SettingsWindow& s) {
  for (const SliderPair& pair : kPairs) {
    const win::HWND slider = addControl(app.desktop, s.hwnd, s.controls, pair.slider, win::TRACKBAR_CLASS, "",
                                        win::WS_CHILD | win::WS_TABSTOP, 0, win::HGDIOBJ{}, false);
    if (slider == win::kNoWindow) continue;
    app.desktop.sendMessage(slider, win::TBM_SETRANGEMIN, 0, pair.minimum);
    app.desktop.sendMessage(slider, win::TBM_SETRANGEMAX, 1, pair.maximum);
    app.desktop.sendMessage(slider, win::TBM_SETPOS, 1, 100);
    app.desktop.sendMessage(slider, win::TBM_SETTIC, 0, 100);
  }
}

void syncSpeedSliders(App& app, SettingsWindow& s) {
  for (const SliderPair& pair : kPairs) {
    const win::HWND slider = controlOf(s, pair.slider);
    const std::optional<double> speed = fieldSpeed(app, s, pair.field);
    if (slider == win::kNoWindow || !speed) continue;
    // std::round takes halves away from zero; the trackbar clamps what lies outside its range.
    const double position = std::clamp(std::round(*speed * 100), -2.0e9, 2.0e9);
    app.desktop.sendMessage(slider, win::TBM_SETPOS, 1, static_cast<win::LPARAM>(position));
  }
}

bool handleSpeedSlider(App& app, SettingsWindow& s, win::HWND slider, win::WPARAM notification) {
  if (s.updating) return false;
  for (const SliderPair& pair : kPairs) {
    if (slider == win::kNoWindow || controlOf(s, pair.slider) != slider) continue;
    const auto position = app.desktop.sendMessage(slider, win::TBM_GETPOS, 0, 0);
    if (const win::HWND field = controlOf(s, pair.field); field != win::kNoWindow) {
      // The field's own change notification must not count as the user's typing.
      s.updating = true;
      (void)app.desktop.setWindowText(field, utf16::fromUtf8(fmt::format("{:.2f}", position / 100.0)));
      s.updating = false;
    }
    s.generalDirty = true;
    if ((notification & 0xFFFF) != win::TB_THUMBTRACK) applyGeneral(app, s);
    return true;
  }
  return false;
}

void applyGeneral(App& app, SettingsWindow& s) {
  const std::optional<double> mouse = fieldSpeed(app, s, idSettingsMouseScale);
  if (!mouse || *mouse < 0.5 || *mouse > 2) {
    setSettingsFeedback(app, s, "La vitesse souris doit être entre 0,5 et 2.");
    return;
  }
  const std::optional<double> scroll = fieldSpeed(app, s, idSettingsScroll);
  if (!scroll || *scroll < 0.25 || *scroll > 5) {
    setSettingsFeedback(app, s, "La vitesse de la roulette doit être entre 0,25 et 5.");
    return;
  }
  if (!sendSettings(app, {{"mouse_scale", json::Value::number(json::formatNumber(*mouse))},
                          {"scroll_scale", json::Value::number(json::formatNumber(*scroll))}})) {
    return;
  }
  s.generalDirty = false;
  syncSpeedSliders(app, s);
  setSettingsFeedback(app, s, "Réglages appliqués. Le partage reste actif.");
}

}  // namespace vrel::ui
