#include "installlayout/install_root.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vrel::installlayout {

std::string InstallRootFromExecutable(const std::string& executable) {
  const char* raw = std::getenv(kInstallRootVariable);
  std::string_view value = raw != nullptr ? raw : "";
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const size_t first = value.find_first_not_of(kBlank);
  value = first == std::string_view::npos ? std::string_view{} : value.substr(first, value.find_last_not_of(kBlank) - first + 1);
  if (value.empty()) return std::filesystem::path(executable).parent_path().string();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(value), ec);
  if (ec) return std::string(value);
  return absolute.string();
}

}  // namespace vrel::installlayout
