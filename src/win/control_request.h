// The requests of the control endpoint (win/control_endpoint.h), and its clipboard operations,
// kept apart from the socket and the person's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "win/driver.h"

namespace vrel::win {

class Desktop;

// One format of a "copy": a predefined id or a registered name, and its bytes.
struct ControlFormat {
  uint32_t format = 0;
  std::string name;
  std::string dataB64;
};

// One process of a list a test sets for this program (win/process_list.h).
struct ControlProcess {
  uint32_t pid = 0;
  std::string image;  // the image's file name, "ArchiCAD.exe"
  uint32_t parent = 0;
  uint64_t created = 0;  // FILETIME
  uint64_t kernel = 0, user = 0;
  uint32_t handles = 0;
  uint64_t workingSet = 0, privateBytes = 0;
  bool accessDenied = false;
};

struct ControlRequest {
  std::string op;
  int32_t dx = 0, dy = 0, x = 0, y = 0, delta = 0;
  std::string button;
  bool down = false;
  uint16_t scan = 0;
  bool extended = false;
  uint8_t vk = 0;
  std::string text, title, image;
  uint32_t pid = 0;
  std::vector<std::vector<int32_t>> monitors;
  std::string html, dibB64, name;
  std::vector<std::string> files;
  std::vector<ControlFormat> formats;
  uint32_t format = 0;
  uint32_t ms = 0;
  // Windows of other programs: a class, a window handle, a parent handle, GUI_* flags.
  std::string className;
  uint64_t window = 0, parent = 0;
  uint32_t flags = 0;
  uint64_t layout = 0;  // a keyboard layout, 0x040C040C for French
  std::string path;  // where a snapshot is written
  bool screen = false;  // a snapshot of what the screen shows over the window
  int32_t id = 0;    // a control's id, or the button that answers a box
  // A new size of a window; each screen's work area and DPI.
  int32_t width = 0, height = 0;
  std::vector<std::vector<int32_t>> work;
  std::vector<uint32_t> dpis;
  std::vector<int32_t> rect;  // a new window's left, top, right, bottom; empty: 0, 0, 800, 600
  bool acceptFiles = false;   // a new window takes dropped files
  // The person at this program's windows: where a drag ends and in how many moves, a row, a
  // trackbar position, a notification-area icon's mouse message.
  int32_t toX = 0, toY = 0, steps = 0, index = 0, position = 0;
  uint32_t message = 0;
  // What the next message boxes and menus answer, and the next ShellExecuteW calls give.
  std::vector<int32_t> answers;
  std::vector<int64_t> results;
  // The computer's processes, and what a system program's next run answers.
  std::vector<ControlProcess> processes;
  std::string program, output;
  uint32_t exitCode = 0, startError = 0;
};

// The paths of a request's "files", in UTF-16.
std::vector<std::u16string> pathsOf(const std::vector<std::string>& files);

// "left", "right", "middle", "x1" or "x2".
Result<MouseButton> buttonNamed(std::string_view name);

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlFormat& f);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlProcess& p);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlRequest& r);

// Runs a clipboard or global memory operation and writes its answer's fields; nullopt when
// `r.op` is none of them.
std::optional<Result<void>> clipboardOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                               json::Writer& w);

// The modal boxes a program showed, a person's answer to the open one, and what a control of a
// window shows; nullopt when `r.op` is none of them.
std::optional<Result<void>> boxOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                         json::Writer& w);

// The person at this program's windows (clicks, drags, typing and choices on controls found by
// id, closing a window, files dropped on it) and at its shell (notification-area icons and
// their clicks, what ShellExecuteW was asked and will give); nullopt when `r.op` is none of
// them.
std::optional<Result<void>> personOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                            json::Writer& w);

// This program's view of the computer's processes and the system programs it runs: a list set
// in place of this machine's, answers scripted for the next runs, and the runs made; nullopt
// when `r.op` is none of them.
std::optional<Result<void>> systemOperation(const ControlRequest& r, json::Writer& w);

// Writes a PNG snapshot of a window of this program, or of the screen; nullopt when `r.op`
// is not "snapshot".
std::optional<Result<void>> snapshotOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer);

// Runs a window operation: of another program (a window, its focus, the foreground, its
// thread's menu flags, a drag of files it starts) or on this program's windows as a person uses them (the list of its
// top-level windows, a click on a control, a resize); nullopt when `r.op` is none of them.
std::optional<Result<void>> windowOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                            json::Writer& w);

}  // namespace vrel::win
