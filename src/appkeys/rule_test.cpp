#include "appkeys/rule.h"

#include <gtest/gtest.h>

namespace vrel::appkeys {
namespace {

Rule windowsRule(std::string exe, std::vector<uint16_t> keys = {65}) {
  Rule r;
  r.Executable = std::move(exe);
  r.Keys = std::move(keys);
  r.Enabled = true;
  return r;
}

Rule onPlatform(std::string platform, std::string program, std::vector<uint16_t> keys = {4}) {
  Rule r = windowsRule(std::move(program), std::move(keys));
  r.Platform = std::move(platform);
  return r;
}

template <typename Change>
Rule changed(Rule r, Change change) {
  change(r);
  return r;
}

std::string errorText(const Result<void>& r) { return r ? "" : r.error().text(); }

// n distinct Windows programs of exactly `bytes` bytes.
std::vector<std::string> programs(int first, int n, size_t bytes) {
  std::vector<std::string> out;
  for (int i = first; i < first + n; ++i) {
    std::string name = std::to_string(i) + ".exe";
    out.push_back(std::string(bytes - name.size(), 'p') + name);
  }
  return out;
}

Rule withApplications(std::vector<std::string> apps) {
  Rule r = windowsRule(apps.front());
  r.Applications = std::move(apps);
  return r;
}

TEST(Validate, Rules) {
  std::vector<Rule> sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour.push_back(windowsRule("app" + std::to_string(i) + ".exe"));
  std::vector<Rule> sixtyFive = sixtyFour;
  sixtyFive.push_back(windowsRule("one-more.exe"));
  std::vector<uint16_t> keys128, keys129;
  for (uint16_t k = 0; k < 129; ++k) {
    if (k < 128) keys128.push_back(uint16_t(20 + k));
    keys129.push_back(uint16_t(20 + k));
  }

  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::string want;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"64 rules", sixtyFour, ""},
      {"65 rules", sixtyFive, std::string(kErrTooManyRules)},
      {"unknown platform", {onPlatform("macos", "/A.app")}, std::string(kErrPlatform)},
      {"32 applications", {withApplications(programs(0, 32, 10))}, ""},
      {"33 applications", {withApplications(programs(0, 33, 10))}, std::string(kErrProgramCount)},
      {"first application is not the executable",
       {changed(withApplications(programs(0, 2, 10)), [](Rule& r) { r.Executable = "other.exe"; })},
       std::string(kErrMainProgram)},
      {"64 KiB of names", {withApplications(programs(0, 32, 1024)), withApplications(programs(32, 32, 1024))}, ""},
      {"past 64 KiB of names",
       {withApplications(programs(0, 32, 1024)), withApplications(programs(32, 32, 1024)), windowsRule("x.exe")},
       std::string(kErrProgramsTooLong)},
      {"name of 1025 bytes", {withApplications(programs(0, 1, 1025))}, std::string(kErrProgram)},
      {"upper-case .EXE", {windowsRule("NOTEPAD.EXE")}, ""},
      {"windows path", {windowsRule("C:\\Tools\\app.exe")}, std::string(kErrProgram)},
      {"windows slash", {windowsRule("tools/app.exe")}, std::string(kErrProgram)},
      {"not an exe", {windowsRule("app.com")}, std::string(kErrProgram)},
      {"surrounding space", {windowsRule(" app.exe")}, std::string(kErrProgram)},
      {"wildcard", {windowsRule("*.exe")}, std::string(kErrProgram)},
      {"empty executable", {windowsRule("")}, std::string(kErrProgram)},
      {"NUL in the name", {windowsRule(std::string("a\0.exe", 6))}, std::string(kErrProgram)},
      {"darwin absolute app", {onPlatform("darwin", "/Applications/Jeu.app")}, ""},
      {"darwin bare app", {onPlatform("darwin", "Jeu.app")}, std::string(kErrProgram)},
      {"linux absolute", {onPlatform("linux", "/usr/bin/jeu")}, ""},
      {"linux relative", {onPlatform("linux", "bin/jeu")}, std::string(kErrProgram)},
      {"case-only duplicate names the later one as written",
       {windowsRule("Jeu.exe"), windowsRule("JEU.exe")},
       std::string(kErrDuplicateProgramPrefix) + "JEU.exe"},
      {"empty platform is windows", {windowsRule("jeu.exe"), onPlatform("windows", "jeu.exe", {65})},
       std::string(kErrDuplicateProgramPrefix) + "jeu.exe"},
      {"same path on darwin is no duplicate of linux",
       {onPlatform("linux", "/opt/Jeu.app"), onPlatform("darwin", "/opt/Jeu.app")}, ""},
      {"darwin keeps letter case", {onPlatform("darwin", "/A/Jeu.app"), onPlatform("darwin", "/A/jeu.app")}, ""},
      {"no keys", {windowsRule("a.exe", {})}, std::string(kErrKeyCount)},
      {"128 keys", {windowsRule("a.exe", keys128)}, ""},
      {"129 keys", {windowsRule("a.exe", keys129)}, std::string(kErrKeyCount)},
      {"repeated key", {windowsRule("a.exe", {65, 66, 65})}, std::string(kErrKey)},
      {"windows key 10", {windowsRule("a.exe", {10})}, std::string(kErrKey)},
      {"windows key 255", {windowsRule("a.exe", {255})}, std::string(kErrKey)},
      {"darwin caps lock", {onPlatform("darwin", "/A.app", {57})}, std::string(kErrKey)},
      {"linux caps lock", {onPlatform("linux", "/a", {57})}, ""},
      {"linux modifier", {onPlatform("linux", "/a", {224})}, ""},
      {"linux key 116", {onPlatform("linux", "/a", {116})}, std::string(kErrKey)},
      {"replacement", {changed(windowsRule("a.exe", {65}), [](Rule& r) { r.Replacements = {{65, 66}}; })}, ""},
      {"replacement of a key not blocked",
       {changed(windowsRule("a.exe", {65}), [](Rule& r) { r.Replacements = {{67, 66}}; })},
       std::string(kErrReplacement)},
      {"replacement by itself", {changed(windowsRule("a.exe", {65}), [](Rule& r) { r.Replacements = {{65, 65}}; })},
       std::string(kErrReplacement)},
      {"windows replacement by shift",
       {changed(windowsRule("a.exe", {65}), [](Rule& r) { r.Replacements = {{65, 16}}; })},
       std::string(kErrReplacement)},
      {"windows replacement by right alt",
       {changed(windowsRule("a.exe", {65}), [](Rule& r) { r.Replacements = {{65, 165}}; })},
       std::string(kErrReplacement)},
      {"linux replacement by caps lock",
       {changed(onPlatform("linux", "/a", {4}), [](Rule& r) { r.Replacements = {{4, 57}}; })},
       std::string(kErrReplacement)},
      {"darwin replacement by caps lock",
       {changed(onPlatform("darwin", "/A.app", {4}), [](Rule& r) { r.Replacements = {{4, 57}}; })},
       std::string(kErrReplacement)},
      {"linux replacement by a modifier",
       {changed(onPlatform("linux", "/a", {4}), [](Rule& r) { r.Replacements = {{4, 225}}; })},
       std::string(kErrReplacement)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(Validate(c.rules)), c.want);
  }
}

TEST(Actions, FirstEnabledWindowsRuleNamingTheProgram) {
  Rule disabled = windowsRule("jeu.exe", {70});
  disabled.Enabled = false;
  Rule darwin = onPlatform("darwin", "jeu.exe", {71});
  Rule wanted = windowsRule("editeur.exe", {91, 65, 300});
  wanted.Applications = {"editeur.exe", "Jeu.exe"};
  wanted.Replacements = {{65, 66}};
  Rule later = windowsRule("JEU.EXE", {72});
  const std::vector<Rule> rules = {disabled, darwin, wanted, later};

  KeyActions a = Actions(rules, "JEU.exe");
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.blocked[k], k == 91 || k == 65);
    EXPECT_EQ(a.replacements[k], k == 65 ? 66 : 0);
  }

  KeyActions none = Actions(rules, "autre.exe");
  for (int k = 0; k < 256; ++k) EXPECT_FALSE(none.blocked[k]);
}

TEST(Programs, ApplicationsOrExecutable) {
  Rule r = windowsRule("a.exe");
  EXPECT_EQ(r.Programs(), std::vector<std::string>{"a.exe"});
  r.Applications = {"a.exe", "b.exe"};
  EXPECT_EQ(r.Programs(), (std::vector<std::string>{"a.exe", "b.exe"}));
}

}  // namespace
}  // namespace vrel::appkeys
