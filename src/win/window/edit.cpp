// Edit controls, single-line and multi-line.
#include <algorithm>

#include "win/desktop.h"
#include "win/window/control_support.h"

namespace vrel::win::controls {

namespace {

// The initial text limit of an edit control.
constexpr size_t kDefaultLimit = 30000;

struct EditData : ControlData {
  std::u16string text;
  size_t selStart = 0;
  size_t selEnd = 0;
  size_t limit = kDefaultLimit;
  std::u16string cue;
  bool cueWhileFocused = false;  // EM_SETCUEBANNER's wParam
  bool loaded = false;  // the creation text taken
};

bool multiline(Desktop& d, HWND hwnd) { return styleOf(d, hwnd) & ES_MULTILINE; }
bool readOnly(Desktop& d, HWND hwnd) { return styleOf(d, hwnd) & ES_READONLY; }

// Replaces the selection with what fits under the limit; true when the text changed.
bool replaceSelection(Desktop& d, HWND hwnd, EditData& e, std::u16string_view with) {
  size_t from = std::min(e.selStart, e.selEnd);
  size_t to = std::max(e.selStart, e.selEnd);
  size_t room = e.limit - std::min(e.limit, e.text.size() - (to - from));
  std::u16string_view taken = with.substr(0, std::min(with.size(), room));
  if (taken.size() < with.size()) notifyParent(d, hwnd, EN_MAXTEXT);
  if (taken.empty() && from == to) return false;
  e.text.replace(from, to - from, taken);
  e.selStart = e.selEnd = from + taken.size();
  (void)d.invalidateRect(hwnd, nullptr, true);
  return true;
}

void changed(Desktop& d, HWND hwnd) { notifyParent(d, hwnd, EN_CHANGE); }

// The clipboard's text, as a paste takes it.
std::u16string clipboardText(Desktop& d, HWND hwnd) {
  std::u16string text;
  if (!d.openClipboard(hwnd)) return text;
  if (auto block = d.getClipboardData(CF_UNICODETEXT)) {
    auto size = d.globalSize(*block);
    if (auto bytes = d.globalLock(*block); bytes && size) {
      const auto* units = reinterpret_cast<const char16_t*>(*bytes);
      size_t n = *size / sizeof(char16_t);
      text.assign(units, std::find(units, units + n, u'\0'));
      (void)d.globalUnlock(*block);
    }
  }
  (void)d.closeClipboard();
  return text;
}

}  // namespace

std::u16string editCueShown(Desktop& d, HWND edit) {
  auto e = WindowAccess::control<EditData>(d, edit);
  if (!e->text.empty() || multiline(d, edit)) return {};
  if (d.getFocus() == edit && !e->cueWhileFocused) return {};
  return e->cue;
}

LRESULT editProc(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto e = WindowAccess::control<EditData>(d, hwnd);
  if (!e->loaded) {
    e->loaded = true;
    e->text = WindowAccess::facts(d, hwnd).title;
  }
  switch (msg) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      e->text = text == nullptr ? u"" : std::u16string(text);
      e->selStart = e->selEnd = 0;
      (void)d.invalidateRect(hwnd, nullptr, true);
      // A single-line edit tells its parent; a multi-line one does not, as on Windows.
      if (!multiline(d, hwnd)) changed(d, hwnd);
      return 1;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e->text.size());
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      size_t n = std::min<size_t>(e->text.size(), wParam - 1);
      std::copy_n(e->text.begin(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case EM_SETSEL: {
      auto start = static_cast<int64_t>(static_cast<int32_t>(wParam));
      auto end = static_cast<int64_t>(static_cast<int32_t>(lParam));
      const auto size = static_cast<int64_t>(e->text.size());
      if (start < 0) {
        e->selStart = e->selEnd = std::min(e->selEnd, e->text.size());  // no selection
        return 0;
      }
      if (end < 0 || end > size) end = size;
      e->selStart = static_cast<size_t>(std::min(start, size));
      e->selEnd = static_cast<size_t>(end);
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case EM_GETSEL: {
      auto from = static_cast<DWORD>(std::min(e->selStart, e->selEnd));
      auto to = static_cast<DWORD>(std::max(e->selStart, e->selEnd));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = to;
      return MAKELPARAM(static_cast<uint16_t>(from), static_cast<uint16_t>(to));
    }
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (replaceSelection(d, hwnd, *e, text == nullptr ? u"" : text)) changed(d, hwnd);
      return 0;
    }
    case EM_LIMITTEXT:
      e->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e->limit);
    case EM_GETLINECOUNT:
      if (!multiline(d, hwnd)) return 1;
      return 1 + std::count(e->text.begin(), e->text.end(), u'\n');
    case EM_GETRECT:
      *reinterpret_cast<RECT*>(lParam) = d.getClientRect(hwnd).value_or(RECT{});
      return 0;
    case EM_SETREADONLY: {
      DWORD style = styleOf(d, hwnd);
      (void)d.setWindowLongPtr(hwnd, GWL_STYLE, wParam != 0 ? style | ES_READONLY : style & ~ES_READONLY);
      return 1;
    }
    case EM_SETCUEBANNER:
      e->cue = lParam == 0 ? u"" : reinterpret_cast<const char16_t*>(lParam);
      e->cueWhileFocused = wParam != 0;
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 1;
    case EM_GETCUEBANNER: {
      auto* out = reinterpret_cast<char16_t*>(wParam);
      size_t n = std::min<size_t>(e->cue.size(), lParam > 0 ? static_cast<size_t>(lParam) - 1 : 0);
      if (lParam > 0) {
        std::copy_n(e->cue.begin(), n, out);
        out[n] = 0;
      }
      return 1;
    }
    case WM_PASTE: {
      if (readOnly(d, hwnd)) return 0;
      std::u16string text = clipboardText(d, hwnd);
      if (!multiline(d, hwnd)) text = text.substr(0, text.find_first_of(u"\r\n"));
      if (replaceSelection(d, hwnd, *e, text)) changed(d, hwnd);
      return 0;
    }
    case WM_CHAR: {
      if (readOnly(d, hwnd)) return 0;
      auto c = static_cast<char16_t>(wParam);
      if (c == 0x16) return d.sendMessage(hwnd, WM_PASTE, 0, 0);  // Ctrl+V
      bool edited = false;
      if (c == u'\b') {
        if (e->selStart == e->selEnd && e->selStart > 0) e->selStart -= 1;
        edited = replaceSelection(d, hwnd, *e, u"");
      } else if (c == u'\r') {
        if (multiline(d, hwnd)) edited = replaceSelection(d, hwnd, *e, u"\r\n");
      } else if (c >= 0x20) {
        edited = replaceSelection(d, hwnd, *e, std::u16string_view(&c, 1));
      }
      if (edited) changed(d, hwnd);
      return 0;
    }
    case WM_KEYDOWN: {
      const size_t caret = std::max(e->selStart, e->selEnd);
      switch (wParam) {
        case VK_DELETE:
          if (readOnly(d, hwnd)) return 0;
          if (e->selStart == e->selEnd && caret < e->text.size()) e->selEnd = caret + 1;
          if (replaceSelection(d, hwnd, *e, u"")) changed(d, hwnd);
          return 0;
        case VK_LEFT: e->selStart = e->selEnd = caret > 0 ? caret - 1 : 0; return 0;
        case VK_RIGHT: e->selStart = e->selEnd = std::min(caret + 1, e->text.size()); return 0;
        case VK_HOME: e->selStart = e->selEnd = 0; return 0;
        case VK_END: e->selStart = e->selEnd = e->text.size(); return 0;
        default: return 0;
      }
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      d.setFocus(hwnd);
      return 0;
    case WM_GETDLGCODE:
      return 0x0001 | 0x0008 | 0x0080;  // arrows, selection, characters
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      (void)d.invalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_PAINT:
      // A read-only or disabled edit asks for the colours of a label, as on Windows.
      paintWithColours(d, hwnd, readOnly(d, hwnd) || !d.isWindowEnabled(hwnd) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
      return 0;
    default:
      return d.defWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace vrel::win::controls
