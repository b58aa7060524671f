#include <optional>
#include <string>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;

namespace {

// The Magnification API, loaded at first use; a system without the library or one of its
// functions refuses every call with an error that names what is missing.
struct Magnification {
  using Call = ::BOOL(WINAPI*)();
  using Show = ::BOOL(WINAPI*)(::BOOL);
  Call initialize = nullptr;
  Call uninitialize = nullptr;
  Show show = nullptr;
  std::optional<Error> missing;
};

const Magnification& magnification() {
  static const Magnification api = [] {
    Magnification m;
    const ::HMODULE module = ::LoadLibraryExW(L"Magnification.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      m.missing = wrap(lastError(), "load Magnification.dll");
      return m;
    }
    auto find = [module, &m](const char* name) {
      void* found = reinterpret_cast<void*>(::GetProcAddress(module, name));
      if (found == nullptr && !m.missing) m.missing = wrap(lastError(), std::string("Magnification.dll: ") + name);
      return found;
    };
    m.initialize = reinterpret_cast<Magnification::Call>(find("MagInitialize"));
    m.uninitialize = reinterpret_cast<Magnification::Call>(find("MagUninitialize"));
    m.show = reinterpret_cast<Magnification::Show>(find("MagShowSystemCursor"));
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
  if (api.missing) return *api.missing;
  return run(api.initialize());
}

Result<void> SystemDesktop::magUninitialize() {
  const Magnification& api = magnification();
  if (api.missing) return *api.missing;
  return run(api.uninitialize());
}

Result<void> SystemDesktop::magShowSystemCursor(bool show) {
  const Magnification& api = magnification();
  if (api.missing) return *api.missing;
  return run(api.show(show ? TRUE : FALSE));
}

}  // namespace vrel::win
