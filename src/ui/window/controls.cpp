#include "ui/window/controls.h"

#include "base/utf16.h"
#include "ui/devices/device_list.h"
#include "ui/devices/device_profiles.h"
#include "ui/diagnostics/diagnostic_page.h"
#include "ui/events/ui_state.h"
#include "ui/guide/first_run_guide.h"
#include "ui/layout/main_layout.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "ui/window/window_classes.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::DWORD;

constexpr win::LPARAM kConsoleLimit = 500'000;

constexpr DWORD kLabel = win::SS_LEFT;
constexpr DWORD kPush = win::BS_PUSHBUTTON;

const ControlRow kBeforeLists[] = {
    {idHeaderMark, win::WC_STATIC, "", win::SS_OWNERDRAW},
    // The status line overlaps the title's box; lying above it, it shows beside the title's text.
    {idHeaderTitle, win::WC_STATIC, "VREL DARIRO", kLabel | win::WS_CLIPSIBLINGS},
    {idHeaderSubtitle, win::WC_STATIC, "OSTRIVANE  •  Mac ↔ Windows ↔ Linux", kLabel},
    {idStatusLine, win::WC_STATIC, "Démarrage…", kLabel},
    {idNavDevices, win::WC_BUTTON, "Appareils", kPush},
    {idNavInput, win::WC_BUTTON, "Réglages", kPush},
    {idNavDiag, win::WC_BUTTON, "Diagnostic", kPush},
    {idNavUpdates, win::WC_BUTTON, "Rechercher une mise à jour", kPush},
    {idDevicesHeading, win::WC_STATIC, "Votre espace de travail", kLabel},
    {idDiagHeading, win::WC_STATIC, "DIAGNOSTIC", kLabel},
    {-3, win::WC_STATIC, "PC local", kLabel},
    {-6, win::WC_STATIC, "Aucun appareil sélectionné", kLabel},
    {-8, win::WC_STATIC, "Ordinateurs appairés", kLabel},
    {idDevicesStatus, win::WC_STATIC, "Recherche automatique sur le réseau local…", kLabel},
    {idPeerList, win::WC_LISTBOX, "",
     win::WS_BORDER | win::WS_VSCROLL | win::LBS_NOTIFY | win::LBS_OWNERDRAWFIXED | win::LBS_HASSTRINGS |
         win::LBS_NOINTEGRALHEIGHT,
     win::WS_EX_CLIENTEDGE},
};

const ControlRow kAfterLists[] = {
    {-9, win::WC_STATIC, "Sens du contrôle", kLabel},
    {idDirection, win::WC_COMBOBOX, "", win::CBS_DROPDOWNLIST},
    {-10, win::WC_STATIC, "Disposition des écrans", kLabel},
    {idEdge, win::WC_COMBOBOX, "", win::CBS_DROPDOWNLIST},
    {idDeviceOptions, win::WC_BUTTON, "▸ Options et profils", kPush},
    {idLayoutAdd, win::WC_BUTTON, "Ajouter l’ordinateur", kPush},
    {idLayoutRemove, win::WC_BUTTON, "Retirer l’ordinateur", kPush},
    {idScreenLayout, kScreenLayoutClass, "", 0, win::WS_EX_CLIENTEDGE},
    {idAllowRemote, win::WC_BUTTON, "Autoriser les sessions lancées depuis l’autre ordinateur",
     win::BS_AUTOCHECKBOX | win::BS_MULTILINE},
    {idPair, win::WC_BUTTON, "Appairer", kPush},
    {idAutoShare, win::WC_BUTTON, "Partager automatiquement au lancement", win::BS_AUTOCHECKBOX},
    {idAutoShareHelp, win::WC_STATIC, "Après un premier démarrage du partage. Pour ouvrir Vrel avec la session : Réglages.",
     kLabel},
    {idStart, win::WC_BUTTON, "Démarrer le partage", win::BS_DEFPUSHBUTTON},
    {idStop, win::WC_BUTTON, "Arrêter le partage", kPush},
    {idRelease, win::WC_BUTTON, "Libérer les entrées", kPush},
    {idRefresh, win::WC_BUTTON, "Actualiser", kPush},
    {idFiles, win::WC_BUTTON, "Envoyer des fichiers…", kPush},
};

const ControlRow kAfterFiles[] = {
    {idConsoleLabel, win::WC_STATIC, "Console de diagnostic", kLabel},
    {idClearLogs, win::WC_BUTTON, "Effacer", kPush},
    {idExportLogs, win::WC_BUTTON, "Exporter…", kPush},
    {idQuit, win::WC_BUTTON, "Quitter complètement", kPush},
    {idConsole, win::WC_EDIT, "",
     win::WS_BORDER | win::WS_VSCROLL | win::ES_MULTILINE | win::ES_AUTOVSCROLL | win::ES_READONLY,
     win::WS_EX_CLIENTEDGE},
};

bool takesTab(std::u16string_view className) {
  return className == win::WC_BUTTON || className == win::WC_LISTBOX || className == win::WC_COMBOBOX || className == win::WC_EDIT;
}

// The rows' styles leave out WS_CHILD, WS_VISIBLE and WS_TABSTOP, which are added here.
void addAll(App& app, std::span<const ControlRow> rows) {
  for (const ControlRow& c : rows) {
    DWORD style = win::WS_CHILD | c.style;
    if (c.id != idEdge) style |= win::WS_VISIBLE;  // the edge list only holds the chosen edge
    if (takesTab(c.className)) style |= win::WS_TABSTOP;
    addControl(app.desktop, app.hwnd, app.controls, c.id, c.className, c.text, style, c.exStyle, app.font, true);
  }
}

}  // namespace

DWORD ownerDrawnStyle(std::u16string_view className, DWORD style) {
  const DWORD type = style & win::BS_TYPEMASK;
  if (className != win::WC_BUTTON || (type != win::BS_PUSHBUTTON && type != win::BS_DEFPUSHBUTTON)) return style;
  return (style & ~win::BS_TYPEMASK) | win::BS_OWNERDRAW;
}

win::HWND addControl(win::InterfaceDesktop& desktop, win::HWND parent, std::map<int, win::HWND>& controls, int id,
                     std::u16string_view className, std::string_view text, DWORD style, DWORD exStyle,
                     win::HGDIOBJ font, bool redraw) {
  const win::HWND hwnd =
      desktop
          .createWindowEx(exStyle, className, utf16::fromUtf8(text), ownerDrawnStyle(className, style), 0, 0, 10, 10,
                          parent, desktop.getModuleHandle().value_or(win::HINSTANCE{}), static_cast<uint64_t>(id))
          .value_or(win::kNoWindow);
  controls[id] = hwnd;
  if (hwnd != win::kNoWindow && font != win::HGDIOBJ{}) {
    desktop.sendMessage(hwnd, win::WM_SETFONT, static_cast<win::WPARAM>(font), redraw ? 1 : 0);
  }
  return hwnd;
}

void setControlVisible(App& app, int id, bool visible) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) {
    (void)app.desktop.showWindow(hwnd, visible ? win::SW_SHOW : win::SW_HIDE);
  }
}

void comboAdd(App& app, int id, std::string_view text) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) comboAddTo(app.desktop, hwnd, text);
}

void comboAddTo(win::InterfaceDesktop& desktop, win::HWND combo, std::string_view text) {
  const std::u16string item = utf16::fromUtf8(text);
  desktop.sendMessage(combo, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(item.c_str()));
}

void comboSetItem(App& app, int id, int index, std::string_view text) {
  const win::HWND hwnd = app.control(id);
  if (hwnd == win::kNoWindow) return;
  const win::LRESULT kept = app.desktop.sendMessage(hwnd, win::CB_GETCURSEL, 0, 0);
  app.desktop.sendMessage(hwnd, win::CB_DELETESTRING, static_cast<win::WPARAM>(index), 0);
  const std::u16string item = utf16::fromUtf8(text);
  app.desktop.sendMessage(hwnd, win::CB_INSERTSTRING, static_cast<win::WPARAM>(index),
                          reinterpret_cast<win::LPARAM>(item.c_str()));
  app.desktop.sendMessage(hwnd, win::CB_SETCURSEL, static_cast<win::WPARAM>(kept), 0);
}

void createControls(App& app) {
  app.font = app.desktop.gdi().getStockObject(win::DEFAULT_GUI_FONT);
  addAll(app, kBeforeLists);
  installDeviceMembership(app, app.control(idPeerList));
  addDeviceProfileControls(app);
  createGuideControls(app);
  addAll(app, kAfterLists);
  createDiagnosticControls(app);
  addAll(app, kAfterFiles);
  comboAdd(app, idDirection, "Ce PC contrôle l’autre ordinateur");
  comboAdd(app, idDirection, "L’autre ordinateur contrôle ce PC");
  for (const char* edge : {"À droite", "À gauche", "En haut", "En bas"}) comboAdd(app, idEdge, edge);

  auto send = [&app](int id, win::UINT msg, win::WPARAM wParam) {
    if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) app.desktop.sendMessage(hwnd, msg, wParam, 0);
  };
  send(idDirection, win::CB_SETCURSEL, 0);
  send(idEdge, win::CB_SETCURSEL, 0);
  send(idAllowRemote, win::BM_SETCHECK, win::BST_CHECKED);
  send(idConsole, win::EM_SETLIMITTEXT, kConsoleLimit);

  if (win::HWND status = app.control(idStatusLine); status != win::kNoWindow) {
    (void)app.desktop.setWindowPos(status, win::HWND_TOP, 0, 0, 0, 0,
                                   win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
  }

  updateMainFont(app);
  const win::RECT client = app.desktop.getClientRect(app.hwnd).value_or(win::RECT{});
  app.windowWidth = client.right;
  app.windowHeight = client.bottom;
  setActivePage(app, kPageDevices);
  updateSelectionUI(app);
}

}  // namespace vrel::ui
