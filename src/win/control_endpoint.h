// The control endpoint of a running program's simulated desktop, for process-level tests and
// the demo. It is a test interface of the stand-in, never a product interface.
//
// When kControlFolderVariable names a folder, the process's default desktop listens on the
// Unix socket "<folder>/<program>-<pid>.sock" and appends every injected input record to
// "<folder>/<program>-<pid>.input.jsonl", so the input of a short-lived process stays
// visible after it ends; the boxes it shows go beside them (win/box_log.h). Without the
// variable nothing listens and nothing is written.
//
// The socket takes one JSON object per line and answers each with one line, {"ok":true,...}
// or {"ok":false,"error":"..."}. Operations ("op"):
//   "move" dx dy | "move_to" x y | "button" button ("left", "right", "middle", "x1", "x2") down
//   | "click" button | "wheel" delta | "hwheel" delta | "key" scan extended down | "key_vk" vk down
//   | "type" text: the person at the computer;
//   "foreground" title image pid: a window of another program brought to the foreground
//   (answers "window"); "screens" monitors ([[left, top, right, bottom], ...], primary first),
//   with each one's work area ("work", same form) and "dpis" when given, else the full
//   rectangle and 96;
//   "injected": the records so far (answers "records"); "clear_injected";
//   "state": "cursor" {"x","y"}, "cursor_hidden", "keys_down" (the virtual keys down), "hooks",
//            "foreground";
//   "copy": another program ("pid", "image"; a default one without them) copies what a person
//   copies, set in this order: "files" (paths, as CF_HDROP), "dib_b64" (CF_DIB), "html" (a
//   fragment, as a browser's "HTML Format"), "text" (CF_UNICODETEXT), then "formats"
//   ([{"format" or "name", "data_b64"}, ...]); byte strings in standard Base64 without padding;
//   with "ms", the program waits up to ms for a clipboard open elsewhere, else it fails at once;
//   "hold_clipboard" ms pid image: another program keeps the clipboard open for ms (0: until
//   "release_clipboard");
//   "clipboard": what is there, "sequence", "owner_pid", "open", "formats"
//   ([{"format","name","size","synthesized"}] in publication order) and, when offered, "text",
//   "html" (the CF_HTML text), "files" (or "files_error" for a malformed drop);
//   "clipboard_state": "sequence", "owner_pid" and "open" alone, however large the content;
//   "clipboard_data" format or name: that format's "data_b64";
//   "global_memory" [pid: of a program attached to this desktop host, else this process's]:
//   "program_blocks" (still to be freed by the program), "clipboard_blocks", "faults" (misuses
//   of global memory);
//   "create_window" class title pid image [parent] [rect] [accept_files]: a window of another
//   program (answers "window"); "set_foreground" window; "set_focus" window; "gui_flags" window
//   flags: its thread's GUI_* flags; "keyboard_layout" window layout: the person switches the
//   input language of the window's thread (an HKL as a number, 0x040C040C for French); "drag_drop" files: a drag of files this program starts
//   with the button held, answered once it ended ("dropped", "effect", "window");
//   "start_file_drag" files: the person drags files from the file explorer from where the
//   cursor is, until the left button comes up or Escape; "drags": the drags run here (at a
//   desktop host, those of its attached programs too), oldest first ([{"thread","person","ended","result","effect","window" that took the drop, "calls"
//   on drop targets [{"method","window","x","y","keys","effect","result"}]}], results as
//   unsigned HRESULTs);
//   "boxes": the modal boxes this program showed, oldest first ([{"window","owner","kind",
//   "caption","text","type","open", "answer" once answered, "path" the open-file dialog chose,
//   "items" of a menu ([{"id","text","flags"}])}]); "answer_box" id: the person clicks the
//   button with that id in the open box; "choose_menu_item" id (0 dismisses the menu);
//   "choose_file" path (none cancels the dialog); "script_answers" answers and "script_files"
//   files ("" cancels): what the next boxes, menus and open-file dialogs take at once;
//   "control" window id: what the control with that id among the window's descendants shows
//   ("window", "id", "class", "text", "rect" [left, top, right, bottom] on the screen, "style",
//   "focused", "visible", "enabled", "checked", "selected", "position", "items");
//   "windows" [pid: of a program attached to this desktop host]: this program's top-level
//   windows, topmost first ("windows": [{"window", "class", "title", "visible"}]); the person at them (at a desktop host, at the windows of every program
//   attached to it too), each answered once the window's thread took it:
//   "click_control" window id; "click_at" window x y [button] and "double_click_at" window x y
//   (client coordinates); "drag" window x y to_x to_y [steps]; "type_into" window id text;
//   "select_item" window id index (a list box's row, or a combo box's through its open list);
//   "drag_trackbar" window id position; "close_window" window; "resize_window" window width
//   height: a resize by its frame; "drop_files" window files x y: files dropped from the file
//   explorer at that client point, on the window or its nearest parent that takes them;
//   "tray_icons": the notification-area icons ([{"window","id","callback_message","tip"}]);
//   "click_tray" window id message: a click on one (message WM_LBUTTONUP, WM_RBUTTONUP...);
//   "shell_runs": what ShellExecuteW was asked, at a desktop host by its attached programs
//   ([{"window","verb","file","parameters","directory","show"}]); "script_shell_results"
//   results: what the next calls give;
//   "set_processes" processes ([{"pid","image","parent","created","kernel","user","handles",
//   "working_set","private_bytes","access_denied"}], image the file name, times as FILETIMEs):
//   this program's process list from now on; "machine_processes": this machine's again;
//   "script_program" program [exit_code] [output] [start_error]: what the program's next run
//   answers (win/system_programs.h); "program_runs": the runs made ([{"program","arguments",
//   "flags"}]);
//   "snapshot" path [window] [screen]: a PNG of the window of this program and its children;
//   with "screen": true, of what the screen shows in the window's rectangle (the message
//   boxes and popup menus open over it included); without "window", of every visible window
//   of this program and its open menus over the whole screen; written to the absolute path
//   (answers "width", "height").
// A record is {"type":"mouse","dx","dy","mouse_data","flags","extra_info","thread","pid"} or
// {"type":"keyboard","vk","scan","flags","extra_info","thread","pid"}, with extra_info as "0x..."
// text and the injecting thread and process.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace vrel::win {

class Desktop;

inline constexpr const char* kControlFolderVariable = "VREL_WIN_CONTROL_DIR";

class ControlEndpoint {
 public:
  // Listens on "<folder>/<name>.sock" (replacing a stale socket) and logs injected records to
  // "<folder>/<name>.input.jsonl".
  static Result<std::unique_ptr<ControlEndpoint>> start(Desktop& desktop, const std::string& folder,
                                                         const std::string& name);
  // Stops listening, ends open connections and removes the socket; the log stays.
  ~ControlEndpoint();

  const std::string& socketPath() const;
  const std::string& inputLogPath() const;

  struct State;

 private:
  explicit ControlEndpoint(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// "<program>-<pid>", the name the process's endpoint and log take.
std::string controlEndpointName();

// Starts the endpoint of `desktop` when the variable names a folder; a failure is reported on
// standard error and leaves the program running without it.
void startControlEndpointFromEnvironment(Desktop& desktop);

}  // namespace vrel::win
