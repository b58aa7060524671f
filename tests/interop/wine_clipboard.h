// The clipboard of the Windows computer under Wine, as another Windows program of it meets it:
// vrel-wine-clipboard.exe (the Windows build's) pastes and copies there, run on the computer's
// host once per step. The sharing tests and the clipboard benchmark read and fill it through this.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "windows_host.h"

namespace vrel::interop {

// The Windows name of a Linux path, on Wine's drive Z:, and the Linux path of such a name.
std::string windowsPathOf(const std::string& linuxPath);
std::string linuxPathOf(const std::string& windowsPath);

// What a person pasting on the Windows computer would get.
struct WinePaste {
  uint32_t sequence = 0;
  std::vector<std::string> formats;  // registered formats by name, predefined ones by number
  std::optional<std::string> text;   // CF_UNICODETEXT, as UTF-8
  std::optional<std::string> png;    // the "PNG" format's bytes
  std::optional<std::string> dib;    // CF_DIB's bytes
  std::vector<std::string> files;    // the file drop's paths, as Windows names them
  std::string marker;                // the shared clipboard's origin marker, "" without one
};

class WineClipboard {
 public:
  // `program` is vrel-wine-clipboard.exe; `folder`, a Linux folder of the test's for the
  // content it pastes.
  WineClipboard(WindowsHost& host, std::string program, std::string folder);

  Result<WinePaste> paste();
  // Pastes until `wanted` holds, or `limit` passes: the last paste.
  Result<WinePaste> pasteOnce(const std::function<bool(const WinePaste&)>& wanted, std::chrono::milliseconds limit);

  // Another program copies: a text, a bitmap (the bytes of a CF_DIB), or files (Linux paths,
  // named to Windows on Z:). The clipboard's sequence after the copy.
  Result<uint32_t> copyText(const std::string& text);
  Result<uint32_t> copyImage(const std::string& dib);
  Result<uint32_t> copyFiles(const std::vector<std::string>& paths);

  // A program that waits for changes of the clipboard, looking at its sequence every millisecond,
  // and writes "changed <sequence> text <bytes>" once a program can read the new content (the
  // text's size, 0 without one); from "watching" on. It ends after `seconds`.
  Result<std::unique_ptr<WineProcess>> watch(int seconds);

 private:
  // Runs the program with `args` to its end: its lines, or its failure.
  Result<std::vector<std::string>> run(const std::vector<std::string>& args);

  WindowsHost& host_;
  const std::string program_;
  const std::string folder_;
  int runs_ = 0;
};

}  // namespace vrel::interop
