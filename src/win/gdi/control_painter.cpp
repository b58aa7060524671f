// The standard controls painted plainly: the brush and colours their parent's WM_CTLCOLOR*
// set, their font, their text, and the few marks that tell what they are.
#include "win/gdi/graphics.h"
#include "win/gdi/graphics_state.h"
#include "win/window/control_support.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

std::u16string lowered(std::u16string s) {
  for (auto& c : s) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  }
  return s;
}

std::u16string listText(Desktop& d, HWND hwnd, UINT lenMsg, UINT textMsg, WPARAM index) {
  const LRESULT length = d.sendMessage(hwnd, lenMsg, index, 0);
  if (length < 0) return u"";
  std::u16string text(size_t(length) + 1, u'\0');
  d.sendMessage(hwnd, textMsg, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(size_t(length));
  return text;
}

}  // namespace

void Graphics::paintControl(HWND control, HDC dc, HBRUSH brush) {
  Desktop& d = desktop_;
  const std::u16string cls = lowered(d.getClassName(control).value_or(u""));
  const DWORD style = DWORD(d.getWindowLongPtr(control, GWL_STYLE).value_or(0));
  const RECT client = d.getClientRect(control).value_or(RECT{});
  const bool field = cls == u"edit" || cls == u"listbox";
  const bool ownerColoured = brush != HBRUSH{};
  if (brush == HBRUSH{}) {
    // The default WM_CTLCOLOR* answer: the text's background is the control's face too.
    const int face = field ? COLOR_WINDOW : COLOR_BTNFACE;
    brush = getSysColorBrush(face);
    setBkColor(dc, getSysColor(face));
  }
  fillRect(dc, client, brush);
  if (HGDIOBJ font{uint64_t(d.sendMessage(control, WM_GETFONT, 0, 0))}; font != HGDIOBJ{}) selectObject(dc, font);
  if (!d.isWindowEnabled(control)) setTextColor(dc, getSysColor(COLOR_GRAYTEXT));
  const HBRUSH line = getSysColorBrush(COLOR_BTNSHADOW);
  const std::u16string text = d.getWindowText(control);
  RECT inner{client.left + 3, client.top, client.right - 3, client.bottom};
  if (cls == u"button") {
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      // The mark grows with the window's DPI, as the system's does for a DPI-aware window.
      const int size = std::max(13 * int(d.getDpiForWindow(control).value_or(kDefaultDpi)) / int(kDefaultDpi), 13);
      const int top = (client.bottom - size) / 2;
      const RECT box{client.left + 1, top, client.left + 1 + size, top + size};
      // A box on its owner's colours is drawn in them, the mark in the text colour, as themes
      // draw it: a light mark on a dark page, never black on dark.
      fillRect(dc, box, ownerColoured ? brush : getSysColorBrush(COLOR_WINDOW));
      frameRect(dc, box, line);
      if (d.sendMessage(control, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED)) {
        const int inset = size / 4;
        const RECT mark{box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
        if (auto ink = createSolidBrush(textColour(dc)); ink) {
          fillRect(dc, mark, *ink);
          deleteObject(*ink);
        }
      }
      RECT label{box.right + 4, client.top, client.right, client.bottom};
      drawText(dc, text, label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
      frameRect(dc, client, line);
      drawText(dc, text, inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  } else if (cls == u"static") {
    const UINT lines = (style & SS_CENTERIMAGE) ? DT_VCENTER | DT_SINGLELINE : DT_WORDBREAK;
    drawText(dc, text, inner, ((style & SS_CENTER) ? DT_CENTER : DT_LEFT) | lines);
  } else if (cls == u"edit") {
    if (style & WS_BORDER) frameRect(dc, client, line);
    if (const std::u16string cue = controls::editCueShown(d, control); !cue.empty()) {
      const COLORREF saved = setTextColor(dc, getSysColor(COLOR_GRAYTEXT));
      drawText(dc, cue, inner, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      setTextColor(dc, saved);
    }
    drawText(dc, text, inner, (style & ES_MULTILINE) ? DT_WORDBREAK | DT_NOPREFIX : DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (!(style & ES_MULTILINE) && (d.getFocus() == control || (style & ES_NOHIDESEL))) paintEditSelection(control, dc, text, inner);
  } else if (cls == u"listbox") {
    const LRESULT count = d.sendMessage(control, LB_GETCOUNT, 0, 0);
    const LRESULT selected = d.sendMessage(control, LB_GETCURSEL, 0, 0);
    const int height = std::max<int>(int(d.sendMessage(control, LB_GETITEMHEIGHT, 0, 0)), 1);
    const LRESULT top = d.sendMessage(control, LB_GETTOPINDEX, 0, 0);
    for (LRESULT i = std::max<LRESULT>(top, 0); i < count; ++i) {
      RECT row{inner.left, client.top + int(i - top) * height, inner.right, client.top + int(i - top + 1) * height};
      if (row.top >= client.bottom) break;
      // The selected row is in the system's highlight colours whatever the parent chose, as
      // Windows draws it.
      const bool chosen = i == selected;
      COLORREF text = 0, back = 0;
      if (chosen) {
        fillRect(dc, RECT{client.left, row.top, client.right, row.bottom}, getSysColorBrush(COLOR_HIGHLIGHT));
        text = setTextColor(dc, getSysColor(COLOR_HIGHLIGHTTEXT));
        back = setBkColor(dc, getSysColor(COLOR_HIGHLIGHT));
      }
      drawText(dc, listText(d, control, LB_GETTEXTLEN, LB_GETTEXT, WPARAM(i)), row,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      if (chosen) {
        setTextColor(dc, text);
        setBkColor(dc, back);
      }
    }
    if (style & WS_BORDER) frameRect(dc, client, line);
  } else if (cls == u"combobox") {
    frameRect(dc, client, line);
    const LRESULT selected = d.sendMessage(control, CB_GETCURSEL, 0, 0);
    RECT label{inner.left, inner.top, inner.right - 16, inner.bottom};
    if (selected >= 0) {
      drawText(dc, listText(d, control, CB_GETLBTEXTLEN, CB_GETLBTEXT, WPARAM(selected)), label,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    RECT arrow{client.right - 18, client.top, client.right - 2, client.bottom};
    drawText(dc, u"\u25BE", arrow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else if (cls == lowered(std::u16string(TRACKBAR_CLASS))) {
    const int64_t lo = d.sendMessage(control, TBM_GETRANGEMIN, 0, 0);
    const int64_t hi = std::max<int64_t>(d.sendMessage(control, TBM_GETRANGEMAX, 0, 0), lo + 1);
    const int64_t pos = std::clamp<int64_t>(d.sendMessage(control, TBM_GETPOS, 0, 0), lo, hi);
    const int mid = client.bottom / 2;
    fillRect(dc, RECT{client.left + 6, mid - 2, client.right - 6, mid + 2}, line);
    const int x = client.left + 6 + int((client.right - client.left - 12) * (pos - lo) / (hi - lo));
    fillRect(dc, RECT{x - 4, mid - 9, x + 5, mid + 10}, getSysColorBrush(COLOR_HIGHLIGHT));
  } else if (cls == u"scrollbar") {
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (d.getScrollInfo(control, SB_CTL, info)) {
      fillRect(dc, gdi::scrollThumb(client, client.bottom > client.right, info), line);
    }
  }
}

// A single-line edit's selection, as Windows shows it while the edit has the focus: the
// selected characters in the highlight colours over the plain text.
void Graphics::paintEditSelection(HWND control, HDC dc, std::u16string_view text, const RECT& inner) {
  DWORD from = 0, to = 0;
  desktop_.sendMessage(control, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  to = std::min<DWORD>(to, DWORD(text.size()));
  if (from >= to) return;
  const int before = getTextExtentPoint32(dc, text.substr(0, from)).value_or(SIZE{}).cx;
  const SIZE selected = getTextExtentPoint32(dc, text.substr(from, to - from)).value_or(SIZE{});
  const int top = inner.top + (inner.bottom - inner.top - selected.cy) / 2;
  RECT band{inner.left + before, top, std::min<int>(inner.left + before + selected.cx, inner.right), top + selected.cy};
  fillRect(dc, band, getSysColorBrush(COLOR_HIGHLIGHT));
  const COLORREF previous = setTextColor(dc, getSysColor(COLOR_HIGHLIGHTTEXT));
  const int previousMode = setBkMode(dc, TRANSPARENT);
  RECT at{band.left, inner.top, inner.right, inner.bottom};
  drawText(dc, text.substr(from, to - from), at, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  setBkMode(dc, previousMode);
  setTextColor(dc, previous);
}

void Graphics::paintCaption(HDC dc, const RECT& strip, std::u16string_view text, HGDIOBJ font) {
  fillRect(dc, strip, getSysColorBrush(COLOR_ACTIVECAPTION));
  const int saved = saveDC(dc);
  if (font != HGDIOBJ{}) selectObject(dc, font);
  setTextColor(dc, getSysColor(COLOR_CAPTIONTEXT));
  setBkMode(dc, TRANSPARENT);
  const int inset = (strip.bottom - strip.top) / 4;
  RECT line{strip.left + inset, strip.top, strip.right - inset, strip.bottom};
  drawText(dc, text, line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  restoreDC(dc, saved);
}

}  // namespace vrel::win
