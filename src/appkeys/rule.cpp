#include "appkeys/rule.h"

#include <algorithm>
#include <set>

#include "unicode/unicode.h"

namespace vrel::appkeys {
namespace {

constexpr size_t kMaxRules = 64;
constexpr size_t kMaxPrograms = 32;
constexpr size_t kMaxProgramBytes = 1024;
constexpr size_t kMaxTotalProgramBytes = 65536;
constexpr size_t kMaxKeys = 128;

constexpr uint16_t kCapsLock = 57, kScrollLock = 71, kNumLock = 83;  // HID usages

bool isWindows(std::string_view platform) { return platform.empty() || platform == kWindows; }

bool validPlatform(std::string_view platform) {
  return isWindows(platform) || platform == kDarwin || platform == kLinux;
}

bool hasAny(std::string_view name, std::string_view chars) { return name.find_first_of(chars) != name.npos; }

// `name` is already lower-cased for Windows.
bool validProgram(std::string_view platform, std::string_view name) {
  static constexpr std::string_view kForbidden{"*?\"<>|\r\n\0", 9};
  if (name.empty() || name.size() > kMaxProgramBytes || unicode::trimSpace(name) != name || hasAny(name, kForbidden))
    return false;
  if (platform == kDarwin) return name.starts_with('/') && name.ends_with(".app");
  if (platform == kLinux) return name.starts_with('/');
  return name.ends_with(".exe") && !hasAny(name, "\\/:");
}

bool validReplacements(const Rule& r) {
  return std::all_of(r.Replacements.begin(), r.Replacements.end(), [&](const auto& entry) {
    const auto [from, to] = entry;
    return std::find(r.Keys.begin(), r.Keys.end(), from) != r.Keys.end() && to != from && r.ValidReplacement(to);
  });
}

}  // namespace

bool ValidKey(uint16_t k) { return k >= 8 && k <= 254 && k != 10 && k != 11; }

std::vector<std::string> Rule::Programs() const {
  if (Applications.empty()) return {Executable};
  return Applications;
}

bool Rule::ValidKey(uint16_t k) const {
  const bool hid = (k >= 4 && k <= 115) || (k >= 224 && k <= 231);
  if (Platform == kDarwin) return hid && k != kCapsLock;
  if (Platform == kLinux) return hid;
  return appkeys::ValidKey(k);
}

bool Rule::ValidReplacement(uint16_t k) const {
  if (!ValidKey(k)) return false;
  if (Platform == kDarwin || Platform == kLinux) return k < 224 && k != kCapsLock && k != kScrollLock && k != kNumLock;
  // Shift, Control, Alt, Caps Lock, the Windows keys, Num Lock, Scroll Lock and the
  // left and right Shift, Control and Alt.
  static constexpr std::array<uint16_t, 14> kRefused = {16, 17, 18, 20, 91, 92, 144, 145, 160, 161, 162, 163, 164, 165};
  return std::find(kRefused.begin(), kRefused.end(), k) == kRefused.end();
}

Result<void> Validate(const std::vector<Rule>& rules) {
  if (rules.size() > kMaxRules) return Error(std::string(kErrTooManyRules));
  size_t totalBytes = 0;
  std::set<std::string> seen;  // platform ":" name
  for (const Rule& r : rules) {
    if (!validPlatform(r.Platform)) return Error(std::string(kErrPlatform));
    if (r.Applications.size() > kMaxPrograms) return Error(std::string(kErrProgramCount));
    if (!r.Applications.empty() && r.Applications.front() != r.Executable) return Error(std::string(kErrMainProgram));
    for (const std::string& program : r.Programs()) {
      totalBytes += program.size();
      if (totalBytes > kMaxTotalProgramBytes) return Error(std::string(kErrProgramsTooLong));
      const std::string name = isWindows(r.Platform) ? unicode::toLower(program) : program;
      if (!validProgram(r.Platform, name)) return Error(std::string(kErrProgram));
      const std::string key = std::string(r.Platform.empty() ? kWindows : r.Platform) + ":" + name;
      if (!seen.insert(key).second) return Error(std::string(kErrDuplicateProgramPrefix) + program);
    }
    if (r.Keys.empty() || r.Keys.size() > kMaxKeys) return Error(std::string(kErrKeyCount));
    std::set<uint16_t> keys;
    for (uint16_t k : r.Keys) {
      if (!r.ValidKey(k) || !keys.insert(k).second) return Error(std::string(kErrKey));
    }
    if (!validReplacements(r)) return Error(std::string(kErrReplacement));
  }
  return ok();
}

KeyActions Actions(const std::vector<Rule>& rules, std::string_view executable) {
  KeyActions actions;
  const std::string wanted = unicode::toLower(executable);
  auto names = [&](const Rule& r) {
    const std::vector<std::string> programs = r.Programs();
    return std::any_of(programs.begin(), programs.end(),
                       [&](const std::string& p) { return unicode::toLower(p) == wanted; });
  };
  auto rule = std::find_if(rules.begin(), rules.end(),
                           [&](const Rule& r) { return r.Enabled && isWindows(r.Platform) && names(r); });
  if (rule == rules.end()) return actions;
  for (uint16_t k : rule->Keys) {
    if (!ValidKey(k)) continue;
    actions.blocked[k] = true;
    auto it = rule->Replacements.find(k);
    actions.replacements[k] = it == rule->Replacements.end() ? 0 : it->second;
  }
  return actions;
}

}  // namespace vrel::appkeys
