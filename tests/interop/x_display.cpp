#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace vrel::interop {

struct XDisplay::Connection {
  ::Display* display = nullptr;
  int xinputOpcode = 0;
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

Result<std::unique_ptr<XDisplay::Connection>> XDisplay::connect() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return Error("no X display: DISPLAY is unset");
  auto c = std::make_unique<XDisplay::Connection>();
  c->display = XOpenDisplay(name);
  if (c->display == nullptr) return Error(std::string("cannot open the X display ") + name);
  int event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(c->display, "XInputExtension", &c->xinputOpcode, &event, &error) ||
      XIQueryVersion(c->display, &major, &minor) != Success) {
    return Error("the X display has no XInput 2");
  }
  int xtestMajor = 0, xtestMinor = 0;
  if (!XTestQueryExtension(c->display, &event, &error, &xtestMajor, &xtestMinor)) {
    return Error("the X display has no XTest");
  }
  return c;
}

XDisplay::XDisplay(std::unique_ptr<Connection> control) : control_(std::move(control)) {}

XDisplay::~XDisplay() {
  // The reader uses the watcher's connection: it stops before that closes.
  reader_ = {};
}

Result<std::unique_ptr<XDisplay>> XDisplay::open() {
  return std::unique_ptr<XDisplay>(new XDisplay(TRY(connect())));
}

Result<XPoint> XDisplay::pointer() {
  ::Display* d = control_->display;
  ::Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask)) {
    return Error("the X pointer is on another screen");
  }
  return XPoint{x, y};
}

XPoint XDisplay::screenSize() {
  ::Display* d = control_->display;
  return XPoint{DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

Result<void> XDisplay::moveTo(XPoint to) {
  if (!XTestFakeMotionEvent(control_->display, -1, to.x, to.y, CurrentTime)) return Error("XTest refused a move");
  XSync(control_->display, False);
  return {};
}

Result<void> XDisplay::moveBy(int dx, int dy) {
  if (!XTestFakeRelativeMotionEvent(control_->display, dx, dy, CurrentTime)) return Error("XTest refused a move");
  XSync(control_->display, False);
  return {};
}

Result<void> XDisplay::key(const std::string& name, bool down) {
  const KeySym sym = XStringToKeysym(name.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(control_->display, sym);
  if (code == 0) return Error("no key on the X display for " + name);
  if (!XTestFakeKeyEvent(control_->display, code, down ? True : False, CurrentTime)) return Error("XTest refused a key");
  XSync(control_->display, False);
  return {};
}

Result<void> XDisplay::click() { return pressButton(1); }

Result<void> XDisplay::wheel(int notches) {
  // X's buttons 4 and 5 are the wheel's notches up and down.
  for (int i = 0; i < std::abs(notches); ++i) TRY(pressButton(notches > 0 ? 4 : 5));
  return {};
}

Result<void> XDisplay::pressButton(unsigned button) {
  for (const Bool down : {True, False}) {
    if (!XTestFakeButtonEvent(control_->display, button, down, CurrentTime)) return Error("XTest refused a button");
    XSync(control_->display, False);
  }
  return {};
}

Result<clipboardformats::Image> XDisplay::capture(XPoint origin, XPoint size) {
  ::Display* d = control_->display;
  if (size == XPoint{}) size = screenSize();
  const XPoint screen = screenSize();
  if (origin.x < 0 || origin.y < 0 || size.x <= 0 || size.y <= 0 || origin.x + size.x > screen.x ||
      origin.y + size.y > screen.y) {
    return Error("the rectangle to capture leaves the screen");
  }
  XImage* image = XGetImage(d, DefaultRootWindow(d), origin.x, origin.y, static_cast<unsigned>(size.x),
                            static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
  if (image == nullptr) return Error("XGetImage failed");
  // Xvfb's 24-bit screens keep each channel in a byte of the pixel, as the masks say.
  const auto shift = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++s;
    return s;
  };
  const int red = shift(image->red_mask), green = shift(image->green_mask), blue = shift(image->blue_mask);
  auto picture = clipboardformats::Image::blank(size.x, size.y);
  for (int y = 0; y < size.y; ++y) {
    for (int x = 0; x < size.x; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* out = picture.pixel(x, y);
      out[0] = static_cast<uint8_t>(pixel >> red);
      out[1] = static_cast<uint8_t>(pixel >> green);
      out[2] = static_cast<uint8_t>(pixel >> blue);
      out[3] = 0xFF;
    }
  }
  XDestroyImage(image);
  return picture;
}

namespace {

// A window may go between the question that names it and the next; Xlib's own handler would
// end the process for that.
int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

bool viewableWindowNamed(::Display* d, const std::string& name) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(d, children[i], &title) && title != nullptr) {
      found = name == title && XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable;
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

Result<void> XDisplay::waitForWindow(const std::string& name, std::chrono::milliseconds limit) {
  ::Display* d = control_->display;
  const auto end = std::chrono::steady_clock::now() + limit;
  XSync(d, False);
  auto* previous = XSetErrorHandler(ignoreErrors);
  bool found = false;
  // Asked again until it holds, simpler than following every map and rename under the root.
  while (!(found = viewableWindowNamed(d, name)) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  if (!found) return Error("no viewable window named \"" + name + "\" on the X display");
  return {};
}

Result<void> XDisplay::watchKeys() {
  {
    std::lock_guard lock(mu_);
    keys_.clear();
  }
  if (watcher_) return {};
  auto watcher = TRY(connect());
  ::Display* d = watcher->display;
  // Raw events come from the devices before any window or grab decides where they go.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return Error("cannot select XInput 2 raw key events");
  XSync(d, False);
  watcher_ = std::move(watcher);
  reader_ = std::jthread([this](std::stop_token stop) { readKeys(stop); });
  return {};
}

void XDisplay::readKeys(std::stop_token stop) {
  ::Display* d = watcher_->display;
  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  while (!stop.stop_requested()) {
    if (XPending(d) == 0) {
      (void)::poll(&fd, 1, 50);  // short, so that a stop is seen soon
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != watcher_->xinputOpcode || !XGetEventData(d, cookie)) continue;
    if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0);
      const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
      XKey key{name != nullptr ? name : "keycode " + std::to_string(raw->detail), cookie->evtype == XI_RawKeyPress};
      {
        std::lock_guard lock(mu_);
        keys_.push_back(std::move(key));
      }
      changed_.notify_all();
    }
    XFreeEventData(d, cookie);
  }
}

std::vector<XKey> XDisplay::waitForKeys(const std::vector<XKey>& keys, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, limit, [&] { return containsInOrder(keys_, keys); });
  return keys_;
}

bool containsInOrder(const std::vector<XKey>& seen, const std::vector<XKey>& wanted) {
  auto at = seen.begin();
  for (const XKey& w : wanted) {
    at = std::find(at, seen.end(), w);
    if (at == seen.end()) return false;
    ++at;
  }
  return true;
}

}  // namespace vrel::interop
