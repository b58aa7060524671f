#include "ui/filedrop/file_drop.h"

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/layout/main_layout.h"
#include "ui/layout/work_area.h"
#include "ui/style/painting.h"
#include "ui/window/controls.h"
#include "ui/window/main_window.h"
#include "win/constants.h"
#include "win/gdi/gdi.h"
#include "win/shell.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::UINT kCountQuery = 0xFFFFFFFF;
// The main window's text size, in 96-DPI units as the window's geometry.
constexpr int kFontHeight = 15;

void setFeedback(App& app, std::string_view text) {
  if (app.fileDrop) (void)app.desktop.setWindowText(app.fileDrop->feedback, utf16::fromUtf8(text));
}

bool registerFileDropClass(App& app) {
  if (app.fileDropClassRegistered) return true;
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [&app](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    return fileDropWindowProc(app, h, m, w, l);
  };
  wc.hInstance = app.desktop.getModuleHandle().value_or(win::HINSTANCE{});
  wc.hCursor = app.desktop.gdi().loadCursor(win::HINSTANCE{}, win::IDC_ARROW).value_or(win::HCURSOR{});
  if (app.brand != nullptr) {
    wc.hIcon = app.brand->brandIcon;
    wc.hIconSm = app.brand->brandSmallIcon;
    wc.hbrBackground = app.brand->brandBrush;
  }
  wc.lpszClassName = kFileDropClass;
  app.fileDropClassRegistered = app.desktop.registerClassEx(wc).has_value();
  return app.fileDropClassRegistered;
}

struct Row {
  int id;
  std::u16string_view className;
  const char* text;
  win::DWORD style;
  int x, y, width, height;  // in 96-DPI units
};
constexpr Row kRows[] = {
    {idFileDropChoice, win::WC_COMBOBOX, "", win::CBS_DROPDOWNLIST | win::WS_TABSTOP, 22, 22, 474, 250},
    {idFileDropZone, win::WC_STATIC, "↓\r\nDépose ici des fichiers ou dossiers\r\ndepuis l’Explorateur", win::SS_CENTER, 22,
     80, 474, 95},
    {idFileDropOpen, win::WC_BUTTON, "Ouvrir les réceptions", win::BS_PUSHBUTTON | win::WS_TABSTOP, 22, 190, 260, 34},
    {idFileDropFeedback, win::WC_STATIC, "Les fichiers seront copiés dans les réceptions Vrel de l’ordinateur choisi.",
     win::SS_LEFT, 22, 245, 474, 60},
};

// Letters and places the controls for `dpi`. The font of the DPI before is deleted once no
// control holds it; when no font can be made for the new DPI, the controls keep theirs.
void fitFileDropToDpi(App& app, FileDropWindow& window, win::UINT dpi) {
  const win::HGDIOBJ made = makeFont(app, dpiPixels(kFontHeight, dpi), win::FW_NORMAL);
  const win::HGDIOBJ font = made != win::HGDIOBJ{} ? made : window.font != win::HGDIOBJ{} ? window.font : app.font;
  auto s = [dpi](int n) { return dpiPixels(n, dpi); };
  for (const Row& row : kRows) {
    const win::HWND control = app.desktop.getDlgItem(window.hwnd, row.id);
    if (control == win::kNoWindow) continue;
    app.desktop.sendMessage(control, win::WM_SETFONT, static_cast<win::WPARAM>(font), 0);
    (void)app.desktop.moveWindow(control, s(row.x), s(row.y), s(row.width), s(row.height), true);
  }
  if (made == win::HGDIOBJ{}) return;
  if (window.font != win::HGDIOBJ{}) app.desktop.gdi().deleteObject(window.font);
  window.font = made;
}

void createFileDropControls(App& app, FileDropWindow& window, win::UINT dpi) {
  std::map<int, win::HWND> controls;
  for (const Row& row : kRows) {
    (void)addControl(app.desktop, window.hwnd, controls, row.id, row.className, row.text,
                     win::WS_CHILD | win::WS_VISIBLE | row.style, 0, win::HGDIOBJ{}, false);
  }
  window.choice = controls[idFileDropChoice];
  window.feedback = controls[idFileDropFeedback];
  fitFileDropToDpi(app, window, dpi);
}

}  // namespace

void openFileDrop(App& app) {
  if (app.fileDrop) {
    refreshFileDrop(app);
    (void)app.desktop.showWindow(app.fileDrop->hwnd, win::SW_RESTORE);
    (void)app.desktop.setForegroundWindow(app.fileDrop->hwnd);
    return;
  }
  if (!registerFileDropClass(app)) {
    app.log.appendLog(kLevelError, kMsgFileDropUnavailable);
    return;
  }
  // Sized for the DPI of the main window's screen, where it opens.
  const WorkArea area = mainWorkArea(app.desktop, app.hwnd);
  const win::RECT work = area.rect;
  auto s = [&area](int n) { return dpiPixels(n, area.dpi); };
  // Shown only once its controls are in place: each is made at a stand-in size and then moved,
  // and a move keeps a control's painted pixels, which a visible parent's first erase would
  // already have covered.
  auto created = app.desktop.createWindowEx(
      win::WS_EX_TOPMOST | win::WS_EX_TOOLWINDOW, kFileDropClass, u"Vrel Dariro — Envoyer des fichiers",
      win::WS_OVERLAPPEDWINDOW | win::WS_CLIPCHILDREN, work.right - s(560), work.top + s(100), s(540), s(370), app.hwnd,
      app.desktop.getModuleHandle().value_or(win::HINSTANCE{}));
  if (!created) return;
  app.fileDrop = std::make_unique<FileDropWindow>();
  app.fileDrop->hwnd = *created;
  createFileDropControls(app, *app.fileDrop, area.dpi);
  app.desktop.dragAcceptFiles(*created, true);
  refreshFileDrop(app);
  (void)app.desktop.showWindow(*created, win::SW_SHOW);
}

void refreshFileDrop(App& app) {
  if (!app.fileDrop) return;
  FileDropWindow& window = *app.fileDrop;
  const win::LRESULT current = app.desktop.sendMessage(window.choice, win::CB_GETCURSEL, 0, 0);
  std::string keep = app.selectedPeerID;
  if (current >= 0 && static_cast<size_t>(current) < window.peers.size() && !window.peers[current].ID.empty()) {
    keep = window.peers[current].ID;
  }
  app.desktop.sendMessage(window.choice, win::CB_RESETCONTENT, 0, 0);
  window.peers.clear();
  size_t kept = 0;
  for (const Peer& peer : app.peers) {
    if (!peer.Paired || !peer.Online) continue;
    if (peer.ID == keep) kept = window.peers.size();
    window.peers.push_back(peer);
    const std::u16string name = utf16::fromUtf8(peer.Name);
    app.desktop.sendMessage(window.choice, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(name.c_str()));
  }
  if (window.peers.empty()) {
    setFeedback(app, kFileDropNoComputer);
    return;
  }
  app.desktop.sendMessage(window.choice, win::CB_SETCURSEL, kept, 0);
}

void fileDropReceived(App& app) { setFeedback(app, kFileDropReceived); }

void receiveDrop(App& app, win::HDROP drop) {
  struct Release {
    App& app;
    win::HDROP drop;
    ~Release() { app.desktop.dragFinish(drop); }
  } release{app, drop};
  if (!app.fileDrop) return;
  const FileDropWindow& window = *app.fileDrop;
  const win::LRESULT selected = app.desktop.sendMessage(window.choice, win::CB_GETCURSEL, 0, 0);
  if (selected < 0 || static_cast<size_t>(selected) >= window.peers.size()) {
    setFeedback(app, kFileDropChooseFirst);
    return;
  }
  const win::UINT count = app.desktop.dragQueryFile(drop, kCountQuery, {}).value_or(0);
  if (count == 0 || count > kFileDropMaxItems) {
    setFeedback(app, kFileDropCount);
    return;
  }
  std::vector<json::Value> paths;
  for (win::UINT i = 0; i < count; ++i) {
    const win::UINT length = app.desktop.dragQueryFile(drop, i, {}).value_or(0);
    if (length == 0 || length > kFileDropMaxPath) {
      setFeedback(app, kFileDropBadPath);
      return;
    }
    std::u16string buffer(length + 1, u'\0');
    const win::UINT copied = app.desktop.dragQueryFile(drop, i, buffer).value_or(0);
    buffer.resize(std::min(copied, length));
    paths.push_back(json::Value::string(utf16::toUtf8(buffer)));
  }
  const uinode::Command command = {{"command", json::Value::string("files_send")},
                                   {"peer_id", json::Value::string(window.peers[selected].ID)},
                                   {"paths", json::Value::array(std::move(paths))}};
  // The node ends on a line past its limit, so such a drop is refused here, whole.
  auto line = uinode::commandLine(command);
  if (!line || line->size() > uinode::kMaxNodeLineBytes) {
    setFeedback(app, kFileDropTooLarge);
    return;
  }
  if (auto sent = sendChecked(app, command); !sent) {
    setFeedback(app, sent.error().is(uinode::ErrNodeBusy) ? kFileDropNodeBusy : kFileDropNodeDown);
    return;
  }
  setFeedback(app, fmt::format("Préparation de {} élément(s). La progression apparaît dans l’encadré de transfert.", count));
}

namespace {

win::LRESULT handleFileDropMessage(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  const bool current = app.fileDrop && app.fileDrop->hwnd == hwnd;
  switch (msg) {
    case win::WM_DESTROY:
      if (!current) break;
      // Its controls go with it and paint no more.
      if (app.fileDrop->font != win::HGDIOBJ{}) app.desktop.gdi().deleteObject(app.fileDrop->font);
      app.fileDrop.reset();
      return 0;
    case win::WM_CLOSE:
      if (!current) break;
      (void)app.desktop.destroyWindow(hwnd);
      return 0;
    case win::WM_DPICHANGED: {
      // Moved to a screen of another DPI, or that screen's DPI changed.
      if (!current) break;
      fitFileDropToDpi(app, *app.fileDrop, win::LOWORD(wParam));
      const auto& suggested = *reinterpret_cast<const win::RECT*>(lParam);
      (void)app.desktop.moveWindow(hwnd, suggested.left, suggested.top, suggested.right - suggested.left,
                                   suggested.bottom - suggested.top, true);
      // Its background too, where the controls stood at the old DPI.
      redrawMainWindow(app.desktop, hwnd, false);
      return 0;
    }
    case win::WM_COMMAND:
      if (!current) break;
      if (win::LOWORD(wParam) == idFileDropOpen) openDataSubfolder(app, kFilesReceivedFolder);
      return 0;
    case win::WM_CTLCOLOREDIT:
    case win::WM_CTLCOLORSTATIC:
      if (!current) break;
      return static_cast<win::LRESULT>(
          brandControlBrush(app, msg, win::HDC{wParam}, win::HWND{static_cast<uint64_t>(lParam)}));
    case win::WM_DRAWITEM:
      if (current && drawBrandButton(app, *reinterpret_cast<const win::DRAWITEMSTRUCT*>(lParam))) return 1;
      break;
    case win::WM_DROPFILES:
      if (current) {
        receiveDrop(app, win::HDROP{wParam});
      } else {
        app.desktop.dragFinish(win::HDROP{wParam});
      }
      return 0;
    default:
      break;
  }
  return app.desktop.defWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

win::LRESULT fileDropWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  return guardedWindowMessage(app, [&] { return handleFileDropMessage(app, hwnd, msg, wParam, lParam); });
}

}  // namespace vrel::ui
