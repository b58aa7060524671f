#include "desktop_control.h"

#include <fcntl.h>

#include "base/encoding.h"
#include "base/files.h"
#include "win/local_socket.h"

namespace vrel::e2e {

Result<DesktopControl> DesktopControl::connect(const std::string& socketPath) {
  UniqueFd fd = TRY(win::connectLocal(socketPath));
  // The reader and the writer each own a descriptor of the one socket.
  UniqueFd second(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!second.valid()) return Error::fromErrno("dup", errno);
  auto reader = TRY(PipeReader::adopt(std::move(fd)));
  auto writer = TRY(PipeWriter::adopt(std::move(second)));
  return DesktopControl(std::move(reader), std::move(writer));
}

Result<json::Value> DesktopControl::call(const std::string& request) {
  TRY(writer_->write(request + "\n"));
  const std::string line = TRY(lines_->next());
  json::Value answer = TRY(json::parse(line, json::kStrict));
  const json::Value* okFlag = answer.find("ok");
  if (okFlag == nullptr || okFlag->asBool() != true) {
    const json::Value* error = answer.find("error");
    const std::string* text = error != nullptr ? error->asString() : nullptr;
    return Error(request + ": " + (text != nullptr ? *text : line));
  }
  return answer;
}

Result<DesktopControl::Point> DesktopControl::cursor() {
  const json::Value answer = TRY(call(R"({"op":"state"})"));
  const json::Value* cursor = answer.find("cursor");
  if (cursor == nullptr) return Error("state without cursor");
  auto x = integerOf(*cursor, "x");
  auto y = integerOf(*cursor, "y");
  if (!x || !y) return Error("cursor without x and y");
  return Point{*x, *y};
}

Result<std::vector<int64_t>> DesktopControl::keysDown() {
  const json::Value answer = TRY(call(R"({"op":"state"})"));
  const json::Value* keys = answer.find("keys_down");
  if (keys == nullptr || keys->asArray() == nullptr) return Error("state without keys_down");
  std::vector<int64_t> out;
  for (const json::Value& k : *keys->asArray()) {
    if (auto n = k.asNumber()) out.push_back(static_cast<int64_t>(*n));
  }
  return out;
}

Result<std::vector<json::Value>> DesktopControl::injected() {
  const json::Value answer = TRY(call(R"({"op":"injected"})"));
  const json::Value* records = answer.find("records");
  if (records == nullptr || records->asArray() == nullptr) return Error("injected without records");
  return *records->asArray();
}

namespace {

// Answers carry more than a reader takes; each reads its own keys.
constexpr json::Mode kAnswer{.unknownKeys = json::UnknownKeys::kIgnore};

template <typename T>
Result<T> decodeAnswer(const json::Value& answer) {
  T out;
  TRY(decodeJson(answer, kAnswer, out));
  return out;
}

}  // namespace

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::ClipboardFormat& f) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("format", f.format));
  TRY(o.field("name", f.name));
  TRY(o.field("size", f.size));
  TRY(o.field("synthesized", f.synthesized));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::Clipboard& c) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("sequence", c.sequence));
  TRY(o.field("owner_pid", c.ownerPid));
  TRY(o.field("open", c.open));
  TRY(o.field("formats", c.formats));
  TRY(o.field("text", c.text));
  TRY(o.field("html", c.html));
  TRY(o.field("files", c.files));
  TRY(o.field("files_error", c.filesError));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::GlobalMemory& m) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("program_blocks", m.programBlocks));
  TRY(o.field("clipboard_blocks", m.clipboardBlocks));
  TRY(o.field("faults", m.faults));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::DropCall& c) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("method", c.method));
  TRY(o.field("window", c.window));
  TRY(o.field("x", c.x));
  TRY(o.field("y", c.y));
  TRY(o.field("keys", c.keys));
  TRY(o.field("effect", c.effect));
  TRY(o.field("result", c.result));
  return o.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::Drag& d) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("thread", d.thread));
  TRY(o.field("person", d.person));
  TRY(o.field("ended", d.ended));
  TRY(o.field("result", d.result));
  TRY(o.field("effect", d.effect));
  TRY(o.field("window", d.window));
  TRY(o.field("calls", d.calls));
  return o.finish();
}

Result<void> DesktopControl::copy(const Copy& what) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("op", std::string("copy"));
    o.omitEmpty("files", what.files);
    o.omitEmpty("dib_b64", what.dib.empty() ? std::string() : base64::encodeRaw(what.dib));
    o.omitEmpty("html", what.html);
    o.omitEmpty("text", what.text);
    o.omitEmpty("pid", what.pid);
    o.omitEmpty("image", what.image);
    o.omitEmpty("ms", static_cast<uint32_t>(what.patience.count()));
  }
  const std::string request = TRY(std::move(w).finish());
  TRY(call(request));
  return ok();
}

Result<void> DesktopControl::copyText(std::string text) {
  Copy what;
  what.text = std::move(text);
  return copy(what);
}

Result<void> DesktopControl::holdClipboard(std::chrono::milliseconds duration) {
  TRY(call(R"({"op":"hold_clipboard","ms":)" + std::to_string(duration.count()) + "}"));
  return ok();
}

Result<void> DesktopControl::releaseClipboard() {
  TRY(call(R"({"op":"release_clipboard"})"));
  return ok();
}

Result<uint64_t> DesktopControl::createWindow(const Window& window) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("op", std::string("create_window")).field("class", window.className).field("pid", window.pid);
    o.field("image", window.image).field("parent", window.parent);
    if (!window.rect.empty()) o.field("rect", window.rect);
    o.omitEmpty("accept_files", window.acceptFiles);
  }
  const std::string request = TRY(std::move(w).finish());
  const json::Value answer = TRY(call(request));
  auto handle = integerOf(answer, "window");
  if (!handle) return Error("no window in the answer");
  return static_cast<uint64_t>(*handle);
}

Result<DesktopControl::DragDrop> DesktopControl::dragDrop(const std::vector<std::string>& files) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("op", std::string("drag_drop")).field("files", files);
  }
  const std::string request = TRY(std::move(w).finish());
  const json::Value answer = TRY(call(request));
  const json::Value* dropped = answer.find("dropped");
  return DragDrop{.dropped = dropped != nullptr && dropped->asBool().value_or(false),
                  .copied = integerOf(answer, "effect") == 1,
                  .window = static_cast<uint64_t>(integerOf(answer, "window").value_or(0))};
}

Result<void> DesktopControl::startFileDrag(const std::vector<std::string>& files) {
  json::Writer w;
  {
    auto o = w.object();
    o.field("op", std::string("start_file_drag")).field("files", files);
  }
  const std::string request = TRY(std::move(w).finish());
  TRY(call(request));
  return ok();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DesktopControl::Drag& d);

Result<std::vector<DesktopControl::Drag>> DesktopControl::drags() {
  const json::Value answer = TRY(call(R"({"op":"drags"})"));
  const json::Value* list = answer.find("drags");
  if (list == nullptr || list->asArray() == nullptr) return Error("drags without drags");
  std::vector<Drag> out(list->asArray()->size());
  for (size_t i = 0; i < out.size(); ++i) TRY(decodeJson((*list->asArray())[i], kAnswer, out[i]));
  return out;
}

Result<void> DesktopControl::setForeground(uint64_t window) {
  TRY(call(R"({"op":"set_foreground","window":)" + std::to_string(window) + "}"));
  return ok();
}

Result<void> DesktopControl::setFocus(uint64_t window) {
  TRY(call(R"({"op":"set_focus","window":)" + std::to_string(window) + "}"));
  return ok();
}

Result<void> DesktopControl::setGuiThreadFlags(uint64_t window, uint32_t flags) {
  TRY(call(R"({"op":"gui_flags","window":)" + std::to_string(window) + R"(,"flags":)" + std::to_string(flags) + "}"));
  return ok();
}

Result<DesktopControl::Clipboard> DesktopControl::clipboard() {
  return decodeAnswer<Clipboard>(TRY(call(R"({"op":"clipboard"})")));
}

Result<DesktopControl::Clipboard> DesktopControl::clipboardState() {
  return decodeAnswer<Clipboard>(TRY(call(R"({"op":"clipboard_state"})")));
}

Result<std::string> DesktopControl::clipboardData(uint32_t format) {
  const json::Value answer = TRY(call(R"({"op":"clipboard_data","format":)" + std::to_string(format) + "}"));
  const json::Value* data = answer.find("data_b64");
  if (data == nullptr || data->asString() == nullptr) return Error("clipboard_data without data_b64");
  return base64::decodeRaw(*data->asString());
}

Result<DesktopControl::GlobalMemory> DesktopControl::globalMemory(uint32_t pid) {
  return decodeAnswer<GlobalMemory>(TRY(call(R"({"op":"global_memory","pid":)" + std::to_string(pid) + "}")));
}

Result<Process> startDesktopHost(const std::string& program, const std::string& folder) {
  TRY(makeFolders(folder));
  Process host = TRY(Process::start({.program = program, .args = {folder}, .output = Stdio::kPipe,
                                     .errors = Stdio::kInherit}));
  LineReader lines(*host.output(), 256);
  auto ready = lines.next();
  if (!ready || *ready != "ready") return Error("desktop host in " + folder + " did not start");
  return host;
}

std::string desktopControlSocket(const std::string& folder) { return folder + "/desktop.sock"; }

std::optional<int64_t> integerOf(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  if (found == nullptr || !found->asNumber()) return std::nullopt;
  return static_cast<int64_t>(*found->asNumber());
}

}  // namespace vrel::e2e
