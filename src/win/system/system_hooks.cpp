#include <map>
#include <mutex>
#include <vector>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;

namespace {

// Our low-level hooks. The system gets one hook per thread and kind, installed with that
// thread's first and removed with its last; its trampoline runs the thread's procedures.
struct OurHook {
  DWORD thread = 0;
  int kind = 0;
  HOOKPROC proc;
};

struct SystemHook {
  ::HHOOK handle = nullptr;
  int users = 0;
};

struct HookTable {
  std::mutex mu;
  uint64_t next = 1;
  std::map<uint64_t, OurHook> hooks;  // by our handle, so in order of installation
  std::map<std::pair<DWORD, int>, SystemHook> system;
  std::map<::HWINEVENTHOOK, WINEVENTPROC> winEvents;
};

HookTable& hookTable() {
  static HookTable* table = new HookTable();
  return *table;
}

// The system drops a thread's hooks when it ends, and may give its id to a new thread: what a
// thread leaves installed goes with it from our table too.
struct ThreadHooks {
  ~ThreadHooks() {
    HookTable& t = hookTable();
    std::lock_guard lock(t.mu);
    const DWORD thread = ::GetCurrentThreadId();
    std::erase_if(t.hooks, [thread](const auto& entry) { return entry.second.thread == thread; });
    for (auto it = t.system.begin(); it != t.system.end();) {
      if (it->first.first != thread) {
        ++it;
        continue;
      }
      ::UnhookWindowsHookEx(it->second.handle);
      it = t.system.erase(it);
    }
  }
};

LRESULT runHooks(int kind, int code, ::WPARAM wParam, ::LPARAM lParam) {
  if (code == HC_ACTION) {
    std::vector<HOOKPROC> procs;
    {
      HookTable& t = hookTable();
      std::lock_guard lock(t.mu);
      const DWORD thread = ::GetCurrentThreadId();
      for (auto it = t.hooks.rbegin(); it != t.hooks.rend(); ++it) {
        if (it->second.thread == thread && it->second.kind == kind) procs.push_back(it->second.proc);
      }
    }
    for (const HOOKPROC& proc : procs) {
      if (const LRESULT answer = proc(code, wParam, lParam); answer != 0) return answer;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK mouseTrampoline(int code, ::WPARAM wParam, ::LPARAM lParam) {
  return runHooks(WH_MOUSE_LL, code, wParam, lParam);
}

LRESULT CALLBACK keyboardTrampoline(int code, ::WPARAM wParam, ::LPARAM lParam) {
  return runHooks(WH_KEYBOARD_LL, code, wParam, lParam);
}

void CALLBACK winEventTrampoline(::HWINEVENTHOOK hook, ::DWORD event, ::HWND hwnd, ::LONG idObject, ::LONG idChild,
                                 ::DWORD thread, ::DWORD time) {
  WINEVENTPROC proc;
  {
    HookTable& t = hookTable();
    std::lock_guard lock(t.mu);
    if (auto it = t.winEvents.find(hook); it != t.winEvents.end()) proc = it->second;
  }
  if (proc) {
    proc(HWINEVENTHOOK{reinterpret_cast<uintptr_t>(hook)}, event, system::ours(hwnd), idObject, idChild, thread,
         time);
  }
}

}  // namespace

Result<HHOOK> SystemDesktop::setWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
  if (idHook != WH_MOUSE_LL && idHook != WH_KEYBOARD_LL) return systemError(ERROR_INVALID_HOOK_FILTER);
  if (threadId != 0) return systemError(ERROR_GLOBAL_ONLY_HOOK);
  if (!proc) return systemError(ERROR_INVALID_PARAMETER);
  thread_local ThreadHooks endsWithThread;
  HookTable& t = hookTable();
  std::lock_guard lock(t.mu);
  const DWORD thread = ::GetCurrentThreadId();
  SystemHook& installed = t.system[{thread, idHook}];
  if (installed.handle == nullptr) {
    // The module of our own trampoline: a low-level hook runs in the installing process.
    ::HINSTANCE self = module != HINSTANCE{} ? system::native(module) : ::GetModuleHandleW(nullptr);
    installed.handle = ::SetWindowsHookExW(idHook, idHook == WH_MOUSE_LL ? mouseTrampoline : keyboardTrampoline,
                                           self, 0);
    if (installed.handle == nullptr) {
      Error failed = lastError();
      t.system.erase({thread, idHook});
      return failed;
    }
  }
  ++installed.users;
  const uint64_t id = t.next++;
  t.hooks.emplace(id, OurHook{thread, idHook, std::move(proc)});
  return HHOOK{id};
}

Result<void> SystemDesktop::unhookWindowsHookEx(HHOOK hook) {
  HookTable& t = hookTable();
  std::lock_guard lock(t.mu);
  auto it = t.hooks.find(static_cast<uint64_t>(hook));
  if (it == t.hooks.end()) return systemError(ERROR_INVALID_HOOK_HANDLE);
  const std::pair key{it->second.thread, it->second.kind};
  t.hooks.erase(it);
  auto installed = t.system.find(key);
  if (installed != t.system.end() && --installed->second.users == 0) {
    const ::HHOOK handle = installed->second.handle;
    t.system.erase(installed);
    if (!::UnhookWindowsHookEx(handle)) return lastError();
  }
  return {};
}

LRESULT SystemDesktop::callNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

Result<HWINEVENTHOOK> SystemDesktop::setWinEventHook(DWORD eventMin, DWORD eventMax, HINSTANCE module,
                                                     WINEVENTPROC proc, DWORD idProcess, DWORD idThread,
                                                     DWORD flags) {
  if (!proc) return systemError(ERROR_INVALID_PARAMETER);
  HookTable& t = hookTable();
  // Held until the procedure is known: an event may come as soon as the hook is set.
  std::lock_guard lock(t.mu);
  const ::HWINEVENTHOOK hook =
      ::SetWinEventHook(eventMin, eventMax, system::native(module), winEventTrampoline, idProcess, idThread, flags);
  if (hook == nullptr) return lastError();
  t.winEvents[hook] = std::move(proc);
  return HWINEVENTHOOK{reinterpret_cast<uintptr_t>(hook)};
}

Result<void> SystemDesktop::unhookWinEvent(HWINEVENTHOOK hook) {
  const auto handle = reinterpret_cast<::HWINEVENTHOOK>(static_cast<uintptr_t>(hook));
  HookTable& t = hookTable();
  std::lock_guard lock(t.mu);
  if (!::UnhookWinEvent(handle)) return lastError();
  t.winEvents.erase(handle);
  return {};
}

}  // namespace vrel::win
