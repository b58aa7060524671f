// A client of the X display that Wine draws its desktop on, for the tests that meet Wine from
// outside: it reads where the X pointer is, moves it and presses keys as a device would
// (XTest), and records every key the X server sees, whichever window has the focus (XInput2
// raw events on the root window).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "clipboardformats/image.h"

namespace vrel::interop {

struct XPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const XPoint&, const XPoint&) = default;
};

// One key the X server saw; `name` is its keysym's name ("F13", "a").
struct XKey {
  std::string name;
  bool down = false;
  friend bool operator==(const XKey&, const XKey&) = default;
};

class XDisplay {
 public:
  // Connects to $DISPLAY; fails when it is unset or refuses, or lacks XTest or XInput 2.
  static Result<std::unique_ptr<XDisplay>> open();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  ~XDisplay();

  Result<XPoint> pointer();
  // The width and height of the default screen.
  XPoint screenSize();
  // Device input through XTest: an absolute move, a relative one, a key by its keysym name, a click.
  Result<void> moveTo(XPoint to);
  Result<void> moveBy(int dx, int dy);
  Result<void> key(const std::string& name, bool down);
  // A press and release of button 1 (the left one) where the pointer is.
  Result<void> click();
  // Turns the wheel where the pointer is by `notches`, away from the person when positive.
  Result<void> wheel(int notches);

  // What the screen shows in the rectangle at `origin` of `size` (the whole screen when `size`
  // is 0, 0), as the X server holds it: opaque RGBA.
  Result<clipboardformats::Image> capture(XPoint origin = {}, XPoint size = {});

  // Waits until a window of the screen (a child of its root) named `name` is viewable, within
  // `limit`.
  Result<void> waitForWindow(const std::string& name, std::chrono::milliseconds limit);

  // Records the keys the server sees from now on, on a connection of its own, forgetting those
  // recorded before.
  Result<void> watchKeys();
  // Waits until the keys recorded include `keys` in that order, within `limit`; every key
  // recorded so far.
  std::vector<XKey> waitForKeys(const std::vector<XKey>& keys, std::chrono::milliseconds limit);

 private:
  struct Connection;
  static Result<std::unique_ptr<Connection>> connect();
  explicit XDisplay(std::unique_ptr<Connection> control);
  void readKeys(std::stop_token stop);
  Result<void> pressButton(unsigned button);

  std::unique_ptr<Connection> control_;
  std::unique_ptr<Connection> watcher_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<XKey> keys_;
  std::jthread reader_;
};

// Whether `seen` holds `wanted` as a subsequence.
bool containsInOrder(const std::vector<XKey>& seen, const std::vector<XKey>& wanted);

}  // namespace vrel::interop
