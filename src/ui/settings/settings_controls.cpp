#include "ui/settings/settings_controls.h"

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/settings/speed_sliders.h"
#include "ui/window/controls.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::DWORD;

constexpr char16_t kStatic[] = u"STATIC";
constexpr char16_t kButton[] = u"BUTTON";
constexpr char16_t kComboBox[] = u"COMBOBOX";
constexpr char16_t kEdit[] = u"EDIT";

constexpr int kHistoryDays[] = {1, 3, 7, 14, 30, 90, 365};
constexpr int kTransferLimits[] = {0, 16, 32, 64, 112, 256, 512, 1024, 1192};
constexpr int kConfirmSizes[] = {0, 10, 50, 100, 500, 1000, 5000, 10000};
constexpr int kCacheSizes[] = {5, 10, 20, 50, 100, 250, 500, 1024};
const SettingsChoice kChoices[] = {
    {idSettingsHistoryDays, "clipboard_history_days", 7, kHistoryDays},
    {idSettingsRate, "transfer_limit_mib", 0, kTransferLimits},
    {idSettingsConfirmSize, "clipboard_confirm_mb", 0, kConfirmSizes},
    {idSettingsQuota, "clipboard_cache_gib", 20, kCacheSizes},
};

std::string choiceText(int id, int value) {
  switch (id) {
    case idSettingsHistoryDays:
      return fmt::format("{} jours", value);
    case idSettingsRate:
      if (value == 0) return "Auto · 10 Gbit/s max";
      if (value == 1192) return "10 Gbit/s maximum";
      return fmt::format("{} Mio/s maximum", value);
    case idSettingsConfirmSize:
      return value == 0 ? "Sans confirmation" : fmt::format("Au-delà de {} Mo", value);
    default:
      return fmt::format("Cache : {} Gio", value);
  }
}

constexpr DWORD kLabel = win::SS_LEFT;
constexpr DWORD kPush = win::BS_PUSHBUTTON | win::WS_TABSTOP;
constexpr DWORD kCheck = win::BS_AUTOCHECKBOX | win::WS_TABSTOP;
constexpr DWORD kList = win::CBS_DROPDOWNLIST | win::WS_VSCROLL | win::WS_TABSTOP;

const ControlRow kTabBar[] = {
    {-3040, kStatic, "Transferts et espace disque", kLabel},
    {-3041, kStatic, "Historique local chiffré", kLabel},
    {idSettingsTabGeneral, kButton, "Général", kPush},
    {idSettingsTabClipboard, kButton, "Presse-papiers", kPush},
    {idSettingsTabKeyboard, kButton, "Clavier", kPush},
    {idSettingsTabApps, kButton, "Applications", kPush},
};

// Texts, edits, check boxes, lists, buttons, headings: the creation groups of the page.
const ControlRow kPage[] = {
    {idSettingsTitle, kStatic, "Réglages", kLabel},
    {idSettingsSubtitle, kStatic,
     "Personnalise le partage, le presse-papiers et les claviers. Le partage reste actif.", kLabel},
    {-3023, kStatic, "Passage en plein écran", kLabel},
    {-3024, kStatic, "Maintenir cette touche en allant vers le bord", kLabel},
    {-3003, kStatic, "Vitesse souris", kLabel},
    {-3050, kStatic, "Vers l’autre écran · ×0,5 — normal ×1 — ×2", kLabel},
    {-3020, kStatic, "Vitesse roulette", kLabel},
    {-3051, kStatic, "Sur ce PC · ×0,25 — normal ×1 — ×5", kLabel},
    {-3025, kStatic, "Confirmation avant envoi de fichiers / images", kLabel},
    {idSettingsCacheText, kStatic, "Fichiers reçus conservés dans Clipboard Transfers.", kLabel},
    {idSettingsMouseScale, kEdit, "1.00", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idSettingsScroll, kEdit, "1.00", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idSettingsLogin, kButton, "Démarrer avec la session", kCheck},
    {idSettingsHotkeyOn, kButton, "Démarrer / arrêter avec", kCheck},
    {idSettingsSystemSleep, kButton, "Empêcher la mise en veille automatique de cet ordinateur", kCheck},
    {idSettingsDisplaySleep, kButton, "Garder l’écran allumé", kCheck},
    {idSettingsClipboard, kButton, "Activer le presse-papiers partagé", kCheck},
    {idSettingsRenamePrompt, kButton, "Demander le nom avant de coller un fichier généré", kCheck},
    {idSettingsHistory, kButton, "Conserver un historique chiffré", kCheck},
    {idSettingsConfirmSize, kComboBox, "", kList},
    {idSettingsRate, kComboBox, "", kList},
    {idSettingsQuota, kComboBox, "", kList},
    {idSettingsHistoryDays, kComboBox, "", kList},
    {idSettingsHotkey, kButton, "F14", kPush},
    {idSettingsCrossingKey, kButton, "Tab", kPush},
    {idSettingsGeneralApply, kButton, "Appliquer les vitesses", kPush},
    {idSettingsCache, kButton, "Ouvrir les fichiers reçus", kPush},
    {idSettingsCacheInfo, kButton, "Actualiser l’espace", kPush},
    {idSettingsHistoryKey, kButton, "Ctrl + Maj + V", kPush},
    {idSettingsHistoryShow, kButton, "Voir l’historique", kPush},
    {idSettingsHistoryClear, kButton, "Effacer l’historique", kPush},
    {-3030, kStatic, "Général", kLabel},
    {-3031, kStatic, "Presse-papiers", kLabel},
    // The keyboard tab's controls and its local correction section come here.
};

void addRows(App& app, SettingsWindow& s, std::span<const ControlRow> rows) {
  for (const ControlRow& c : rows) {
    const win::HGDIOBJ font = c.id == idSettingsTitle                                   ? s.titleFont
                              : (c.id == -3030 || c.id == -3031 || c.id == -3040 || c.id == -3041) ? s.headingFont
                                                                                                   : s.font;
    // Grouped controls stay hidden until the first layout shows those of the current tab.
    const DWORD visible = settingsControlGroup(c.id) ? 0 : win::WS_VISIBLE;
    addControl(app.desktop, s.hwnd, s.controls, c.id, c.className, c.text, win::WS_CHILD | visible | c.style,
               c.exStyle, font, false);
  }
}

void fillChoices(App& app, SettingsWindow& s) {
  for (const SettingsChoice& choice : kChoices) {
    const win::HWND list = s.controls[choice.id];
    if (list == win::kNoWindow) continue;
    for (int value : choice.values) {
      const std::u16string item = utf16::fromUtf8(choiceText(choice.id, value));
      app.desktop.sendMessage(list, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item.c_str()));
    }
  }
}

}  // namespace

std::span<const SettingsChoice> settingsChoices() { return kChoices; }

void createSettingsControls(App& app, SettingsWindow& s) {
  s.updating = true;
  createSettingsFonts(app, s);
  createSpeedSliders(app, s);
  // The keyboard library row comes here.
  addRows(app, s, kTabBar);
  // The applications tab's controls come here.
  addRows(app, s, kPage);
  fillChoices(app, s);
  addControl(app.desktop, s.hwnd, s.controls, idSettingsMapping, kStatic,
             "Les raccourcis suivent automatiquement les correspondances des touches.",
             win::WS_CHILD | win::WS_VISIBLE | kLabel, 0, s.font, false);
  syncSpeedSliders(app, s);
  s.updating = false;
}

}  // namespace vrel::ui
