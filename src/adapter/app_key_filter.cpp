#include "adapter/app_key_filter.h"

#include <fmt/core.h>

#include <array>
#include <optional>
#include <thread>

#include "adapter/tags.h"
#include "appkeys/filter.h"
#include "base/task.h"
#include "win/errors.h"

namespace vrel::adapter {

namespace {

using Done = Channel<std::monostate>;
using Readiness = Channel<std::optional<Error>>;

struct Update {
  std::vector<appkeys::Rule> rules;
  std::shared_ptr<Done> done;
};

}  // namespace

bool appKeyExtended(uint16_t virtualKey) {
  return (virtualKey >= 0x21 && virtualKey <= 0x28) || (virtualKey >= 0x2C && virtualKey <= 0x2E) ||
         virtualKey == 0x5D || virtualKey == 0x6F;
}

// Everything below `updates` and `stopped` is touched only on the filter thread: both hooks run
// inside its message loop.
struct AppKeyFilter::Thread {
  Thread(const Platform& p, AppKeyEpoch e, std::vector<appkeys::Rule> r)
      : life(p.life.lock()), platform(p), epoch(std::move(e)), rules(std::move(r)) {}

  void run(const std::shared_ptr<Readiness>& ready);
  void pump();
  void refreshForeground();
  win::LRESULT keyboardHook(int code, win::WPARAM wParam, win::LPARAM lParam);
  struct Decision {
    bool blocked = false;
    uint16_t replacement = 0;
  };
  Decision keyAction(uint16_t key, bool down, win::HWND window, win::DWORD pid, uint64_t now);
  void sendReplacement(uint16_t key);

  // A forgotten thread may wake after its adapter and desktop are gone: it keeps them.
  const std::shared_ptr<const void> life;
  const Platform platform;
  const AppKeyEpoch epoch;
  Channel<Update> updates{1};
  const std::shared_ptr<Stopped> stopped = std::make_shared<Stopped>(1);
  std::atomic<win::DWORD> id{0};

  win::HHOOK hook{};
  uint64_t lastEpoch = 0;
  appkeys::Filter filter;
  std::vector<appkeys::Rule> rules;
  win::HWND foreground{};
  win::DWORD pid = 0;
  std::array<bool, 256> keys{};
  std::array<uint16_t, 256> replacements{};
};

void AppKeyFilter::Thread::run(const std::shared_ptr<Readiness>& ready) {
  win::Messages& messages = platform.messages;
  id = messages.getCurrentThreadId();
  win::MSG msg;
  messages.peekMessage(msg, win::kNoWindow, 0, 0, win::PM_NOREMOVE);
  lastEpoch = epoch->load();
  for (uint16_t k = 0; k < 256; ++k) {
    if (appkeys::ValidKey(k) && (platform.input.getAsyncKeyState(k) & 0x8000) != 0) filter.SeedHeld(k);
  }
  refreshForeground();

  auto foregroundHook = platform.foreground.setWinEventHook(
      win::EVENT_SYSTEM_FOREGROUND, win::EVENT_SYSTEM_FOREGROUND, win::HINSTANCE{},
      [this](win::HWINEVENTHOOK, win::DWORD, win::HWND, int32_t, int32_t, win::DWORD, win::DWORD) {
        refreshForeground();
      },
      0, 0, win::WINEVENT_OUTOFCONTEXT);
  if (!foregroundHook) {
    (void)ready->trySend(Error::withCause("suivi de l’application active : " + foregroundHook.error().text(),
                                          foregroundHook.error()));
    return;
  }
  auto module = messages.getModuleHandle();
  auto installed = platform.hooks.setWindowsHookEx(
      win::WH_KEYBOARD_LL,
      [this](int code, win::WPARAM wParam, win::LPARAM lParam) { return keyboardHook(code, wParam, lParam); },
      module ? *module : win::HINSTANCE{}, 0);
  if (!installed) {
    (void)ready->trySend(
        Error::withCause("filtre clavier Windows : " + installed.error().text(), installed.error()));
    (void)platform.foreground.unhookWinEvent(*foregroundHook);
    return;
  }
  hook = *installed;
  (void)ready->trySend(std::nullopt);
  pump();
  (void)platform.hooks.unhookWindowsHookEx(hook);
  (void)platform.foreground.unhookWinEvent(*foregroundHook);
}

void AppKeyFilter::Thread::pump() {
  win::Messages& messages = platform.messages;
  win::MSG msg;
  for (;;) {
    auto got = messages.getMessage(msg, win::kNoWindow, 0, 0);
    if (!got || !*got) return;
    if (msg.message == wmAppKeysRefresh && msg.hwnd == win::kNoWindow) {
      if (auto update = updates.tryReceive()) {
        rules = std::move(update->rules);
        refreshForeground();
        update->done->close();
      }
      continue;
    }
    messages.translateMessage(msg);
    messages.dispatchMessage(msg);
  }
}

void AppKeyFilter::Thread::refreshForeground() {
  foreground = platform.foreground.getForegroundWindow();
  pid = 0;
  keys.fill(false);
  replacements.fill(0);
  if (foreground == win::kNoWindow) return;
  pid = platform.foreground.getWindowThreadProcessId(foreground).processId;
  // A program whose name cannot be read matches no rule.
  std::string name = windowsProcessBasename(platform.foreground, pid);
  if (name.empty()) return;
  appkeys::KeyActions actions = appkeys::Actions(rules, name);
  keys = actions.blocked;
  replacements = actions.replacements;
}

win::LRESULT AppKeyFilter::Thread::keyboardHook(int code, win::WPARAM wParam, win::LPARAM lParam) {
  const auto* event = reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lParam);
  const bool keyMessage = wParam == win::WM_KEYDOWN || wParam == win::WM_KEYUP || wParam == win::WM_SYSKEYDOWN ||
                          wParam == win::WM_SYSKEYUP;
  if (code < 0 || event == nullptr || !keyMessage || (event->flags & win::LLKHF_INJECTED) != 0 ||
      event->vkCode > 0xFFFF || !appkeys::ValidKey(static_cast<uint16_t>(event->vkCode))) {
    return platform.hooks.callNextHookEx(hook, code, wParam, lParam);
  }
  win::HWND window = platform.foreground.getForegroundWindow();
  win::DWORD owner = window == win::kNoWindow ? 0 : platform.foreground.getWindowThreadProcessId(window).processId;
  const bool down = wParam == win::WM_KEYDOWN || wParam == win::WM_SYSKEYDOWN;
  Decision decision = keyAction(static_cast<uint16_t>(event->vkCode), down, window, owner, epoch->load());
  if (decision.replacement != 0) sendReplacement(decision.replacement);
  if (decision.blocked) return 1;
  return platform.hooks.callNextHookEx(hook, code, wParam, lParam);
}

AppKeyFilter::Thread::Decision AppKeyFilter::Thread::keyAction(uint16_t key, bool down, win::HWND window,
                                                               win::DWORD owner, uint64_t now) {
  if (now != lastEpoch) {
    filter.Reset();
    lastEpoch = now;
  }
  if (now % 2 == 1) return {};
  // A foreground change that the event hook has not reported yet blocks nothing.
  static const std::array<bool, 256> kNothing{};
  const std::array<bool, 256>& wanted = window == foreground && owner == pid ? keys : kNothing;
  const bool first = down && !filter.Held(key);
  const bool blocked = filter.Event(key, down, wanted);
  return {blocked, first && blocked ? replacements[key] : uint16_t{0}};
}

void AppKeyFilter::Thread::sendReplacement(uint16_t key) {
  if ((platform.input.getAsyncKeyState(key) & 0x8000) != 0) return;
  const win::DWORD extended = appKeyExtended(key) ? win::KEYEVENTF_EXTENDEDKEY : 0;
  std::array<win::INPUT, 2> taps;
  for (size_t i = 0; i < taps.size(); ++i) {
    taps[i].type = win::INPUT_KEYBOARD;
    taps[i].ki = win::KEYBDINPUT{key, 0, extended | (i == 1 ? win::KEYEVENTF_KEYUP : 0), 0, vrelKeyboardExtraInfo};
  }
  // A failed tap is let go: the blocked key stays blocked either way.
  auto sent = platform.input.sendInput(taps, win::kInputSize);
  if (sent && *sent == 1) (void)platform.input.sendInput(std::span(taps).subspan(1), win::kInputSize);
}

Result<std::unique_ptr<AppKeyFilter>> AppKeyFilter::start(const Platform& platform, AppKeyEpoch epoch,
                                                          std::vector<appkeys::Rule> rules, const Clock& clock) {
  auto thread = std::make_shared<Thread>(platform, std::move(epoch), std::move(rules));
  auto ready = std::make_shared<Readiness>(1);
  // Detached: a wedged thread must not hold up whoever forgets it. It keeps its state and the
  // desktop it runs on alive.
  std::thread([thread, ready] {
    (void)runGuarded("app_key_filter", [&] { thread->run(ready); }, [&](std::string_view, std::string_view what) {
      (void)ready->trySend(Error(fmt::format("filtre clavier Windows : {}", what)));
    });
    thread->stopped->close();
  }).detach();

  std::unique_ptr<AppKeyFilter> filter(new AppKeyFilter(thread, clock));
  switch (waitFirst({ready.get(), thread->stopped.get()}, Deadline::after(clock, kAppKeyAckTimeout), clock)) {
    case 0:
      if (auto answer = ready->tryReceive(); answer && *answer) {
        (void)filter->stop();
        return **answer;
      }
      return filter;
    case 1:
      return Error(std::string(kErrKeyFilterEnded));
    default:
      return Error(std::string(kErrKeyFilterStopped));  // the destructor tells it to end
  }
}

AppKeyFilter::~AppKeyFilter() {
  if (win::DWORD thread = t_->id; thread != 0 && !t_->stopped->closed()) {
    (void)t_->platform.messages.postThreadMessage(thread, win::WM_QUIT, 0, 0);
  }
}

Result<void> AppKeyFilter::update(std::vector<appkeys::Rule> rules) {
  if (ended()) return Error(std::string(kErrKeyFilterStopped));
  auto done = std::make_shared<Done>(1);
  if (!t_->updates.trySend(Update{std::move(rules), done})) return Error(std::string(kErrKeyFilterStopped));
  if (auto posted = t_->platform.messages.postThreadMessage(t_->id, wmAppKeysRefresh, 0, 0); !posted) {
    (void)t_->updates.tryReceive();
    return Error::withCause("réglage du filtre clavier : " + posted.error().text(), posted.error());
  }
  switch (waitFirst({done.get(), t_->stopped.get()}, Deadline::after(clock_, kAppKeyAckTimeout), clock_)) {
    case 0:
      return ok();
    case 1:
      return Error(std::string(kErrKeyFilterEnded));
    default:
      return Error(std::string(kErrKeyFilterStopped));
  }
}

bool AppKeyFilter::stop() {
  if (ended()) return true;
  (void)t_->platform.messages.postThreadMessage(t_->id, win::WM_QUIT, 0, 0);
  return waitFirst({t_->stopped.get()}, Deadline::after(clock_, kAppKeyAckTimeout), clock_) == 0;
}

bool AppKeyFilter::ended() const { return t_->stopped->closed(); }

std::shared_ptr<AppKeyFilter::Stopped> AppKeyFilter::stopped() const { return t_->stopped; }

win::DWORD AppKeyFilter::threadId() const { return t_->id; }

}  // namespace vrel::adapter
