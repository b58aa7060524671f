// What the window code and the standard controls reach of a desktop beyond its calls: its
// state and its private window helpers. Only the files of win/window use it.
#pragma once

#include <memory>
#include <mutex>

#include "win/desktop.h"
#include "win/desktop_state.h"

namespace vrel::win {

struct WindowAccess {
  static DesktopState& state(Desktop& d) { return *d.s_; }
  static LRESULT call(Desktop& d, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return d.callWindow(hwnd, msg, wParam, lParam);
  }
  static void modalLoop(Desktop& d, HWND dialog, const std::function<bool()>& done) { d.modalLoop(dialog, done); }

  // The control's own state, made at its first use by its owning thread.
  template <typename T>
  static std::shared_ptr<T> control(Desktop& d, HWND hwnd) {
    std::lock_guard lock(d.s_->mu);
    auto it = d.s_->windows.find(hwnd);
    if (it == d.s_->windows.end()) return std::make_shared<T>();
    if (!it->second.control) it->second.control = std::make_shared<T>();
    auto typed = std::dynamic_pointer_cast<T>(it->second.control);
    return typed ? typed : std::make_shared<T>();
  }
  static void setControl(Desktop& d, HWND hwnd, std::shared_ptr<ControlData> data) {
    std::lock_guard lock(d.s_->mu);
    if (auto it = d.s_->windows.find(hwnd); it != d.s_->windows.end()) it->second.control = std::move(data);
  }
  // SetWindowPos as the system's own controls call it on themselves: no injected failure.
  static Result<void> place(Desktop& d, HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
    return d.placeWindow(hwnd, kNoWindow, x, y, cx, cy, flags);
  }
  // The drawing layer behind BeginPaint, if one is set.
  static std::shared_ptr<PaintSurfaces> surfaces(Desktop& d) {
    std::lock_guard lock(d.s_->mu);
    return d.paint_;
  }
  // A copy of the window's entry; an empty entry for none.
  static WindowEntry facts(Desktop& d, HWND hwnd) {
    std::lock_guard lock(d.s_->mu);
    auto it = d.s_->windows.find(hwnd);
    return it == d.s_->windows.end() ? WindowEntry{} : it->second;
  }
};

}  // namespace vrel::win
