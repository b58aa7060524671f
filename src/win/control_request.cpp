#include "win/control_request.h"

#include "base/encoding.h"
#include "base/files.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"

namespace vrel::win {

namespace {

std::vector<std::byte> bytesOf(std::string_view text) {
  auto bytes = std::as_bytes(std::span(text));
  return {bytes.begin(), bytes.end()};
}

std::string textOf(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<std::vector<std::byte>> decodeB64(std::string_view field, std::string_view text) {
  auto bytes = base64::decodeRaw(text);
  if (!bytes) return Error::withCause(std::string(field) + ": " + bytes.error().text(), bytes.error());
  return bytesOf(*bytes);
}

OtherProgram programOf(const ControlRequest& r) {
  OtherProgram program;
  if (r.pid != 0) program.processId = r.pid;
  if (!r.image.empty()) program.imageName = utf16::fromUtf8(r.image);
  return program;
}

// What a person copies, in the order a program sets it: files, a bitmap, HTML, text, then any
// other formats as given.
Result<std::vector<ClipboardData>> copiedData(const ControlRequest& r) {
  std::vector<ClipboardData> data;
  if (!r.files.empty()) data.push_back(TRY(clipboardFiles(pathsOf(r.files))));
  if (!r.dibB64.empty()) data.push_back(ClipboardData{CF_DIB, {}, TRY(decodeB64("dib_b64", r.dibB64))});
  if (!r.html.empty()) data.push_back(clipboardHtml(r.html));
  if (!r.text.empty()) data.push_back(clipboardText(r.text));
  for (const ControlFormat& f : r.formats) {
    if ((f.format == 0) == f.name.empty()) return Error("a format has either \"format\" or \"name\"");
    data.push_back(ClipboardData{f.format, utf16::fromUtf8(f.name), TRY(decodeB64("data_b64", f.dataB64))});
  }
  if (data.empty()) return Error("nothing to copy");
  return data;
}

void writeContent(const ClipboardContent& content, json::ObjectWriter& answer, json::Writer& w) {
  answer.field("sequence", content.sequence);
  answer.field("owner_pid", content.ownerProcess);
  answer.field("open", content.openThread != 0);
  w.key("formats");
  w.beginArray();
  for (const ClipboardFormatState& f : content.formats) {
    auto o = w.object();
    o.field("format", f.format).field("name", utf16::toUtf8(f.name)).field("size", static_cast<uint64_t>(f.bytes.size()));
    o.omitEmpty("synthesized", f.synthesized);
  }
  w.endArray();
  if (auto text = content.text()) answer.field("text", *text);
  for (const ClipboardFormatState& f : content.formats) {
    if (f.name == u"HTML Format") answer.field("html", textOf(f.bytes));
  }
  if (content.find(CF_HDROP) == nullptr) return;
  if (auto files = content.files()) {
    w.key("files");
    w.beginArray();
    for (const std::u16string& path : *files) w.string(utf16::toUtf8(path));
    w.endArray();
  } else {
    answer.field("files_error", files.error().text());
  }
}

}  // namespace

std::vector<std::u16string> pathsOf(const std::vector<std::string>& files) {
  std::vector<std::u16string> paths;
  for (const std::string& f : files) paths.push_back(utf16::fromUtf8(f));
  return paths;
}

Result<MouseButton> buttonNamed(std::string_view name) {
  if (name == "left") return MouseButton::kLeft;
  if (name == "right") return MouseButton::kRight;
  if (name == "middle") return MouseButton::kMiddle;
  if (name == "x1") return MouseButton::kX1;
  if (name == "x2") return MouseButton::kX2;
  return Error("unknown button \"" + std::string(name) + "\"");
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlFormat& f) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("format", f.format));
  TRY(o.field("name", f.name));
  TRY(o.field("data_b64", f.dataB64));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlProcess& p) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("pid", p.pid));
  TRY(o.field("image", p.image));
  TRY(o.field("parent", p.parent));
  TRY(o.field("created", p.created));
  TRY(o.field("kernel", p.kernel));
  TRY(o.field("user", p.user));
  TRY(o.field("handles", p.handles));
  TRY(o.field("working_set", p.workingSet));
  TRY(o.field("private_bytes", p.privateBytes));
  TRY(o.field("access_denied", p.accessDenied));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ControlRequest& r) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("op", r.op));
  TRY(o.field("dx", r.dx));
  TRY(o.field("dy", r.dy));
  TRY(o.field("x", r.x));
  TRY(o.field("y", r.y));
  TRY(o.field("delta", r.delta));
  TRY(o.field("button", r.button));
  TRY(o.field("down", r.down));
  TRY(o.field("scan", r.scan));
  TRY(o.field("extended", r.extended));
  TRY(o.field("vk", r.vk));
  TRY(o.field("text", r.text));
  TRY(o.field("title", r.title));
  TRY(o.field("image", r.image));
  TRY(o.field("pid", r.pid));
  TRY(o.field("monitors", r.monitors));
  TRY(o.field("html", r.html));
  TRY(o.field("dib_b64", r.dibB64));
  TRY(o.field("files", r.files));
  TRY(o.field("formats", r.formats));
  TRY(o.field("format", r.format));
  TRY(o.field("name", r.name));
  TRY(o.field("ms", r.ms));
  TRY(o.field("class", r.className));
  TRY(o.field("window", r.window));
  TRY(o.field("parent", r.parent));
  TRY(o.field("flags", r.flags));
  TRY(o.field("layout", r.layout));
  TRY(o.field("path", r.path));
  TRY(o.field("screen", r.screen));
  TRY(o.field("id", r.id));
  TRY(o.field("width", r.width));
  TRY(o.field("height", r.height));
  TRY(o.field("work", r.work));
  TRY(o.field("dpis", r.dpis));
  TRY(o.field("rect", r.rect));
  TRY(o.field("accept_files", r.acceptFiles));
  TRY(o.field("to_x", r.toX));
  TRY(o.field("to_y", r.toY));
  TRY(o.field("steps", r.steps));
  TRY(o.field("index", r.index));
  TRY(o.field("position", r.position));
  TRY(o.field("message", r.message));
  TRY(o.field("answers", r.answers));
  TRY(o.field("results", r.results));
  TRY(o.field("processes", r.processes));
  TRY(o.field("program", r.program));
  TRY(o.field("output", r.output));
  TRY(o.field("exit_code", r.exitCode));
  TRY(o.field("start_error", r.startError));
  return o.finish();
}

std::optional<Result<void>> clipboardOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                               json::Writer& w) {
  Driver& d = desktop.driver();
  if (r.op == "copy") {
    auto data = copiedData(r);
    if (!data) return data.error();
    return d.copy(*data, programOf(r), std::chrono::milliseconds(r.ms));
  }
  if (r.op == "hold_clipboard") {
    std::optional<std::chrono::milliseconds> duration;
    if (r.ms != 0) duration = std::chrono::milliseconds(r.ms);
    return d.holdClipboard(duration, programOf(r));
  }
  if (r.op == "release_clipboard") {
    d.releaseClipboard();
    return ok();
  }
  if (r.op == "clipboard") {
    writeContent(d.clipboard(), answer, w);
    return ok();
  }
  if (r.op == "clipboard_state") {
    writeContent(d.clipboardState(), answer, w);
    return ok();
  }
  if (r.op == "clipboard_data") {
    ClipboardContent content = d.clipboard();
    for (const ClipboardFormatState& f : content.formats) {
      if (r.format != 0 ? f.format == r.format : f.name == utf16::fromUtf8(r.name)) {
        answer.field("data_b64", base64::encodeRaw(textOf(f.bytes)));
        return ok();
      }
    }
    return Error("no such format on the clipboard");
  }
  if (r.op == "global_memory") {
    GlobalMemoryState memory;
    if (r.pid != 0) {
      auto program = d.programGlobalMemory(r.pid);
      if (!program) return program.error();
      memory = std::move(*program);
    } else {
      memory = d.globalMemory();
    }
    answer.field("program_blocks", static_cast<uint64_t>(memory.programBlocks()));
    answer.field("clipboard_blocks", static_cast<uint64_t>(memory.blocks.size() - memory.programBlocks()));
    answer.field("faults", memory.faults);
    return ok();
  }
  return std::nullopt;
}

std::optional<Result<void>> windowOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                            json::Writer& w) {
  Driver& d = desktop.driver();
  const HWND window{r.window};
  if (r.op == "create_window") {
    if (!r.rect.empty() && r.rect.size() != 4) return Error("a window's \"rect\" is left, top, right, bottom");
    const RECT rect = r.rect.empty() ? RECT{0, 0, 800, 600} : RECT{r.rect[0], r.rect[1], r.rect[2], r.rect[3]};
    ForeignWindow foreign{utf16::fromUtf8(r.className), utf16::fromUtf8(r.title), r.pid, utf16::fromUtf8(r.image),
                          rect};
    foreign.parent = HWND{r.parent};
    foreign.acceptsFiles = r.acceptFiles;
    answer.field("window", static_cast<uint64_t>(d.createWindow(foreign)));
    return ok();
  }
  if (r.op == "windows") {
    // The top-level windows of this program, or of the attached program `pid`, topmost first.
    const DWORD self = r.pid != 0 ? r.pid : desktop.getCurrentProcessId();
    std::vector<HWND> mine;
    TRY(desktop.enumWindows([&](HWND h) {
      if (desktop.getWindowThreadProcessId(h).processId == self) mine.push_back(h);
      return true;
    }));
    w.key("windows");
    w.beginArray();
    for (HWND h : mine) {
      auto item = w.object();
      item.field("window", static_cast<uint64_t>(h))
          .field("class", utf16::toUtf8(desktop.getClassName(h).value_or(u"")))
          .field("title", utf16::toUtf8(desktop.getWindowText(h)))
          .field("visible", desktop.isWindowVisible(h));
    }
    w.endArray();
    return ok();
  }
  if (r.op == "click_control") return d.clickControl(window, r.id);
  if (r.op == "resize_window") return d.resizeWindow(window, r.width, r.height);
  if (r.op == "set_foreground") return d.setForeground(window);
  if (r.op == "set_focus") return d.setFocus(window);
  if (r.op == "gui_flags") return d.setGuiThreadFlags(window, r.flags);
  if (r.op == "keyboard_layout") {
    const DWORD thread = desktop.getWindowThreadProcessId(window).threadId;
    if (thread == 0) return systemError(ERROR_INVALID_WINDOW_HANDLE);
    d.setKeyboardLayout(thread, HKL{r.layout});
    return ok();
  }
  if (r.op == "drag_drop") {
    // Answers once the drag has ended; the connection serves nothing else meanwhile.
    const DragDropOutcome outcome = TRY(doDragDropFiles(desktop, pathsOf(r.files), DROPEFFECT_COPY));
    answer.field("dropped", outcome.dropped);
    answer.field("effect", outcome.effect);
    answer.field("window", static_cast<uint64_t>(outcome.target));
    return ok();
  }
  if (r.op == "start_file_drag") return d.startFileDrag(pathsOf(r.files));
  if (r.op == "drags") {
    w.key("drags");
    w.beginArray();
    for (const DragRecord& drag : d.drags()) {
      auto o = w.object();
      o.field("thread", drag.thread).field("person", drag.person).field("ended", drag.ended);
      o.field("result", static_cast<uint32_t>(drag.result)).field("effect", drag.effect);
      o.field("window", static_cast<uint64_t>(drag.dropWindow));
      w.key("calls");
      w.beginArray();
      for (const DropTargetCall& call : drag.calls) {
        auto c = w.object();
        c.field("method", call.method).field("window", static_cast<uint64_t>(call.window));
        c.field("x", call.pt.x).field("y", call.pt.y).field("keys", call.keys).field("effect", call.effect);
        c.field("result", static_cast<uint32_t>(call.result));
      }
      w.endArray();
    }
    w.endArray();
    return ok();
  }
  return std::nullopt;
}

std::optional<Result<void>> boxOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer,
                                         json::Writer& w) {
  Driver& d = desktop.driver();
  if (r.op == "boxes") {
    w.key("boxes");
    w.beginArray();
    for (const ShownBox& box : d.shownBoxes()) {
      auto b = w.object();
      b.field("window", static_cast<uint64_t>(box.window)).field("owner", static_cast<uint64_t>(box.owner));
      b.field("kind", box.kind).field("caption", utf16::toUtf8(box.caption)).field("text", utf16::toUtf8(box.text));
      b.field("type", box.type);
      b.field("open", !box.answer.has_value());
      if (box.answer) b.field("answer", static_cast<int64_t>(*box.answer));
      if (box.path) b.field("path", utf16::toUtf8(*box.path));
      if (box.kind != "menu") continue;
      w.key("items");
      w.beginArray();
      for (const MenuItem& item : box.items) {
        auto i = w.object();
        i.field("id", item.id).field("text", utf16::toUtf8(item.text)).field("flags", item.flags);
      }
      w.endArray();
    }
    w.endArray();
    return ok();
  }
  if (r.op == "answer_box") return d.answerBox(r.id);
  if (r.op == "script_answers") {
    d.scriptAnswers({r.answers.begin(), r.answers.end()});
    return ok();
  }
  if (r.op == "choose_menu_item") return d.chooseMenuItem(r.id);
  if (r.op == "choose_file") {
    // No path cancels the dialog.
    if (r.path.empty()) return d.chooseFile(std::nullopt);
    return d.chooseFile(utf16::fromUtf8(r.path));
  }
  if (r.op == "script_files") {
    std::vector<std::optional<std::u16string>> paths;
    for (const std::string& f : r.files) {
      paths.push_back(f.empty() ? std::nullopt : std::optional(utf16::fromUtf8(f)));
    }
    d.scriptFiles(std::move(paths));
    return ok();
  }
  if (r.op == "control") {
    auto control = d.control(HWND{r.window}, r.id);
    if (!control) return control.error();
    const ControlState state = d.controlState(*control);
    answer.field("window", static_cast<uint64_t>(*control)).field("id", state.id);
    answer.field("class", utf16::toUtf8(state.className)).field("text", utf16::toUtf8(state.text));
    answer.field("rect", std::vector<int32_t>{state.rect.left, state.rect.top, state.rect.right, state.rect.bottom});
    answer.field("style", state.style);
    answer.field("focused", state.focused).field("visible", state.visible).field("enabled", state.enabled);
    answer.field("checked", state.checked).field("selected", state.selected).field("position", state.position);
    std::vector<std::string> items;
    for (const std::u16string& item : state.items) items.push_back(utf16::toUtf8(item));
    answer.field("items", items);
    return ok();
  }
  return std::nullopt;
}

std::optional<Result<void>> snapshotOperation(Desktop& desktop, const ControlRequest& r, json::ObjectWriter& answer) {
  if (r.op != "snapshot") return std::nullopt;
  if (!r.path.starts_with('/')) return Error("a snapshot needs an absolute \"path\"");
  Graphics& graphics = Graphics::of(desktop);
  if (r.screen && r.window == 0) return Error("a snapshot of the screen over a window needs its \"window\"");
  auto image = r.window == 0 ? graphics.snapshotScreen()
               : r.screen    ? graphics.snapshotScreenOver(HWND{r.window})
                             : graphics.snapshotWindow(HWND{r.window});
  if (!image) return image.error();
  auto png = snapshotPNG(*image);
  if (!png) return png.error();
  if (auto written = replaceFile(r.path, *png); !written) return written.error();
  answer.field("width", image->width).field("height", image->height);
  return ok();
}

}  // namespace vrel::win
