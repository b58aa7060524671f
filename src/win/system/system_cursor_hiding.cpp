#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;

namespace {

// The Magnification API, loaded at first use: a system without it cannot hide the cursor, and
// the program still runs.
struct Magnification {
  using Call = ::BOOL(WINAPI*)();
  using Show = ::BOOL(WINAPI*)(::BOOL);
  Call initialize = nullptr;
  Call uninitialize = nullptr;
  Show show = nullptr;
  DWORD loadError = 0;
};

const Magnification& magnification() {
  static const Magnification api = [] {
    Magnification m;
    const ::HMODULE module = ::LoadLibraryExW(L"Magnification.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      m.loadError = ::GetLastError();
      return m;
    }
    auto find = [module](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); };
    m.initialize = reinterpret_cast<Magnification::Call>(find("MagInitialize"));
    m.uninitialize = reinterpret_cast<Magnification::Call>(find("MagUninitialize"));
    m.show = reinterpret_cast<Magnification::Show>(find("MagShowSystemCursor"));
    if (m.initialize == nullptr || m.uninitialize == nullptr || m.show == nullptr) m.loadError = ERROR_PROC_NOT_FOUND;
    return m;
  }();
  return api;
}

Result<void> run(bool done) {
  if (!done) return lastError();
  return {};
}

}  // namespace

Result<void> SystemDesktop::magInitialize() {
  const Magnification& api = magnification();
  if (api.loadError != 0) return system::errorOf(api.loadError);
  return run(api.initialize());
}

Result<void> SystemDesktop::magUninitialize() {
  const Magnification& api = magnification();
  if (api.loadError != 0) return system::errorOf(api.loadError);
  return run(api.uninitialize());
}

Result<void> SystemDesktop::magShowSystemCursor(bool show) {
  const Magnification& api = magnification();
  if (api.loadError != 0) return system::errorOf(api.loadError);
  return run(api.show(show ? TRUE : FALSE));
}

}  // namespace vrel::win
