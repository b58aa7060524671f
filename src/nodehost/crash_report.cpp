#include "nodehost/crash_report.h"

#include <fmt/format.h>

#include "base/crash_facts.h"
#include "base/environment.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "engine/core/config.h"
#include "win/user_storage.h"

namespace vrel::nodehost {
namespace {

#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "arm64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

Result<std::string> reportFolder(std::string_view dataDir) {
  if (!trimmed(dataDir).empty()) return std::string(dataDir);
  std::string base = environmentVariable("LOCALAPPDATA").value_or("");
  if (base.empty()) base = TRY(win::roamingConfigFolder());
  return pathText(utf8Path(base) / engine::kDefaultFolderName);
}

}  // namespace

std::string crashReportText(const CrashFacts& facts) {
  std::string text;
  text += fmt::format("Vrel Fernlink engine {}\r\n", engine::kVersion);
  text += fmt::format("Component: {}\r\n", facts.component);
  text += fmt::format("Time UTC: {}\r\n", formatTime(facts.when));
  text += fmt::format("Runtime: gcc {} windows/{}\r\n", __VERSION__, kArchitecture);
  text += fmt::format("Recovered: {}\r\n", facts.failure);
  text += "\r\n";
  text += facts.stack;
  return text;
}

std::string writeNodeCrashReport(std::string_view dataDir, const CrashFacts& facts) {
  auto folder = reportFolder(dataDir);
  if (!folder) return std::string(kReportFailedPrefix) + folder.error().text();
  const std::string crashes = pathText(utf8Path(*folder) / "crashes");
  if (auto made = makeFolders(crashes, 0700); !made) return std::string(kReportFailedPrefix) + made.error().text();
  const std::string path = pathText(utf8Path(crashes) / crashFileName(facts.when, facts.component));
  if (auto written = replaceFile(path, crashReportText(facts)); !written) {
    return std::string(kReportFailedPrefix) + written.error().text();
  }
  return path;
}

std::string crashNotice(std::string_view reportResult) {
  return fmt::format("Vrel Fernlink engine recovered from an internal failure; report: {}\n", reportResult);
}

}  // namespace vrel::nodehost
