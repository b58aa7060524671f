#include "wine_clipboard.h"

#include <algorithm>
#include <thread>

#include "base/files.h"
#include "base/utf8_path.h"

namespace vrel::interop {

namespace {

// A step of the program under Wine takes a moment, many more on a loaded machine.
constexpr auto kStepPatience = std::chrono::seconds(60);

std::string afterWord(const std::string& line, std::string_view word) {
  return line.substr(word.size() + 1);
}

}  // namespace

std::string windowsPathOf(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  std::ranges::replace(path, '/', '\\');
  return path;
}

std::string linuxPathOf(const std::string& windowsPath) {
  std::string path = windowsPath.starts_with("Z:") || windowsPath.starts_with("z:") ? windowsPath.substr(2) : windowsPath;
  std::ranges::replace(path, '\\', '/');
  return path;
}

WineClipboard::WineClipboard(WindowsHost& host, std::string program, std::string folder)
    : host_(host), program_(std::move(program)), folder_(std::move(folder)) {}

Result<std::vector<std::string>> WineClipboard::run(const std::vector<std::string>& args) {
  auto p = TRY(host_.run(program_, args));
  const std::optional<int> code = p->exitCode(kStepPatience);
  std::vector<std::string> lines = p->output().linesAtEnd();
  if (code != 0) return Error(args[0] + " on the Windows clipboard failed:\n" + p->transcript());
  return lines;
}

Result<WinePaste> WineClipboard::paste() {
  // Each paste in a folder of its own, so that nothing of an earlier one is taken for it.
  const std::string folder = pathInFolder(folder_, "paste-" + std::to_string(++runs_));
  TRY(makeFolders(folder));
  WinePaste pasted;
  for (const std::string& line : TRY(run({"paste", windowsPathOf(folder)}))) {
    const auto content = [&](const char* name) { return readFileBounded(pathInFolder(folder, name), 64u << 20); };
    if (line.starts_with("sequence ")) {
      pasted.sequence = static_cast<uint32_t>(std::stoul(afterWord(line, "sequence")));
    } else if (line.starts_with("format ")) {
      const std::string rest = afterWord(line, "format");
      const size_t blank = rest.find(' ');
      pasted.formats.push_back(blank == std::string::npos ? rest : rest.substr(blank + 1));
    } else if (line.starts_with("text ")) {
      pasted.text = TRY(content("text.txt"));
    } else if (line.starts_with("png ")) {
      pasted.png = TRY(content("image.png"));
    } else if (line.starts_with("dib ")) {
      pasted.dib = TRY(content("image.dib"));
    } else if (line.starts_with("file ")) {
      pasted.files.push_back(afterWord(line, "file"));
    } else if (line.starts_with("marker ")) {
      pasted.marker = afterWord(line, "marker");
    }
  }
  return pasted;
}

Result<WinePaste> WineClipboard::pasteOnce(const std::function<bool(const WinePaste&)>& wanted,
                                           std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    WinePaste pasted = TRY(paste());
    if (wanted(pasted) || std::chrono::steady_clock::now() > until) return pasted;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

Result<uint32_t> copiedSequence(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.starts_with("copied ")) return static_cast<uint32_t>(std::stoul(afterWord(line, "copied")));
  }
  return Error("the copy said nothing");
}

}  // namespace

Result<uint32_t> WineClipboard::copyText(const std::string& text) {
  const std::string file = pathInFolder(folder_, "copy-" + std::to_string(++runs_) + ".txt");
  TRY(replaceFile(file, text));
  return copiedSequence(TRY(run({"copy-text", windowsPathOf(file)})));
}

Result<uint32_t> WineClipboard::copyImage(const std::string& dib) {
  const std::string file = pathInFolder(folder_, "copy-" + std::to_string(++runs_) + ".dib");
  TRY(replaceFile(file, dib));
  return copiedSequence(TRY(run({"copy-image", windowsPathOf(file)})));
}

Result<uint32_t> WineClipboard::copyFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> args = {"copy-files"};
  for (const std::string& path : paths) args.push_back(windowsPathOf(path));
  return copiedSequence(TRY(run(args)));
}

Result<std::unique_ptr<WineProcess>> WineClipboard::watch(int seconds) {
  auto watcher = TRY(host_.run(program_, {"watch", std::to_string(seconds)}));
  watcher->setEndWithin(std::chrono::milliseconds(0));
  if (watcher->output().waitFor([](const std::string& line) { return line == "watching"; }, 0, kWinePrefixMade) < 0) {
    return Error("the clipboard's watcher never started:\n" + watcher->transcript());
  }
  return watcher;
}

}  // namespace vrel::interop
