#include "ui/window/box_queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/app.h"
#include "ui/window/boxes.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

// The open message box of the queue: the main window's own dialog with the box's caption.
win::HWND openBoxWindow(App& app) {
  const std::u16string caption = utf16::fromUtf8(app.boxes.openCaption);
  win::HWND found = win::kNoWindow;
  (void)app.desktop.enumWindows([&](win::HWND h) {
    if (app.desktop.getClassName(h).value_or(u"") != win::WC_DIALOG) return true;
    if (app.desktop.getAncestor(h, win::GA_ROOTOWNER) != app.hwnd || app.desktop.getWindowText(h) != caption) return true;
    found = h;
    return false;
  });
  return found;
}

}  // namespace

bool pairingQuestionPending(const App& app) {
  const BoxQueue& q = app.boxes;
  return !q.openPairing.empty() ||
         std::ranges::any_of(q.waiting, [](const QueuedBox& b) { return !b.pairingRequest.empty(); });
}

void queueBox(App& app, QueuedBox box) {
  BoxQueue& q = app.boxes;
  if (!box.pairingRequest.empty()) {
    q.waiting.push_front(std::move(box));
  } else if (q.waiting.size() >= kMaxWaitingBoxes) {
    ++q.dropped;
    return;
  } else {
    q.waiting.push_back(std::move(box));
  }
  if (q.showing || q.posted || app.hwnd == win::kNoWindow) return;
  q.posted = app.desktop.postMessage(app.hwnd, wmShowQueuedBoxes, 0, 0).has_value();
}

void showQueuedBoxes(App& app) {
  BoxQueue& q = app.boxes;
  q.posted = false;
  if (q.showing) return;  // the loop below, further out, takes the new ones
  q.showing = true;
  while (app.desktop.isWindow(app.hwnd) && (!q.waiting.empty() || q.dropped > 0)) {
    if (q.waiting.empty()) {
      const std::string summary = fmt::format(fmt::runtime(kMsgBoxesDropped), q.dropped);
      q.dropped = 0;
      q.openCaption = kBoxCaption;
      (void)messageBox(app.desktop, app.hwnd, summary, win::MB_ICONINFORMATION);
      continue;
    }
    QueuedBox box = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.openPairing = box.pairingRequest;
    q.openCaption = box.caption.empty() ? kBoxCaption : box.caption;
    q.openWithdrawn = false;
    const int answer = messageBox(app.desktop, app.hwnd, box.text, box.flags, q.openCaption);
    q.openPairing.clear();
    if (!q.openWithdrawn && box.answered) box.answered(app, answer);
  }
  q.showing = false;
}

void withdrawPairingQuestion(App& app, std::string_view requestID) {
  BoxQueue& q = app.boxes;
  auto named = [&](const std::string& request) {
    return !request.empty() && (requestID.empty() || request == requestID);
  };
  std::erase_if(q.waiting, [&](const QueuedBox& b) { return named(b.pairingRequest); });
  if (!named(q.openPairing) || q.openWithdrawn) return;
  q.openWithdrawn = true;
  if (const win::HWND box = openBoxWindow(app); box != win::kNoWindow) (void)app.desktop.endDialog(box, win::IDNO);
}

}  // namespace vrel::ui
