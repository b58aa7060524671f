#include "ui/guide/first_run_guide.h"

#include <algorithm>

#include "base/utf16.h"
#include "ui/devices/peers.h"
#include "ui/events/ui_state.h"
#include "ui/layout/main_layout.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "ui/window/pages.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

constexpr int kGuideControls[] = {idGuideHeading, idGuidePeer,   idGuideEdge,   idGuideTitle,
                                  idGuideMessage, idGuideProblem, idGuideAction, idGuideSkip};
constexpr int kGuideMaxWidth = 800;
constexpr char kFinish[] = "first_run_finish";

constexpr win::DWORD kHidden = win::WS_CHILD;
constexpr win::DWORD kChoice = kHidden | win::CBS_DROPDOWNLIST | win::WS_VSCROLL | win::WS_TABSTOP;

const ControlRow kGuideRows[] = {
    {idGuideHeading, win::WC_STATIC, "Première utilisation", kHidden | win::SS_LEFT},
    {idGuideTitle, win::WC_STATIC, "", kHidden | win::SS_LEFT},
    {idGuideMessage, win::WC_STATIC, "", kHidden | win::SS_LEFT},
    {idGuideProblem, win::WC_STATIC, "", kHidden | win::SS_LEFT},
    {idGuidePeer, win::WC_COMBOBOX, "", kChoice},
    {idGuideEdge, win::WC_COMBOBOX, "", kChoice},
    {idGuideAction, win::WC_BUTTON, "", kHidden | win::BS_DEFPUSHBUTTON | win::WS_TABSTOP},
    {idGuideSkip, win::WC_BUTTON, "Passer le guide", kHidden | win::BS_PUSHBUTTON | win::WS_TABSTOP},
};

win::LRESULT sendTo(App& app, int id, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  const win::HWND hwnd = app.control(id);
  return hwnd == win::kNoWindow ? win::LRESULT{-1} : app.desktop.sendMessage(hwnd, msg, wParam, lParam);
}

void setText(App& app, int id, std::string_view text) {
  if (win::HWND hwnd = app.control(id); hwnd != win::kNoWindow) (void)app.desktop.setWindowText(hwnd, utf16::fromUtf8(text));
}

bool hasText(App& app, int id) {
  const win::HWND hwnd = app.control(id);
  return hwnd != win::kNoWindow && app.desktop.getWindowTextLength(hwnd) > 0;
}

std::string guideText(const json::Value& guide, std::string_view key) { return stringValue(guide.find(key)); }

}  // namespace

std::span<const int> guideControls() { return kGuideControls; }

void createGuideControls(App& app) {
  for (const ControlRow& row : kGuideRows) {
    addControl(app.desktop, app.hwnd, app.controls, row.id, row.className, row.text, row.style, row.exStyle, app.font,
               true);
  }
}

std::vector<GuideOption> guideOptions(const json::Value* value) {
  std::vector<GuideOption> options;
  if (value == nullptr || value->asArray() == nullptr) return options;
  for (const json::Value& item : *value->asArray()) {
    if (item.asObject() == nullptr) continue;
    GuideOption option{stringValue(item.find("id")), stringValue(item.find("label"))};
    if (!option.id.empty()) options.push_back(std::move(option));
  }
  return options;
}

std::string guideSelection(App& app, int control, const std::vector<GuideOption>& options) {
  const win::LRESULT line = sendTo(app, control, win::CB_GETCURSEL, 0, 0);
  if (line <= 0 || static_cast<size_t>(line) > options.size()) return {};
  return options[static_cast<size_t>(line) - 1].id;
}

void fillGuideChoice(App& app, int control, std::string_view placeholder, const std::vector<GuideOption>& options,
                     std::string_view wanted, bool autoSelect) {
  sendTo(app, control, win::CB_RESETCONTENT, 0, 0);
  if (options.empty()) return;
  comboAdd(app, control, placeholder);
  size_t line = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    comboAdd(app, control, options[i].label);
    if (!wanted.empty() && options[i].id == wanted) line = i + 1;
  }
  if (line == 0 && autoSelect && options.size() == 1) line = 1;
  sendTo(app, control, win::CB_SETCURSEL, static_cast<win::WPARAM>(line), 0);
}

void updateGuideAction(App& app) {
  const FirstRunPage& guide = app.firstRun;
  const bool peerChosen = guide.peers.empty() || !guideSelection(app, idGuidePeer, guide.peers).empty();
  const bool edgeChosen = guide.edges.empty() || !guideSelection(app, idGuideEdge, guide.edges).empty();
  if (win::HWND button = app.control(idGuideAction); button != win::kNoWindow) {
    app.desktop.enableWindow(button, peerChosen && edgeChosen);
  }
}

void renderFirstRun(App& app, const json::Value* guide) {
  const bool wasVisible = app.firstRun.visible;
  const std::string chosenPeer = guideSelection(app, idGuidePeer, app.firstRun.peers);
  const std::string chosenEdge = guideSelection(app, idGuideEdge, app.firstRun.edges);
  if (guide != nullptr && guide->asObject() != nullptr) {
    const json::Value& g = *guide;
    app.firstRun = {.visible = true,
                    .action = guideText(g, "action"),
                    .peer = guideText(g, "peer_id"),
                    .peers = guideOptions(g.find("peers")),
                    .edges = guideOptions(g.find("edges"))};
    setText(app, idGuideTitle, guideText(g, "title"));
    setText(app, idGuideMessage, guideText(g, "message"));
    setText(app, idGuideProblem, guideText(g, "problem"));
    setText(app, idGuideAction, guideText(g, "button"));
    fillGuideChoice(app, idGuidePeer, kGuidePeerPlaceholder, app.firstRun.peers,
                    chosenPeer.empty() ? app.firstRun.peer : chosenPeer, true);
    fillGuideChoice(app, idGuideEdge, kGuideEdgePlaceholder, app.firstRun.edges,
                    chosenEdge.empty() ? guideText(g, "edge") : chosenEdge, false);
    updateGuideAction(app);
  } else {
    // The node names the computer of the last guide command: the page goes on with it.
    if (wasVisible && !app.firstRun.peer.empty()) {
      app.selectedPeerID = app.firstRun.peer;
      sortAndRefreshPeers(app);
    }
    app.firstRun = {};
  }
  if (app.activePage != kPageDevices) return;
  if (wasVisible != app.firstRun.visible) {
    setActivePage(app, kPageDevices);
  } else if (app.firstRun.visible && app.windowWidth > 0 && app.windowHeight > 0) {
    layout(app, app.windowWidth, app.windowHeight);
  }
}

bool guideCommand(App& app, int id, int notification) {
  const FirstRunPage& guide = app.firstRun;
  switch (id) {
    case idGuidePeer:
    case idGuideEdge:
      updateGuideAction(app);
      return true;
    case idGuideSkip:
      if (notification == win::BN_CLICKED && guide.visible) sendCommand(app, kFinish);
      return true;
    case idGuideAction:
      if (notification == win::BN_CLICKED && guide.visible && !guide.action.empty()) {
        send(app, {{"command", json::Value::string(guide.action)},
                   {"peer_id", json::Value::string(guideSelection(app, idGuidePeer, guide.peers))},
                   {"edge", json::Value::string(guideSelection(app, idGuideEdge, guide.edges))}});
      }
      return true;
    default:
      return false;
  }
}

void layoutGuide(App& app, int x, int y, int width, const PlaceControl& place) {
  const FirstRunPage& guide = app.firstRun;
  width = std::min(width, kGuideMaxWidth);
  place(idGuideHeading, x, y, width, 23);
  place(idGuideTitle, x, y + 25, width, 33);
  place(idGuideMessage, x, y + 58, width, 48);
  const bool problem = hasText(app, idGuideProblem);
  setControlVisible(app, idGuideProblem, problem);
  if (problem) place(idGuideProblem, x, y + 110, width, 42);
  int row = problem ? y + 157 : y + 110;
  setControlVisible(app, idGuidePeer, !guide.peers.empty());
  if (!guide.peers.empty()) {
    place(idGuidePeer, x, row, width, 218);  // with its open list
    row += 33;
  }
  setControlVisible(app, idGuideEdge, !guide.edges.empty());
  if (!guide.edges.empty()) {
    place(idGuideEdge, x, row, width, 172);
    row += 33;
  }
  const bool action = !guide.action.empty();
  setControlVisible(app, idGuideAction, action);
  if (action) place(idGuideAction, x, row + 5, 234, 30);
  const bool skip = guide.action != kFinish;
  setControlVisible(app, idGuideSkip, skip);
  if (skip) place(idGuideSkip, action ? x + 248 : x, row + 5, 156, 30);
}

}  // namespace vrel::ui
