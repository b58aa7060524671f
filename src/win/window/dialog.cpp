// Modal dialogs from in-memory templates, the dialog class's default procedure, the dialog
// keys, and the modal loop they share with message boxes.
#include <algorithm>
#include <cstring>

#include "win/desktop.h"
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

// Reads a little-endian template, refusing reads past its end.
class TemplateReader {
 public:
  explicit TemplateReader(std::span<const std::byte> bytes) : bytes_(bytes) {}
  template <typename T>
  T get() {
    T value{};
    if (at_ + sizeof(T) > bytes_.size()) {
      failed_ = true;
      return value;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  // A text ending in a zero unit.
  std::u16string text() {
    std::u16string out;
    while (!failed_) {
      auto unit = get<char16_t>();
      if (unit == 0) break;
      out.push_back(unit);
    }
    return out;
  }
  // A name or an ordinal (0xFFFF and a number): the name, or the ordinal with an empty name.
  std::pair<std::u16string, uint16_t> nameOrOrdinal() {
    auto first = get<uint16_t>();
    if (first == 0) return {};
    if (first == 0xFFFF) return {u"", get<uint16_t>()};
    at_ -= sizeof(uint16_t);
    return {text(), 0};
  }
  void alignTo4() { at_ = (at_ + 3) & ~size_t{3}; }
  void skip(size_t n) {
    if (at_ + n > bytes_.size()) failed_ = true;
    at_ += n;
  }
  bool failed() const { return failed_; }

 private:
  std::span<const std::byte> bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

std::u16string_view predefinedClass(uint16_t atom) {
  switch (atom) {
    case 0x0080: return WC_BUTTON;
    case 0x0081: return WC_EDIT;
    case 0x0082: return WC_STATIC;
    case 0x0083: return WC_LISTBOX;
    case 0x0084: return WC_SCROLLBAR;
    case 0x0085: return WC_COMBOBOX;
    default: return {};
  }
}

struct ParsedItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::u16string className;
  std::u16string text;
};

struct ParsedDialog {
  DWORD style = 0;
  DWORD exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string title;
  std::vector<ParsedItem> items;
};

Result<ParsedDialog> parseTemplate(std::span<const std::byte> bytes) {
  TemplateReader r(bytes);
  ParsedDialog d;
  d.style = r.get<DWORD>();
  d.exStyle = r.get<DWORD>();
  // The extended template starts with version 1 and the signature 0xFFFF.
  if ((d.style & 0xFFFF) == 0x0001 && (d.style >> 16) == 0xFFFF) return systemError(ERROR_INVALID_PARAMETER);
  auto count = r.get<uint16_t>();
  d.x = r.get<int16_t>();
  d.y = r.get<int16_t>();
  d.cx = r.get<int16_t>();
  d.cy = r.get<int16_t>();
  auto menu = r.nameOrOrdinal();
  auto cls = r.nameOrOrdinal();
  if (!menu.first.empty() || menu.second != 0 || !cls.first.empty() || cls.second != 0) {
    return systemError(ERROR_INVALID_PARAMETER);  // menus and private dialog classes are not needed here
  }
  d.title = r.text();
  if (d.style & DS_SETFONT) {
    r.get<uint16_t>();
    r.text();
  }
  for (uint16_t i = 0; i < count && !r.failed(); ++i) {
    r.alignTo4();
    ParsedItem item;
    item.style = r.get<DWORD>();
    item.exStyle = r.get<DWORD>();
    item.x = r.get<int16_t>();
    item.y = r.get<int16_t>();
    item.cx = r.get<int16_t>();
    item.cy = r.get<int16_t>();
    item.id = r.get<uint16_t>();
    auto [name, atom] = r.nameOrOrdinal();
    item.className = atom != 0 ? std::u16string(predefinedClass(atom)) : name;
    auto [text, ordinal] = r.nameOrOrdinal();
    item.text = text;
    r.skip(r.get<uint16_t>());
    if (item.className.empty()) return systemError(ERROR_INVALID_PARAMETER);
    d.items.push_back(std::move(item));
  }
  if (r.failed()) return systemError(ERROR_INVALID_PARAMETER);
  return d;
}

int toPixels(int units, int base, int per) { return (units * base + per / 2) / per; }

}  // namespace

Result<intptr_t> Desktop::dialogBoxIndirectParam(HINSTANCE instance, std::span<const std::byte> dialogTemplate,
                                                 HWND owner, DLGPROC proc, LPARAM initParam) {
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("DialogBoxIndirectParamW")) return *err;
  }
  ParsedDialog parsed = TRY(parseTemplate(dialogTemplate));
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
