#include "ui/settings/settings_controls.h"

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/settings/app_rules.h"
#include "ui/settings/keyboard_library.h"
#include "ui/settings/keyboard_tab.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/settings/speed_sliders.h"
#include "ui/window/controls.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::DWORD;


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
    {-3040, win::WC_STATIC, "Transferts et espace disque", kLabel},
    {-3041, win::WC_STATIC, "Historique local chiffré", kLabel},
    {idSettingsTabGeneral, win::WC_BUTTON, "Général", kPush},
    {idSettingsTabClipboard, win::WC_BUTTON, "Presse-papiers", kPush},
    {idSettingsTabKeyboard, win::WC_BUTTON, "Clavier", kPush},
    {idSettingsTabApps, win::WC_BUTTON, "Applications", kPush},
};

// Texts, edits, check boxes, lists, buttons, headings: the creation groups of the page.
const ControlRow kPage[] = {
    {idSettingsTitle, win::WC_STATIC, "Réglages", kLabel},
    {idSettingsSubtitle, win::WC_STATIC,
     "Personnalise le partage, le presse-papiers et les claviers. Le partage reste actif.", kLabel},
    {-3023, win::WC_STATIC, "Passage en plein écran", kLabel},
    {-3024, win::WC_STATIC, "Maintenir cette touche en allant vers le bord", kLabel},
    {-3003, win::WC_STATIC, "Vitesse souris", kLabel},
    {-3050, win::WC_STATIC, "Vers l’autre écran · ×0,5 — normal ×1 — ×2", kLabel},
    {-3020, win::WC_STATIC, "Vitesse roulette", kLabel},
    {-3051, win::WC_STATIC, "Sur ce PC · ×0,25 — normal ×1 — ×5", kLabel},
    {-3025, win::WC_STATIC, "Confirmation avant envoi de fichiers / images", kLabel},
    {idSettingsCacheText, win::WC_STATIC, "Fichiers reçus conservés dans Clipboard Transfers.", kLabel},
    {idSettingsMouseScale, win::WC_EDIT, "1.00", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idSettingsScroll, win::WC_EDIT, "1.00", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idSettingsLogin, win::WC_BUTTON, "Démarrer avec la session", kCheck},
    {idSettingsHotkeyOn, win::WC_BUTTON, "Démarrer / arrêter avec", kCheck},
    {idSettingsSystemSleep, win::WC_BUTTON, "Empêcher la mise en veille automatique de cet ordinateur", kCheck},
    {idSettingsDisplaySleep, win::WC_BUTTON, "Garder l’écran allumé", kCheck},
    {idSettingsClipboard, win::WC_BUTTON, "Activer le presse-papiers partagé", kCheck},
    {idSettingsRenamePrompt, win::WC_BUTTON, "Demander le nom avant de coller un fichier généré", kCheck},
    {idSettingsHistory, win::WC_BUTTON, "Conserver un historique chiffré", kCheck},
    {idSettingsConfirmSize, win::WC_COMBOBOX, "", kList},
    {idSettingsRate, win::WC_COMBOBOX, "", kList},
    {idSettingsQuota, win::WC_COMBOBOX, "", kList},
    {idSettingsHistoryDays, win::WC_COMBOBOX, "", kList},
    {idSettingsHotkey, win::WC_BUTTON, "F14", kPush},
    {idSettingsCrossingKey, win::WC_BUTTON, "Tab", kPush},
    {idSettingsGeneralApply, win::WC_BUTTON, "Appliquer les vitesses", kPush},
    {idSettingsCache, win::WC_BUTTON, "Ouvrir les fichiers reçus", kPush},
    {idSettingsCacheInfo, win::WC_BUTTON, "Actualiser l’espace", kPush},
    {idSettingsHistoryKey, win::WC_BUTTON, "Ctrl + Maj + V", kPush},
    {idSettingsHistoryShow, win::WC_BUTTON, "Voir l’historique", kPush},
    {idSettingsHistoryClear, win::WC_BUTTON, "Effacer l’historique", kPush},
    {-3030, win::WC_STATIC, "Général", kLabel},
    {-3031, win::WC_STATIC, "Presse-papiers", kLabel},
    {idSettingsKeyboardUsed, win::WC_STATIC, "Clavier utilisé : ce PC", kLabel},
    {idSettingsSelectedKey, win::WC_STATIC, "Sélectionne une touche sur un clavier.", kLabel},
    {-3007, win::WC_STATIC, "Test sur cet ordinateur — clique ici puis utilise le clavier principal.", kLabel},
    {idSettingsKeyboardSteps, win::WC_STATIC,
     "Ces attributions changent les touches reçues depuis un autre ordinateur. Elles ne remappent pas le clavier "
     "utilisé localement.",
     kLabel},
    {idSettingsTargetText, win::WC_EDIT, "", win::ES_AUTOHSCROLL | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idSettingsLayer, win::WC_COMBOBOX, "", kList},
    {idSettingsTarget, win::WC_COMBOBOX, "", kList},
    {idSettingsOwnKeyboard, win::WC_BUTTON, "Utiliser ce clavier", kPush},
    {idSettingsCapture, win::WC_BUTTON, "Appuyer sur une touche", kPush},
    {idSettingsNext, win::WC_BUTTON, "Autres →", kPush},
    {idSettingsCharacter, win::WC_BUTTON, "Attribuer le caractère", kPush},
    {idSettingsPasteCharacter, win::WC_BUTTON, "Coller un caractère", kPush},
    {idSettingsApplyMap, win::WC_BUTTON, "Échanger", kPush},
    {idSettingsCaptureTarget, win::WC_BUTTON, "Appuyer sur une autre touche ici", kPush},
    {idSettingsUndo, win::WC_BUTTON, "Annuler les changements", kPush},
    {idSettingsResetMap, win::WC_BUTTON, "Rétablir le clavier", kPush},
    {idSettingsSave, win::WC_BUTTON, "Valider les claviers", kPush},
    {idSettingsKeyboardHeading, win::WC_STATIC, "Correspondances entre ordinateurs", kLabel},
    // The local correction section, shown while it is open.
    {idSettingsKeyboardDisclosure, win::WC_BUTTON, "▶  Correction locale Windows · avancé", kPush},
    {-3032, win::WC_STATIC, "Clavier de ce PC — correction locale Windows", kLabel},
    {-3033, win::WC_STATIC,
     "Le dessin décrit la disposition Windows. Teste les touches réelles si ² et < sont inversées, même avec "
     "Dariro fermé.",
     kLabel},
    {idSettingsNativeSquare, win::WC_BUTTON, "1. Tester la touche ²", kPush},
    {idSettingsNativeLess, win::WC_BUTTON, "2. Tester la touche <", kPush},
    {idSettingsNativeApply, win::WC_BUTTON, "Corriger sur ce PC…", kPush},
    {idSettingsNativeUndo, win::WC_BUTTON, "Annuler la correction…", kPush},
    {idSettingsNativeStatus, win::WC_STATIC,
     "Teste les deux touches. La correction demande l’autorisation Windows et un redémarrage du PC.", kLabel},
};

constexpr const char* kLayers[] = {"Caractères : Normal", "Caractères : Maj (Shift)", "Caractères : AltGr / Option",
                                   "Caractères : Maj + AltGr / Option"};

const ControlRow kTestField[] = {
    {idSettingsTest, win::WC_EDIT, "Tape ici pour vérifier le résultat reçu sur cet ordinateur.",
     win::ES_MULTILINE | win::ES_AUTOVSCROLL | win::ES_WANTRETURN | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
};

void fillLayers(App& app, SettingsWindow& s) {
  const win::HWND list = settingsControlHandle(s, idSettingsLayer);
  if (list == win::kNoWindow) return;
  for (const char* layer : kLayers) {
    const std::u16string item = utf16::fromUtf8(layer);
    app.desktop.sendMessage(list, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item.c_str()));
  }
  app.desktop.sendMessage(list, win::CB_SETCURSEL, 0, 0);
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

win::HWND settingsControlHandle(const SettingsWindow& s, int id) {
  auto found = s.controls.find(id);
  return found == s.controls.end() ? win::kNoWindow : found->second;
}

void setSettingsControlText(App& app, const SettingsWindow& s, int id, std::string_view text) {
  if (const win::HWND hwnd = settingsControlHandle(s, id); hwnd != win::kNoWindow)
    (void)app.desktop.setWindowText(hwnd, utf16::fromUtf8(text));
}

void enableSettingsControl(App& app, const SettingsWindow& s, int id, bool enabled) {
  if (const win::HWND hwnd = settingsControlHandle(s, id); hwnd != win::kNoWindow) (void)app.desktop.enableWindow(hwnd, enabled);
}

win::LRESULT sendToSettingsControl(App& app, const SettingsWindow& s, int id, win::UINT msg, win::WPARAM wParam,
                                   win::LPARAM lParam) {
  const win::HWND hwnd = settingsControlHandle(s, id);
  return hwnd == win::kNoWindow ? -1 : app.desktop.sendMessage(hwnd, msg, wParam, lParam);
}

void addSettingsRows(App& app, SettingsWindow& s, std::span<const ControlRow> rows) {
  for (const ControlRow& c : rows) {
    const win::HGDIOBJ font = settingsFontFor(s, c.id);
    const DWORD visible = settingsControlGroup(c.id) ? 0 : win::WS_VISIBLE;
    addControl(app.desktop, s.hwnd, s.controls, c.id, c.className, c.text, win::WS_CHILD | visible | c.style,
               c.exStyle, font, false);
  }
}

void createSettingsControls(App& app, SettingsWindow& s) {
  s.updating = true;
  createSettingsFonts(app, s);
  createSpeedSliders(app, s);
  createKeyboardLibraryControls(app, s);
  addSettingsRows(app, s, kTabBar);
  createAppRulesControls(app, s);
  addSettingsRows(app, s, kPage);
  fillChoices(app, s);
  fillLayers(app, s);
  if (const win::HWND repair = settingsControlHandle(s, idSettingsNativeApply); repair != win::kNoWindow)
    (void)app.desktop.enableWindow(repair, false);
  addSettingsRows(app, s, kTestField);
  addControl(app.desktop, s.hwnd, s.controls, idSettingsMapping, win::WC_STATIC, kMsgKeyboardHint,
             win::WS_CHILD | win::WS_VISIBLE | kLabel, 0, s.font, false);
  // The keyboard tab opens on what to do; the texts it was made with said what the page is for.
  setSettingsControlText(app, s, idSettingsKeyboardHeading, "Modifier les touches reçues sur un ordinateur");
  setSettingsControlText(app, s, idSettingsKeyboardSteps,
          "1. Choisis une touche. 2. Attribue un caractère ou échange deux touches. 3. Valide puis teste ci-dessous.");
  syncSpeedSliders(app, s);
  s.updating = false;
}

}  // namespace vrel::ui
