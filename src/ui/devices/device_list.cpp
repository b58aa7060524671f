#include "ui/devices/device_list.h"

#include "ui/events/ui_state.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr uint64_t kMembershipSubclass = 1;
constexpr win::LPARAM kRepeatBit = win::LPARAM{1} << 30;

win::LRESULT deviceMembershipProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, uint64_t,
                                  uint64_t refData) {
  App& app = *reinterpret_cast<App*>(refData);
  win::InterfaceDesktop& desktop = app.desktop;
  if (hwnd != app.control(idPeerList)) return desktop.defSubclassProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case win::WM_KEYDOWN:
      if (wParam != win::VK_SPACE) break;
      if ((lParam & kRepeatBit) == 0) {
        toggleLayoutPeer(app, static_cast<int>(desktop.sendMessage(hwnd, win::LB_GETCURSEL, 0, 0)));
      }
      return 0;
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONDBLCLK: {
      const win::LRESULT hit = desktop.sendMessage(hwnd, win::LB_ITEMFROMPOINT, 0, lParam);
      if (win::HIWORD(static_cast<uint64_t>(hit)) != 0) return 0;  // below the rows
      const int row = win::LOWORD(static_cast<uint64_t>(hit));
      (void)desktop.setFocus(hwnd);
      desktop.sendMessage(hwnd, win::LB_SETCURSEL, static_cast<win::WPARAM>(row), 0);
      deviceSelectionChanged(app, idPeerList);
      toggleLayoutPeer(app, row);
      return 0;
    }
    case win::WM_NCDESTROY:
      desktop.removeWindowSubclass(hwnd, deviceMembershipProc, kMembershipSubclass);
      break;
    default:
      break;
  }
  return desktop.defSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

void deviceSelectionChanged(App& app, int id) {
  const win::HWND list = app.control(id);
  if (list == win::kNoWindow) return;
  const win::LRESULT index = app.desktop.sendMessage(list, win::LB_GETCURSEL, 0, 0);
  const std::vector<Peer> rows = deviceRows(app.peers, id, app.peerQuery);
  if (index < 0 || index >= static_cast<win::LRESULT>(rows.size())) return;
  app.selectedPeerID = rows[static_cast<size_t>(index)].ID;
  if (win::HWND other = app.control(id == idPeerList ? idNearbyList : idPeerList); other != win::kNoWindow) {
    app.desktop.sendMessage(other, win::LB_SETCURSEL, static_cast<win::WPARAM>(-1), 0);
  }
  updateSelectionUI(app);
}

void toggleLayoutPeer(App& app, int index) {
  if (app.groupRemote) return;
  const std::vector<Peer> rows = deviceRows(app.peers, idPeerList, app.peerQuery);
  if (index < 0 || index >= static_cast<int>(rows.size()) || !rows[static_cast<size_t>(index)].Paired) return;
  send(app, {{"command", json::Value::string("layout_toggle")},
             {"peer_id", json::Value::string(rows[static_cast<size_t>(index)].ID)}});
}

void installDeviceMembership(App& app, win::HWND list) {
  if (list == win::kNoWindow) return;
  app.desktop.setWindowSubclass(list, deviceMembershipProc, kMembershipSubclass, reinterpret_cast<uint64_t>(&app));
}

}  // namespace vrel::ui
