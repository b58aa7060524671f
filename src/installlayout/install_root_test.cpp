#include "installlayout/install_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing_env.h"
#include "base/utf8_path.h"

namespace vrel::installlayout {
namespace {

TEST(InstallRoot, TheVariableTrimmedAndMadeAbsoluteElseTheProgramsFolder) {
  const std::filesystem::path programs = std::filesystem::temp_directory_path() / "Vrel Fernlink";
  const std::string executable = pathText(programs / "VrelDariroUI-1.2.3.exe");
  // Letters of no single code page, which the narrow runtime would lose on Windows.
  const std::string named = pathText(std::filesystem::temp_directory_path() / utf8Path("Zo\xC3\xAB \xCE\xA9 \xE4\xB8\xAD"));
  struct Case {
    const char* name;
    const char* value;  // null: unset
    std::string want;
  } cases[] = {
      {"unset", nullptr, pathText(programs)},
      {"blank", " \t\r\n", pathText(programs)},
      {"absolute, trimmed", nullptr, named},
      {"relative", "racine", pathText(std::filesystem::current_path() / "racine")},
  };
  const std::string padded = "  " + named + "\t\n";
  cases[2].value = padded.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env(kInstallRootVariable, c.value);
    EXPECT_EQ(InstallRootFromExecutable(executable), c.want);
  }
}

}  // namespace
}  // namespace vrel::installlayout
