// The driver's person at the windows of this computer's programs: clicks, drags and typing on
// controls found by id, closing and resizing windows, answering modal boxes, and what each
// control shows.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/file_drop.h"
#include "win/ole_drag.h"
#include "win/ole_foreign_drag.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

POINT centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace

Result<void> Driver::settleWindow(HWND hwnd) {
  DWORD thread = d_.getWindowThreadProcessId(hwnd).threadId;
  if (thread == 0) return settle();  // the window went with what was done to it
  if (thread == d_.getCurrentThreadId()) return settle();
  return waitIdle(thread);
}

Result<HWND> Driver::control(HWND parent, int id) {
  HWND found = kNoWindow;
  d_.enumChildWindows(parent, [&](HWND child) {
    if (d_.getDlgCtrlID(child) != id) return true;
    found = child;
    return false;
  });
  if (found == kNoWindow) return Error(fmt::format("no control {} in window {:#x}", id, static_cast<uint64_t>(parent)));
  return found;
}

Result<void> Driver::clickAt(HWND hwnd, POINT client, MouseButton b) {
  POINT at = TRY(d_.clientToScreen(hwnd, client));
  TRY(moveTo(at.x, at.y));
  TRY(click(b));
  return settleWindow(hwnd);
}

Result<void> Driver::doubleClickAt(HWND hwnd, POINT client) {
  POINT at = TRY(d_.clientToScreen(hwnd, client));
  TRY(moveTo(at.x, at.y));
  TRY(click(MouseButton::kLeft));
  TRY(click(MouseButton::kLeft));
  return settleWindow(hwnd);
}

Result<void> Driver::clickControl(HWND parent, int id) {
  HWND c = TRY(control(parent, id));
  RECT client = TRY(d_.getClientRect(c));
  // A person's click lands on whatever window lies over the control: say so rather than click it.
  const POINT at = TRY(d_.clientToScreen(c, centre(client)));
  if (HWND over = d_.windowFromPoint(at); over != d_.getAncestor(c, GA_ROOT)) {
    return Error(fmt::format("control {} of window {:#x} is under window {:#x} at ({}, {})", id,
                             static_cast<uint64_t>(parent), static_cast<uint64_t>(over), at.x, at.y));
  }
  return clickAt(c, centre(client));
}

Result<void> Driver::drag(HWND hwnd, POINT from, POINT to, int steps) {
  POINT start = TRY(d_.clientToScreen(hwnd, from));
  POINT end = TRY(d_.clientToScreen(hwnd, to));
  TRY(moveTo(start.x, start.y));
  TRY(button(MouseButton::kLeft, true));
  TRY(settleWindow(hwnd));
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    TRY(moveTo(start.x + (end.x - start.x) * i / steps, start.y + (end.y - start.y) * i / steps));
    TRY(settleWindow(hwnd));
  }
  TRY(button(MouseButton::kLeft, false));
  return settleWindow(hwnd);
}

Result<void> Driver::typeInto(HWND parent, int id, std::string_view text) {
  TRY(clickControl(parent, id));
  HWND c = TRY(control(parent, id));
  TRY(typeText(text));
  return settleWindow(c);
}

Result<void> Driver::selectItem(HWND parent, int id, int index) {
  HWND c = TRY(control(parent, id));
  RECT client = TRY(d_.getClientRect(c));
  const std::u16string cls = d_.getClassName(c).value_or(u"");
  if (cls == WC_COMBOBOX) {
    TRY(clickAt(c, centre(client)));
    // The open list lies below the box, one row per item.
    const int row = static_cast<int>(sendValue(c, CB_GETITEMHEIGHT, 0, 0));
    return clickAt(c, POINT{client.right / 2, client.bottom + index * row + row / 2});
  }
  int top = static_cast<int>(sendValue(c, LB_GETTOPINDEX, 0, 0));
  int height = static_cast<int>(sendValue(c, LB_GETITEMHEIGHT, 0, 0));
  int y = (index - top) * height + height / 2;
  if (y < 0 || y >= client.bottom) return Error(fmt::format("row {} is not in view", index));
  return clickAt(c, POINT{client.right / 2, y});
}

Result<void> Driver::dragTrackbar(HWND parent, int id, int position) {
  HWND c = TRY(control(parent, id));
  RECT client = TRY(d_.getClientRect(c));
  const bool vertical = d_.getWindowLongPtr(c, GWL_STYLE).value_or(0) & TBS_VERT;
  auto at = [&](int pos) {
    auto min = sendValue(c, TBM_GETRANGEMIN, 0, 0);
    auto max = sendValue(c, TBM_GETRANGEMAX, 0, 0);
    int length = std::max((vertical ? client.bottom : client.right) - 26, 1);
    int along = 13 + static_cast<int>((pos - min) * length / std::max<int64_t>(max - min, 1));
    return vertical ? POINT{client.right / 2, along} : POINT{along, client.bottom / 2};
  };
  return drag(c, at(static_cast<int>(sendValue(c, TBM_GETPOS, 0, 0))), at(position));
}

Result<void> Driver::closeWindow(HWND hwnd) {
  TRY(d_.postMessage(hwnd, WM_CLOSE, 0, 0));
  return settleWindow(hwnd);
}

Result<void> Driver::resizeWindow(HWND hwnd, int width, int height) {
  {
    // The frame's drag runs in the window's thread, which takes it from its queue.
    DesktopState& s = *d_.s_;
    std::lock_guard lock(s.mu);
    auto w = s.windows.find(hwnd);
    if (w == s.windows.end()) return Error("no such window");
    s.postInputLocked(w->second.thread, MSG{hwnd, WM_SIZE, static_cast<WPARAM>(width), static_cast<LPARAM>(height),
                                            s.time(), s.cursor, kInputResize, 0});
  }
  return settleWindow(hwnd);
}

namespace {

// At a desktop host, the attached program whose window it is; none for another.
RemoteProcess* programOf(DesktopState& s, HWND hwnd) {
  std::lock_guard lock(s.mu);
  auto w = s.windows.find(hwnd);
  const SimThread* t = w == s.windows.end() ? nullptr : s.thread(w->second.thread);
  return t != nullptr ? t->remote : nullptr;
}

}  // namespace

LRESULT Driver::sendValue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (RemoteProcess* program = programOf(*d_.s_, hwnd)) {
    return program->sendMessage(hwnd, message, wParam, lParam).value_or(0);
  }
  return d_.sendMessage(hwnd, message, wParam, lParam);
}

ControlState Driver::controlState(HWND hwnd) {
  // A control of a program attached to this host: what it shows is known in its process.
  if (RemoteProcess* program = programOf(*d_.s_, hwnd)) {
    if (auto shown = program->controlState(hwnd)) return std::move(*shown);
  }
  ControlState state;
  state.className = d_.getClassName(hwnd).value_or(u"");
  state.text = d_.getWindowText(hwnd);
  state.rect = d_.getWindowRect(hwnd).value_or(RECT{});
  state.style = static_cast<DWORD>(d_.getWindowLongPtr(hwnd, GWL_STYLE).value_or(0));
  state.visible = d_.isWindowVisible(hwnd);
  state.enabled = d_.isWindowEnabled(hwnd);
  state.id = d_.getDlgCtrlID(hwnd);
  {
    DesktopState& s = *d_.s_;
    std::lock_guard lock(s.mu);
    auto w = s.windows.find(hwnd);
    if (w != s.windows.end()) {
      const SimThread* t = s.thread(w->second.thread);
      state.focused = t != nullptr && t->focus == hwnd;
    }
  }
  if (state.className == WC_BUTTON) state.checked = d_.sendMessage(hwnd, BM_GETCHECK, 0, 0);
  if (state.className == TRACKBAR_CLASS) state.position = static_cast<int>(d_.sendMessage(hwnd, TBM_GETPOS, 0, 0));
  const bool list = state.className == WC_LISTBOX;
  if (list || state.className == WC_COMBOBOX) {
    auto count = d_.sendMessage(hwnd, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::u16string item(static_cast<size_t>(std::max<LRESULT>(d_.sendMessage(hwnd, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, i, 0), 0)) + 1, u'\0');
      item.resize(static_cast<size_t>(std::max<LRESULT>(
          d_.sendMessage(hwnd, list ? LB_GETTEXT : CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data())), 0)));
      state.items.push_back(std::move(item));
    }
    state.selected = static_cast<int>(d_.sendMessage(hwnd, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0));
  }
  return state;
}

std::vector<ShownBox> Driver::shownBoxes() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->boxes;
}

void Driver::scriptAnswers(std::vector<int> answers) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->scriptedAnswers.insert(d_.s_->scriptedAnswers.end(), answers.begin(), answers.end());
}

Result<ShownBox> Driver::waitForBox() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(d_.s_->mu);
      for (auto it = d_.s_->boxes.rbegin(); it != d_.s_->boxes.rend(); ++it) {
        // A popup menu shows also when its owner is hidden, as a notification-area icon's does.
        if (!it->answer && it->window != kNoWindow && d_.s_->windows.contains(it->window) &&
            (it->kind == "menu" || d_.s_->windows.at(it->window).visible)) {
          return *it;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Error("no modal box opened");
}

Result<void> Driver::answerBox(int buttonId) {
  ShownBox box = TRY(waitForBox());
  TRY(settleWindow(box.window));
  return clickControl(box.window, buttonId);
}

namespace {

// Answers the latest open box of the kind and wakes the thread that waits for it.
Result<void> answerOpen(DesktopState& s, std::string_view kind, intptr_t answer, std::optional<std::u16string> path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(s.mu);
      for (auto it = s.boxes.rbegin(); it != s.boxes.rend(); ++it) {
        if (it->kind != kind || it->answer) continue;
        it->answer = answer;
        it->path = std::move(path);
        s.postLocked(it->thread, kNoWindow, WM_NULL, 0, 0);  // its loop looks again
        return ok();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Error(fmt::format("no {} is open", kind));
}

}  // namespace

Result<void> Driver::chooseMenuItem(int id) {
  DWORD thread = 0;
  {
    std::lock_guard lock(d_.s_->mu);
    for (const ShownBox& b : d_.s_->boxes) {
      if (b.kind == "menu" && !b.answer) thread = b.thread;
    }
  }
  TRY(answerOpen(*d_.s_, "menu", id, std::nullopt));
  return thread == 0 ? settle() : waitIdle(thread);
}

Result<void> Driver::chooseFile(std::optional<std::u16string> path) {
  const bool chosen = path.has_value();
  return answerOpen(*d_.s_, "open_file", chosen ? IDOK : IDCANCEL, std::move(path));
}

void Driver::scriptFiles(std::vector<std::optional<std::u16string>> paths) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->scriptedFiles.insert(d_.s_->scriptedFiles.end(), paths.begin(), paths.end());
}

std::vector<TrayIcon> Driver::trayIcons() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->trayIcons;
}

Result<void> Driver::clickTray(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard lock(d_.s_->mu);
    auto it = std::find_if(d_.s_->trayIcons.begin(), d_.s_->trayIcons.end(),
                           [&](const TrayIcon& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == d_.s_->trayIcons.end()) return Error("no such notification-area icon");
    callback = it->callbackMessage;
  }
  TRY(d_.postMessage(hwnd, callback, id, static_cast<LPARAM>(mouseMessage)));
  return settleWindow(hwnd);
}

Result<void> Driver::restartTaskbar() {
  std::vector<HWND> told;
  {
    std::lock_guard lock(d_.s_->mu);
    DesktopState& s = *d_.s_;
    const UINT message = TRY(s.registerName(kTaskbarCreated));
    s.trayIcons.clear();
    for (const auto& [hwnd, w] : s.windows) {
      const SimThread* t = s.thread(w.thread);
      if (t == nullptr || t->foreign || t->remote != nullptr || w.messageOnly || (w.style & WS_CHILD)) continue;
      s.postLocked(w.thread, hwnd, message, 0, 0);
      told.push_back(hwnd);
    }
  }
  for (HWND hwnd : told) TRY(settleWindow(hwnd));
  return ok();
}

std::vector<ShellRun> Driver::shellRuns() {
  std::lock_guard lock(d_.s_->mu);
  return d_.s_->shellRuns;
}

void Driver::scriptShellResults(std::vector<intptr_t> results) {
  std::lock_guard lock(d_.s_->mu);
  d_.s_->scriptedShellResults.insert(d_.s_->scriptedShellResults.end(), results.begin(), results.end());
}

Result<void> Driver::dropFiles(HWND hwnd, const std::vector<std::u16string>& paths, POINT client) {
  const HWND target = TRY(dropFilesOn(d_, hwnd, paths, TRY(d_.clientToScreen(hwnd, client))));
  return settleWindow(target);
}

Result<void> Driver::startFileDrag(const std::vector<std::u16string>& paths) { return startPersonDrag(d_, paths); }

Result<DragRecord> Driver::dragFiles(const std::vector<std::u16string>& paths, POINT from, POINT to, int steps) {
  TRY(moveTo(from.x, from.y));
  TRY(button(MouseButton::kLeft, true));
  TRY(startFileDrag(paths));
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    TRY(moveTo(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
  }
  TRY(button(MouseButton::kLeft, false));
  return waitDragEnded();
}

std::vector<DragRecord> Driver::drags() {
  std::lock_guard lock(d_.s_->mu);
  std::vector<DragRecord> out;
  for (const auto& record : d_.s_->drags) out.push_back(*record);
  return out;
}

Result<DragRecord> Driver::waitDragEnded() {
  std::unique_lock lock(d_.s_->mu);
  const bool ended = d_.s_->dragEndedCv.wait_for(lock, std::chrono::seconds(5), [&] {
    return !d_.s_->drags.empty() && d_.s_->drags.back()->ended;
  });
  if (!ended) return Error("no drag ended within 5s");
  return *d_.s_->drags.back();
}

}  // namespace vrel::win
