#include "ui/startup/start_at_login.h"

#include <vector>

#include "base/folders.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "installlayout/payload_names.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

std::string statusText(const Error& err) { return std::to_string(win::errorCode(err).value_or(0)); }

// The launcher of the installation whose interface is `executable`.
std::string launcherBeside(std::string_view executable) {
  return pathText(utf8Path(executable).parent_path() / utf8Path(installlayout::kLauncherFile));
}

}  // namespace

std::u16string runValueText(std::string_view executable) {
  return u"\"" + utf16::fromUtf8(launcherBeside(executable)) + u"\" --background";
}

bool startAtLoginEnabled(win::Registry& registry) {
  auto key = registry.regOpenKeyEx(win::HKEY_CURRENT_USER, kRunSubKey, 0, win::KEY_READ);
  if (!key) return false;
  auto value = registry.regQueryValueEx(*key, kRunValueName);
  (void)registry.regCloseKey(*key);
  return value && value->data.size() > 2;
}

Result<void> setStartAtLogin(win::Registry& registry, bool enabled,
                             const std::function<Result<std::string>()>& executablePath) {
  auto key = registry.regCreateKeyEx(win::HKEY_CURRENT_USER, kRunSubKey, 0, win::KEY_WRITE);
  if (!key) return std::unexpected(Error(kErrRunKeyOpen + statusText(key.error())));
  auto write = [&]() -> Result<void> {
    if (!enabled) {
      auto deleted = registry.regDeleteValue(*key, kRunValueName);
      if (deleted || win::errorCode(deleted.error()) == win::ERROR_FILE_NOT_FOUND) return {};
      return std::unexpected(Error(kErrDisable + statusText(deleted.error())));
    }
    const std::string executable = TRY(executablePath());
    if (auto found = targetFacts(launcherBeside(executable)); !found) {
      return std::unexpected(Error(kErrLauncherMissing + found.error().text()));
    }
    // REG_SZ counts its terminating NUL.
    std::u16string text = runValueText(executable);
    text.push_back(u'\0');
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    auto set = registry.regSetValueEx(*key, kRunValueName, win::REG_SZ, {bytes, text.size() * sizeof(char16_t)});
    if (!set) return std::unexpected(Error(kErrEnable + statusText(set.error())));
    return {};
  };
  Result<void> result = write();
  (void)registry.regCloseKey(*key);
  return result;
}

void setApplicationIdentity(win::InterfaceDesktop& desktop) {
  (void)desktop.setCurrentProcessExplicitAppUserModelID(kAppUserModelId);
}

}  // namespace vrel::ui
