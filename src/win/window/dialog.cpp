// Modal dialogs from in-memory templates, the dialog class's default procedure, the dialog
// keys, and the modal loop they share with message boxes.
#include <algorithm>
#include <cstring>

#include "win/desktop.h"
#include "win/dialog_template.h"
#include "win/errors.h"
#include "win/window/control_support.h"
#include "win/window/dialog_support.h"

namespace vrel::win {

namespace {

// Dialog base units of the template's font: a 9-point face at 96 DPI is 7 by 16 pixels
// (DS_SETFONT); the system font is 8 by 16.
struct BaseUnits {
  int x = 8;
  int y = 16;
};

int toPixels(int units, int base, int per) { return (units * base + per / 2) / per; }

}  // namespace

Result<intptr_t> Desktop::dialogBoxIndirectParam(HINSTANCE instance, std::span<const std::byte> dialogTemplate,
                                                 HWND owner, DLGPROC proc, LPARAM initParam) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("DialogBoxIndirectParamW")) return *err;
  }
  ParsedDialog parsed = TRY(parseDialogTemplate(dialogTemplate));
  const BaseUnits base = (parsed.style & DS_SETFONT) ? BaseUnits{7, 16} : BaseUnits{};
  POINT origin = owner != kNoWindow ? clientToScreen(owner, POINT{}).value_or(POINT{}) : POINT{};
  auto data = std::make_shared<controls::DialogData>();
  data->proc = std::move(proc);
  const DWORD style = (parsed.style & ~WS_VISIBLE & ~WS_CHILD) | WS_POPUP;
  HWND dialog = TRY(createWindowEx(parsed.exStyle, WC_DIALOG, parsed.title, style,
                                   origin.x + toPixels(parsed.x, base.x, 4), origin.y + toPixels(parsed.y, base.y, 8),
                                   toPixels(parsed.cx, base.x, 4), toPixels(parsed.cy, base.y, 8), owner, instance, 0,
                                   &data));
  HWND firstTab = kNoWindow;
  for (const ParsedItem& item : parsed.items) {
    auto made = createWindowEx(item.exStyle, item.className, item.text, item.style | WS_CHILD, toPixels(item.x, base.x, 4),
                               toPixels(item.y, base.y, 8), toPixels(item.cx, base.x, 4), toPixels(item.cy, base.y, 8),
                               dialog, instance, item.id);
    if (!made) {
      destroyTree(dialog);
      return made.error();
    }
    if (firstTab == kNoWindow && (item.style & WS_TABSTOP)) firstTab = *made;
  }
  ShownBox shown;
  shown.window = dialog;
  shown.owner = owner;
  shown.kind = "dialog";
  shown.caption = parsed.title;
  shown.thread = getCurrentThreadId();
  return controls::runModal(*this, dialog, owner, data, [&] {
    if (callWindow(dialog, WM_INITDIALOG, static_cast<WPARAM>(firstTab), initParam) != 0 && firstTab != kNoWindow) {
      setFocus(firstTab);
    }
  }, shown);
}

Result<void> Desktop::endDialog(HWND dialog, intptr_t result) {
  auto facts = WindowAccess::facts(*this, dialog);
  auto data = std::dynamic_pointer_cast<controls::DialogData>(facts.control);
  if (!data) return systemError(ERROR_INVALID_WINDOW_HANDLE);
  data->ended = true;
  data->result = result;
  std::lock_guard lock(s_->mu);
  s_->postLocked(facts.thread, kNoWindow, WM_NULL, 0, 0);  // its loop looks again
  return ok();
}

bool Desktop::isDialogMessage(HWND dialog, const MSG& msg) {
  if (msg.hwnd != dialog && !isChild(dialog, msg.hwnd)) return false;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_TAB)) {
    HWND focus = getFocus();
    const DWORD focusStyle = static_cast<DWORD>(getWindowLongPtr(focus, GWL_STYLE).value_or(0));
    const bool wantsReturn = (focusStyle & ES_MULTILINE) && (focusStyle & ES_WANTRETURN) &&
                             getClassName(focus).value_or(u"") == WC_EDIT;
    if (msg.wParam == VK_TAB) {
      controls::moveDialogFocus(*this, dialog, (getKeyState(VK_SHIFT) & 0x8000) != 0);
      return true;
    }
    if (!(msg.wParam == VK_RETURN && wantsReturn)) {
      int id = IDCANCEL;
      if (msg.wParam == VK_RETURN) {
        LRESULT def = sendMessage(dialog, DM_GETDEFID, 0, 0);
        id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
      }
      HWND button = getDlgItem(dialog, id);
      if (msg.wParam == VK_ESCAPE && button == kNoWindow && controls::isMessageBox(*this, dialog)) return true;
      if (button == kNoWindow || isWindowEnabled(button)) {
        sendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), BN_CLICKED), static_cast<LPARAM>(button));
      }
      return true;
    }
  }
  translateMessage(msg);
  dispatchMessage(msg);
  return true;
}

void Desktop::modalLoop(HWND dialog, const std::function<bool()>& done) {
  {
    std::lock_guard lock(s_->mu);
    ++s_->current(*this).modalDepth;
  }
  while (!done()) {
    MSG m;
    auto got = getMessage(m, kNoWindow, 0, 0);
    if (!got) break;
    if (!*got) {
      postQuitMessage(static_cast<int>(m.wParam));  // the outer loop ends too
      break;
    }
    if (dialog != kNoWindow && isWindow(dialog) && isDialogMessage(dialog, m)) continue;
    translateMessage(m);
    dispatchMessage(m);
  }
  std::lock_guard lock(s_->mu);
  --s_->current(*this).modalDepth;
}

namespace controls {

LRESULT dialogProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    const auto& cs = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (cs.lpCreateParams != nullptr) {
      WindowAccess::setControl(d, hwnd, *static_cast<std::shared_ptr<DialogData>*>(cs.lpCreateParams));
    }
    return 0;
  }
  auto data = std::dynamic_pointer_cast<DialogData>(WindowAccess::facts(d, hwnd).control);
  if (data && data->proc) {
    if (intptr_t handled = data->proc(hwnd, msg, wParam, lParam); handled != 0) return handled;
  }
  switch (msg) {
    case WM_CLOSE: {
      HWND cancel = d.getDlgItem(hwnd, IDCANCEL);
      if (cancel != kNoWindow && d.isWindowEnabled(cancel)) {
        d.sendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(cancel));
      }
      return 0;
    }
    case DM_GETDEFID: {
      LRESULT found = 0;
      d.enumChildWindows(hwnd, [&](HWND child) {
        if (d.getClassName(child).value_or(u"") == WC_BUTTON && (styleOf(d, child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          found = MAKELPARAM(static_cast<uint16_t>(d.getDlgCtrlID(child)), static_cast<uint16_t>(DC_HASDEFID));
          return false;
        }
        return true;
      });
      return found;
    }
    case WM_INITDIALOG:
    case WM_COMMAND:
      return 0;
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

void moveDialogFocus(Desktop& d, HWND dialog, bool backwards) {
  std::vector<HWND> stops;
  d.enumChildWindows(dialog, [&](HWND child) {
    DWORD style = styleOf(d, child);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(child);
    return true;
  });
  if (stops.empty()) return;
  auto at = std::find(stops.begin(), stops.end(), d.getFocus());
  size_t i = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
  size_t next = at == stops.end() ? 0 : (backwards ? (i + stops.size() - 1) : (i + 1)) % stops.size();
  d.setFocus(stops[next]);
  if (d.getClassName(stops[next]).value_or(u"") == WC_EDIT) d.sendMessage(stops[next], EM_SETSEL, 0, -1);
}

Result<intptr_t> runModal(Desktop& d, HWND dialog, HWND owner, const std::shared_ptr<DialogData>& data,
                          const std::function<void()>& init, ShownBox shown) {
  const bool ownerWasEnabled = owner != kNoWindow && d.isWindowEnabled(owner);
  if (ownerWasEnabled) d.enableWindow(owner, false);
  init();
  size_t record = recordBox(d, shown);
  if (!data->ended && d.isWindow(dialog)) {
    d.showWindow(dialog, SW_SHOW);
    (void)d.setForegroundWindow(dialog);
  }
  WindowAccess::modalLoop(d, dialog, [&] { return data->ended || !d.isWindow(dialog); });
  if (ownerWasEnabled) d.enableWindow(owner, true);
  if (d.isWindow(dialog)) (void)d.destroyWindow(dialog);
  if (owner != kNoWindow && d.isWindow(owner)) (void)d.setForegroundWindow(d.getAncestor(owner, GA_ROOT));
  endBox(d, record, data->result);
  return data->result;
}

}  // namespace controls
}  // namespace vrel::win
