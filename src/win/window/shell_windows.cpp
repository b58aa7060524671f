// The shell's part in windows: notification-area icons, ShellExecuteW, and files dropped on a
// window from the file explorer.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/command_line.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/box_log.h"
#include "win/control_endpoint.h"
#include "win/desktop_calls.h"
#include "win/desktop.h"
#include "win/desktop_link.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/registry.h"
#include "win/window/window_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// What ShellExecuteW answers when no result was scripted: above 32 is success.
constexpr intptr_t kShellSuccess = 42;
constexpr intptr_t kShellFileNotFound = 2;     // SE_ERR_FNF
constexpr intptr_t kShellAccessDenied = 5;     // SE_ERR_ACCESSDENIED

// "runas" as the shell does it once the person allowed it: the program starts as an elevated
// process of the same computer (attached to its desktop host, so it shares its registry, and
// in a session of its own), started by the computer, not by the asking program. Nobody drives
// it: its boxes take their default answer and are logged in the host's folder.
intptr_t startElevated(const std::string& hostFolder, std::u16string_view file, std::u16string_view parameters) {
  const std::string program = utf16::toUtf8(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) return kShellFileNotFound;
  auto started = Process::start({.program = program,
                                 .args = splitWindowsArguments(utf16::toUtf8(parameters)),
                                 .addedEnv = {{kDesktopHostVariable, hostFolder},
                                              {kElevatedVariable, "1"},
                                              {kUnattendedVariable, "1"}},
                                 .removedEnv = {kControlFolderVariable},
                                 .errors = Stdio::kInherit,
                                 .newSession = true});
  if (!started) return kShellAccessDenied;
  // The shell does not wait for what it started, but the system reaps it when it ends.
  std::thread([process = std::move(*started)]() mutable { (void)process.wait(); }).detach();
  return kShellSuccess;
}

}  // namespace

Result<void> Desktop::shellNotifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("Shell_NotifyIconW")) return *err;
  if (data.cbSize != sizeof(NOTIFYICONDATAW) || !s_->windows.contains(data.hWnd)) {
    return systemError(ERROR_INVALID_PARAMETER);
  }
  auto it = std::find_if(s_->trayIcons.begin(), s_->trayIcons.end(),
                         [&](const TrayIcon& t) { return t.hwnd == data.hWnd && t.id == data.uID; });
  auto apply = [&](TrayIcon& icon) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = std::u16string(data.szTip, std::find(data.szTip, data.szTip + 128, u'\0'));
  };
  switch (message) {
    case NIM_ADD: {
      if (it != s_->trayIcons.end()) return systemError(ERROR_ALREADY_EXISTS);
      TrayIcon icon{data.hWnd, data.uID, 0, HICON{}, {}};
      apply(icon);
      s_->trayIcons.push_back(icon);
      return ok();
    }
    case NIM_MODIFY:
      if (it == s_->trayIcons.end()) return systemError(ERROR_FILE_NOT_FOUND);
      apply(*it);
      return ok();
    case NIM_DELETE:
      if (it == s_->trayIcons.end()) return systemError(ERROR_FILE_NOT_FOUND);
      s_->trayIcons.erase(it);
      return ok();
    default:
      return systemError(ERROR_INVALID_PARAMETER);
  }
}

Result<intptr_t> Desktop::shellExecute(HWND hwnd, std::u16string_view verb, std::u16string_view file,
                                       std::u16string_view parameters, std::u16string_view directory, int show) {
  std::string hostFolder;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("ShellExecuteW")) return *err;
  }
  // The shell of the computer runs it: its host records it and starts what it starts.
  if (link_) return link_->call<&Desktop::shellExecute>(hwnd, verb, file, parameters, directory, show);
  {
    std::lock_guard lock(s_->mu);
    s_->shellRuns.push_back(ShellRun{hwnd, std::u16string(verb), std::u16string(file), std::u16string(parameters),
                                     std::u16string(directory), show});
    if (!s_->scriptedShellResults.empty()) {
      intptr_t result = s_->scriptedShellResults.front();
      s_->scriptedShellResults.pop_front();
      return result;
    }
    hostFolder = s_->hostFolder;
  }
  // A desktop that is no host's is a computer no other process can join: there a run is
  // recorded only.
  if (verb == u"runas" && !hostFolder.empty()) return startElevated(hostFolder, file, parameters);
  return kShellSuccess;
}

void Desktop::dragAcceptFiles(HWND hwnd, bool accept) {
  WindowEntry facts;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->windows.find(hwnd);
    if (it == s_->windows.end()) return;
    it->second.exStyle = accept ? it->second.exStyle | WS_EX_ACCEPTFILES : it->second.exStyle & ~WS_EX_ACCEPTFILES;
    facts = it->second;
  }
  // The other programs of the computer drop on it through the host.
  if (link_) (void)link_->updateWindow(facts);
}

Result<POINT> Desktop::dragQueryPoint(HDROP drop) {
  std::lock_guard lock(s_->mu);
  GlobalBlock* block = s_->liveBlock("DragQueryPoint", drop);
  if (block == nullptr || block->data->size() < kFileDropHeaderSize) return systemError(ERROR_INVALID_HANDLE);
  DROPFILES header;
  std::memcpy(&header, block->data->data(), sizeof header);
  return header.pt;
}

void Desktop::dragFinish(HDROP drop) {
  std::lock_guard lock(s_->mu);
  if (s_->liveBlock("DragFinish", drop) != nullptr) s_->freeBlock(drop, false);
}

}  // namespace vrel::win
