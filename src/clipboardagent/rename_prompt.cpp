#include "clipboardagent/rename_prompt.h"

#include <fstream>

#include "base/calendar.h"
#include "base/utf8_path.h"
#include "filenaming/name_rules.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::clipboardagent {
namespace {

// The first bytes of a file; nothing when it cannot be read.
std::string filePreview(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  std::string bytes(kPreviewBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(in.bad() ? 0 : static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

FilePrompt::FilePrompt(const Options& options)
    : desktop_(*options.desktop),
      events_(*options.events),
      parentPid_(options.parentPid),
      fileAlternativeFormat_(options.fileAlternativeFormat),
      clock_(*options.clock),
      stop_(Context::background(*options.clock)),
      dialogs_([this](std::string_view, std::string_view what) {
        // The prompt must still be settled, or no paste would be held back again.
        (void)results_.trySend(PasteChoice{{}, {}, {}, Error(std::string(what))});
      }) {}

FilePrompt::~FilePrompt() {
  enabled_.store(false);
  if (const win::HWND open = dialog_.open(); open != win::kNoWindow) (void)desktop_.postMessage(open, win::WM_CLOSE, 0, 0);
  stop_.cancel();
  results_.close();
  dialogs_.waitAll();
  if (hookThread_.joinable()) {
    (void)desktop_.postThreadMessage(hookThreadId_.load(), win::WM_QUIT, 0, 0);
    hookThread_.join();
  }
}

Result<void> FilePrompt::configure(bool enabled) {
  if (!hookThread_.joinable()) {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    hookThread_ = std::thread([this, &ready] { hookLoop(ready); });
    started.wait();
  }
  auto done = std::make_shared<Channel<std::optional<Error>>>(1);
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  TRY(configurations_.send(Context::background(clock_), Configuration{enabled, done, claimed}));
  const auto withdrawn = [&] { return !claimed->exchange(true); };
  // The hook thread may have taken it already, woken by an earlier switch's message: then it
  // is answered like any other.
  if (auto posted = desktop_.postThreadMessage(hookThreadId_.load(), kPromptConfigureMessage, 0, 0);
      !posted && withdrawn()) {
    return posted.error();
  }
  if (waitFirst({done.get()}, Deadline::after(clock_, kPromptReplyLimit), clock_) != 0) {
    (void)withdrawn();
    return Error(std::string(kErrPromptNoReply));
  }
  if (std::optional<Error> failed = *done->tryReceive()) return *failed;
  return ok();
}

void FilePrompt::hookLoop(std::promise<void>& ready) {
  win::MSG msg;
  (void)desktop_.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_NOREMOVE);
  hookThreadId_.store(desktop_.getCurrentThreadId());
  ready.set_value();
  for (;;) {
    auto got = desktop_.getMessage(msg, win::kNoWindow, 0, 0);
    if (!got || !*got) break;
    if (msg.hwnd == win::kNoWindow && msg.message == kPromptConfigureMessage) {
      // Every waiting request, in order, so that no switch is left a message behind; one that
      // its sender withdrew (unposted, or given up on) is not applied.
      while (std::optional<Configuration> request = configurations_.tryReceive()) {
        if (request->claimed->exchange(true)) continue;
        (void)request->done->trySend(apply(request->enabled));
      }
      continue;
    }
    desktop_.translateMessage(msg);
    desktop_.dispatchMessage(msg);
  }
  if (hook_) (void)desktop_.unhookWindowsHookEx(*hook_);
  hook_.reset();
  // It lives as long as the prompt: a thread whose queue failed answers no switch, and each
  // switch says so after its time.
  waitFirst({&stop_.context()}, Deadline::never(), clock_);
}

std::optional<Error> FilePrompt::apply(bool enabled) {
  enabled_.store(enabled);
  if (!enabled) {
    if (const win::HWND open = dialog_.open(); open != win::kNoWindow) {
      (void)desktop_.postMessage(open, win::WM_CLOSE, 0, 0);
    }
    if (hook_) (void)desktop_.unhookWindowsHookEx(*hook_);
    hook_.reset();
    key_ = 0;
    return std::nullopt;
  }
  if (hook_) return std::nullopt;
  if (!routeOpen_.load()) {
    auto route = clipboardroute::Open(events_, static_cast<uint32_t>(parentPid_));
    if (!route) {
      enabled_.store(false);
      return Error(std::string(kErrKeyboardStateUnavailable));
    }
    route_ = std::move(*route);
    routeOpen_.store(true);
  }
  auto hook = desktop_.setWindowsHookEx(
      win::WH_KEYBOARD_LL,
      [this](int code, win::WPARAM wParam, win::LPARAM lParam) { return keyboard(code, wParam, lParam); },
      win::HINSTANCE{}, 0);
  if (!hook) {
    enabled_.store(false);
    return hook.error();
  }
  hook_ = *hook;
  return std::nullopt;
}

win::LRESULT FilePrompt::keyboard(int code, win::WPARAM wParam, win::LPARAM lParam) {
  const win::HHOOK hook = hook_.value_or(win::HHOOK{});
  if (code < 0 || lParam == 0) return desktop_.callNextHookEx(hook, code, wParam, lParam);
  const auto& key = *reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lParam);
  if (key.dwExtraInfo == kPromptInjectedTag) return desktop_.callNextHookEx(hook, code, wParam, lParam);
  if (key_ != 0 && key.vkCode == key_) {
    // The held-back key's repeats and release never reach the window either.
    if (wParam == win::WM_KEYUP || wParam == win::WM_SYSKEYUP) key_ = 0;
    return 1;
  }
  if (!intercepts(wParam, key)) return desktop_.callNextHookEx(hook, code, wParam, lParam);
  key_ = static_cast<uint8_t>(key.vkCode);
  return 1;
}

bool FilePrompt::intercepts(win::WPARAM message, const win::KBDLLHOOKSTRUCT& key) {
  if ((message != win::WM_KEYDOWN && message != win::WM_SYSKEYDOWN) || !enabled_.load() || busy_.load()) return false;
  if (keyDown(win::VK_MENU) || keyDown(win::VK_LWIN) || keyDown(win::VK_RWIN)) return false;
  const bool ctrl = keyDown(win::VK_CONTROL);
  const bool shift = keyDown(win::VK_SHIFT);
  if (!((key.vkCode == kVkV && ctrl && !shift) || (key.vkCode == win::VK_INSERT && shift && !ctrl))) return false;
  if (!keyboardLocal() || !desktop_.isClipboardFormatAvailable(fileAlternativeFormat_)) return false;
  const auto [target, fileView] = explorerPasteTarget(desktop_);
  if (!fileView) return false;
  // Busy before the request is seen, so that the main thread's clearing always comes after.
  if (busy_.exchange(true)) return false;
  if (!requests_.trySend(target)) {
    busy_.store(false);
    return false;
  }
  return true;
}

bool FilePrompt::keyboardLocal() const { return routeOpen_.load() && route_.Local(); }

bool FilePrompt::keyDown(uint8_t vk) const { return (desktop_.getAsyncKeyState(vk) & 0x8000) != 0; }

void FilePrompt::startDialog(const PasteTarget& target, std::string path) {
  dialogs_.launch("rename dialog", [this, target, path = std::move(path)]() mutable {
    (void)results_.send(stop_.context(), askName(target, std::move(path)));
  });
}

PasteChoice FilePrompt::askName(const PasteTarget& target, std::string path) {
  PasteChoice choice{target, std::move(path), {}, {}};
  const MonoTime started = clock_.now();
  while (keyDown(win::VK_CONTROL) || keyDown(win::VK_SHIFT) || keyDown(kVkV) || keyDown(win::VK_INSERT)) {
    if (clock_.now() - started >= kKeyReleaseLimit) {
      choice.err = Error(std::string(kErrReleaseKeys));
      return choice;
    }
    if (!stop_.context().sleep(kKeyReleasePoll)) return choice;
  }
  // Abandoned without a word when the paste would no longer land where it was aimed.
  const auto [now, fileView] = explorerPasteTarget(desktop_);
  if (!keyboardLocal() || !fileView || now.window != target.window || now.focus != target.focus ||
      now.sequence != target.sequence) {
    return choice;
  }
  const std::string extension = filenaming::fileExtension(choice.path);
  const std::string preview = extension == ".txt" ? filePreview(choice.path) : std::string();
  const std::string stem = filenaming::suggestedFileStem(choice.path, preview, localCalendar(clock_.wallNow()));
  auto name = dialog_.show(target.window, stem, extension);
  if (name) {
    choice.name = std::move(*name);
  } else {
    choice.err = name.error();
  }
  return choice;
}

}  // namespace vrel::clipboardagent
