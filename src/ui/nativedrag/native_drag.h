// The native drag: a drag of files that crosses the shared screen edge the Windows way. Source
// side: thin strips along the edges behind which a peer lies take the file explorer's drags as
// OLE drop targets, offer the files to the node, and let it hand the pointer over while the
// person still holds the button. Target side: when such a drag arrives from the other
// computer, a small window under the pointer starts a real OLE drag of the received files on
// the person's press, so that they can be dropped into any program here. The strips and the
// target window are practically invisible (alpha 1) but under the pointer for OLE.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "ui/nativedrag/drag_regions.h"
#include "win/ole_objects.h"
#include "win/types.h"

namespace vrel::ui {

struct App;

inline constexpr win::UINT wmNativeDragStart = 0x8033;    // WM_APP + 0x33: start the received drag
inline constexpr win::UINT wmNativeDragRefresh = 0x8034;  // WM_APP + 0x34: rebuild the strips
inline constexpr char16_t kNativeDragClass[] = u"VrelNativeDrag";
inline constexpr char16_t kNativeDragTitle[] = u"Vrel — glissement natif";
// WS_EX_TOPMOST, WS_EX_TOOLWINDOW, WS_EX_LAYERED and WS_EX_NOACTIVATE.
inline constexpr win::DWORD kNativeDragExStyle = 0x08080088;
inline constexpr int kDragTargetSize = 32;
inline constexpr char kMsgOleUnavailable[] = "Glisser-déposer OLE indisponible";

struct NativeDragEdge {
  NativeDragRegion region;
  win::HWND window{};
  win::IDropTarget* target = nullptr;
};

struct NativeDragWindows {
  explicit NativeDragWindows(App& app) : app(app) {}

  // Every node event, and the interface's own "node_stopped", before their own handling.
  void handle(const json::Value& event);
  // The desktop became quiet, or no longer is.
  void refreshPresentation(bool quiet);
  // From a strip's drop target: a file drag entered it; false when refused.
  bool offer(const std::vector<std::string>& files, const NativeDragEdge& strip);
  // Withdraws the outstanding offer.
  void cancelSource();
  void refreshEdge();
  void startTarget();
  void cancelTarget();
  void reset();
  // At shutdown: the strips and the target window go, without a word to the node.
  void close();

  App& app;
  std::vector<NativeDragRegion> regions;
  std::vector<NativeDragEdge> edges;
  bool available = false;  // OLE is initialised and the window class registered
  bool enabled = false;    // the node's last "drag_edge" allows native drags
  win::HWND edgeWindow{};    // the strip of the outstanding offer, else the strip made last
  win::HWND targetWindow{};  // the target window of a received drag
  win::IDropSource* dropSource = nullptr;  // the drop source of the drag that runs
  std::string sourceToken;  // the outstanding offer's id
  std::string targetToken;  // the received drag being placed
  std::vector<std::string> paths;  // the received files
  bool inside = false;    // the pointer of the offered drag is over a strip
  bool accepted = false;  // the hand-over was requested from the node
  bool started = false;   // the drag of the received files has started

 private:
  // The outstanding offer is gone, without a word to the node.
  void forgetSource();
  void destroyStrips();
  win::HWND window(const win::RECT& r);
  void sourceReady(const std::string& id);
  void cancelled(const std::string& id);
  void prepareTarget(const json::Value& event);
  void abortTarget(const std::string& id);
  bool sendDrag(std::string_view command, const std::string& id);
};

// Start-up, once the main window exists: OLE, the window class, and the dariro in `app`.
void initNativeDrag(App& app);

win::LRESULT nativeDragWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
