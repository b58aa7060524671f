#include "installlayout/install_root.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/environment.h"
#include "base/utf8_path.h"

namespace vrel::installlayout {

std::string InstallRootFromExecutable(const std::string& executable) {
  const std::string raw = environmentVariable(kInstallRootVariable).value_or("");
  std::string_view value = raw;
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const size_t first = value.find_first_not_of(kBlank);
  value = first == std::string_view::npos ? std::string_view{} : value.substr(first, value.find_last_not_of(kBlank) - first + 1);
  if (value.empty()) return pathText(utf8Path(executable).parent_path());
  std::error_code ec;
  auto absolute = std::filesystem::absolute(utf8Path(value), ec);
  if (ec) return std::string(value);
  return pathText(absolute);
}

}  // namespace vrel::installlayout
