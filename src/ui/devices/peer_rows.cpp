#include "ui/devices/peer_rows.h"

#include <algorithm>

#include "base/utf16.h"
#include "ui/screenlayout/group_editor.h"
#include "ui/style/brand.h"
#include "win/gdi/gdi.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr win::COLORREF kHighlightedRow = win::RGB(0x2C, 0x40, 0x52);
constexpr win::COLORREF kUnpairedText = win::RGB(0x88, 0xBF, 0xFF);
constexpr win::COLORREF kPairedOnlineText = win::RGB(0x86, 0xD9, 0x9B);
constexpr win::COLORREF kPairedOfflineText = win::RGB(0xA9, 0xB2, 0xC0);
constexpr int kTextIndent = 6;

}  // namespace

std::string peerRowLabel(const Peer& peer, bool inLayout) {
  std::string text = peerRowText(peer);
  if (peer.Paired) text = (inLayout ? "☑ " : "☐ ") + text;
  if (inLayout) text += kInLayoutSuffix;
  return text;
}

bool drawPeerRow(App& app, const win::DRAWITEMSTRUCT& item) {
  const int list = static_cast<int>(item.CtlID);
  if (item.CtlType != win::ODT_LISTBOX || (list != kPairedList && list != kNearbyList)) return false;
  auto& gdi = app.desktop.gdi();
  const win::HDC dc = item.hDC;
  if (app.brand != nullptr) gdi.fillRect(dc, item.rcItem, app.brand->brandBrush);
  const std::vector<Peer> rows = deviceRows(app.peers, list, app.peerQuery);
  if (item.itemID >= rows.size()) return true;
  const Peer& peer = rows[item.itemID];
  const bool inLayout = inGroupLayout(app.groupLayout, peer.ID);

  if (peer.Paired ? inLayout : (item.itemState & win::ODS_SELECTED) != 0) {
    if (auto fill = gdi.createSolidBrush(kHighlightedRow)) {
      gdi.fillRect(dc, item.rcItem, *fill);
      gdi.deleteObject(*fill);
    }
  }
  gdi.setBkMode(dc, win::TRANSPARENT);
  gdi.setTextColor(dc, !peer.Paired ? kUnpairedText : peer.Online ? kPairedOnlineText : kPairedOfflineText);
  const win::HGDIOBJ font{static_cast<uint64_t>(app.desktop.sendMessage(item.hwndItem, win::WM_GETFONT, 0, 0))};
  const win::HGDIOBJ oldFont = font != win::HGDIOBJ{} ? gdi.selectObject(dc, font) : win::HGDIOBJ{};

  win::RECT r = item.rcItem;
  r.left += kTextIndent;
  gdi.drawText(dc, utf16::fromUtf8(peerRowLabel(peer, inLayout)), r, win::DT_SINGLELINE | win::DT_VCENTER | win::DT_END_ELLIPSIS);

  if (oldFont != win::HGDIOBJ{}) gdi.selectObject(dc, oldFont);
  return true;
}

}  // namespace vrel::ui
