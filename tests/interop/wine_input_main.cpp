// Input on the Windows desktop, seen and made by a program of the Windows build, for the tests
// that meet Wine's desktop from the X display it draws on. It calls the system through the
// desktop's interfaces, as the node does, and takes its steps from its arguments (Wine cannot
// read a Linux pipe), one argument each, in order.
//
// vrel-wine-input <step>...
//
// Steps:
//   place <x> <y>             the cursor placed there (SetCursorPos)
//   move <x> <y>              an absolute move injected there (SendInput)
//   key <scan> down|up        a key injected by its scan code, as the node injects keys
//   watch raw|keys|hooks|moves|nothing <seconds>
//                             what the desktop delivers for that long: Raw Input on a
//                             message-only window, with the low-level keyboard hook (keys) or
//                             both low-level hooks (hooks) as well; or the low-level mouse hook
//                             alone (moves), each move written as the hook sees it, for timing
//                             moves from outside; Wine moves no cursor by SendInput while a
//                             low-level mouse hook is in place; or the window alone (nothing),
//                             which keeps Wine's desktop open and costs no input
// Lines out, one per fact:
//   cursor <x> <y>            after place and move
//   watching raw|keys|hooks|moves|nothing
//                             the watch is in place
//   hook move <x> <y> physical|injected
//   hook button left|right|middle|x1|x2 down|up physical|injected
//   hook key <vk> <scan> down|up physical|injected
//   raw move <dx> <dy> relative|absolute
//   raw key <vk> <scan> down|up
//   failed <step>: <error>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "win/constants.h"
#include "win/system/system_desktop.h"

#include "line_output.h"

namespace vrel::interop {
namespace {

using namespace vrel::win;

std::string words(std::initializer_list<std::string> parts) {
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
  return line;
}

Result<void> sayCursor(SystemDesktop& desktop, Output& out) {
  const POINT at = TRY(desktop.getCursorPos());
  out.say(words({"cursor", std::to_string(at.x), std::to_string(at.y)}));
  return {};
}

Result<void> injectMove(SystemDesktop& desktop, int x, int y) {
  const int left = desktop.getSystemMetrics(SM_XVIRTUALSCREEN), top = desktop.getSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = desktop.getSystemMetrics(SM_CXVIRTUALSCREEN), height = desktop.getSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 1 || height <= 1) return Error("no virtual screen");
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = static_cast<int32_t>((int64_t{x} - left) * 65535 / (width - 1));
  in.mi.dy = static_cast<int32_t>((int64_t{y} - top) * 65535 / (height - 1));
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  const std::array inputs{in};
  TRY(desktop.sendInput(inputs, kInputSize));
  return {};
}

Result<void> injectKey(SystemDesktop& desktop, uint16_t scan, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan & 0xFF;
  in.ki.dwFlags = KEYEVENTF_SCANCODE | (scan > 0xFF ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  const std::array inputs{in};
  TRY(desktop.sendInput(inputs, kInputSize));
  return {};
}

std::string rawLine(SystemDesktop& desktop, LPARAM lParam) {
  const auto input = HRAWINPUT{static_cast<uint64_t>(lParam)};
  std::array<std::byte, std::max(kRawMouseInputSize, kRawKeyboardInputSize)> buffer{};
  const auto read = desktop.getRawInputData(input, RID_INPUT, buffer, kRawInputHeaderSize);
  if (!read || *read < kRawInputHeaderSize) return "";
  RAWINPUTHEADER header;
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.dwType == RIM_TYPEMOUSE && *read >= kRawMouseInputSize) {
    RAWMOUSE m;
    std::memcpy(&m, buffer.data() + kRawInputHeaderSize, sizeof m);
    if (m.lLastX == 0 && m.lLastY == 0) return "";  // a button or wheel alone
    return words({"raw move", std::to_string(m.lLastX), std::to_string(m.lLastY),
                  (m.usFlags & MOUSE_MOVE_ABSOLUTE) != 0 ? "absolute" : "relative"});
  }
  if (header.dwType == RIM_TYPEKEYBOARD && *read >= kRawKeyboardInputSize) {
    RAWKEYBOARD k;
    std::memcpy(&k, buffer.data() + kRawInputHeaderSize, sizeof k);
    return words({"raw key", std::to_string(k.VKey), std::to_string(k.MakeCode), (k.Flags & RI_KEY_BREAK) != 0 ? "up" : "down"});
  }
  return "";
}

// "left down", "x2 up"...; "" for a message of no button.
std::string buttonOf(UINT message, DWORD mouseData) {
  switch (message) {
    case WM_LBUTTONDOWN: return "left down";
    case WM_LBUTTONUP: return "left up";
    case WM_RBUTTONDOWN: return "right down";
    case WM_RBUTTONUP: return "right up";
    case WM_MBUTTONDOWN: return "middle down";
    case WM_MBUTTONUP: return "middle up";
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return std::string((mouseData >> 16) == XBUTTON1 ? "x1" : "x2") + (message == WM_XBUTTONUP ? " up" : " down");
    default: return "";
  }
}

enum class Watch { kRaw, kKeys, kHooks, kMoves, kNothing };

// Runs the watch on this thread, which pumps its messages until `seconds` have passed.
Result<void> watch(SystemDesktop& desktop, Output& out, Watch kind, const std::string& name, int seconds) {
  const HINSTANCE instance = TRY(desktop.getModuleHandle());
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.hInstance = instance;
  wc.lpszClassName = u"VrelWineInputWatch";
  wc.lpfnWndProc = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_INPUT) {
      if (std::string line = rawLine(desktop, lParam); !line.empty()) out.say(line);
    }
    return desktop.defWindowProc(hwnd, msg, wParam, lParam);
  };
  TRY(desktop.registerClassEx(wc));
  const HWND window = TRY(desktop.createWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, instance));
  // Timing moves, the hook is the only work the desktop does for this program per move.
  if (kind == Watch::kRaw || kind == Watch::kKeys || kind == Watch::kHooks) {
    const std::array devices{RAWINPUTDEVICE{1, 2, RIDEV_INPUTSINK, window}, RAWINPUTDEVICE{1, 6, RIDEV_INPUTSINK, window}};
    TRY(desktop.registerRawInputDevices(devices, kRawInputDeviceSize));
  }
  if (kind == Watch::kHooks || kind == Watch::kMoves) {
    TRY(desktop.setWindowsHookEx(WH_MOUSE_LL, [&](int, WPARAM wParam, LPARAM lParam) -> LRESULT {
      const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
      const std::string how = (m.flags & LLMHF_INJECTED) != 0 ? "injected" : "physical";
      if (wParam == WM_MOUSEMOVE) {
        out.say(words({"hook move", std::to_string(m.pt.x), std::to_string(m.pt.y), how}));
      } else if (std::string button = buttonOf(static_cast<UINT>(wParam), m.mouseData); !button.empty()) {
        out.say(words({"hook button", button, how}));
      }
      return 0;
    }, HINSTANCE{}, 0));
  }
  if (kind == Watch::kKeys || kind == Watch::kHooks) {
    TRY(desktop.setWindowsHookEx(WH_KEYBOARD_LL, [&](int, WPARAM, LPARAM lParam) -> LRESULT {
      const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
      out.say(words({"hook key", std::to_string(k.vkCode), std::to_string(k.scanCode), (k.flags & LLKHF_UP) != 0 ? "up" : "down",
                     (k.flags & LLKHF_INJECTED) != 0 ? "injected" : "physical"}));
      return 0;
    }, HINSTANCE{}, 0));
  }
  out.say("watching " + name);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const DWORD thread = desktop.getCurrentThreadId();
  // The loop ends on the quit message the timer posts.
  std::jthread timer([&](std::stop_token stop) {
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)desktop.postThreadMessage(thread, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (desktop.getMessage(msg, kNoWindow, 0, 0).value_or(false)) (void)desktop.dispatchMessage(msg);
  return {};
}

Result<void> run(SystemDesktop& desktop, Output& out, const std::string& step) {
  std::istringstream in(step);
  std::string verb, a, b, c;
  in >> verb >> a >> b >> c;
  if (verb == "place") {
    TRY(desktop.setCursorPos(std::stoi(a), std::stoi(b)));
    return sayCursor(desktop, out);
  }
  if (verb == "move") {
    TRY(injectMove(desktop, std::stoi(a), std::stoi(b)));
    return sayCursor(desktop, out);
  }
  if (verb == "key" && (b == "down" || b == "up")) return injectKey(desktop, static_cast<uint16_t>(std::stoi(a, nullptr, 0)), b == "up");
  if (verb == "watch") {
    static const std::map<std::string, Watch> kinds{
        {"raw", Watch::kRaw}, {"keys", Watch::kKeys}, {"hooks", Watch::kHooks}, {"moves", Watch::kMoves},
        {"nothing", Watch::kNothing}};
    if (auto kind = kinds.find(a); kind != kinds.end()) return watch(desktop, out, kind->second, a, std::stoi(b));
  }
  return Error("unknown step");
}

}  // namespace
}  // namespace vrel::interop

int main(int argc, char** argv) {
  using namespace vrel;
  win::SystemDesktop& desktop = win::SystemDesktop::processDefault();
  // Coordinates in the screen's own pixels, as the node sees them.
  (void)desktop.setProcessDpiAwarenessContext(-4);
  return interop::runSteps(argc, argv, [&](interop::Output& out, const std::string& step) {
    return interop::run(desktop, out, step);
  });
}
