#include "win/user_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/testing_temp_folder.h"

namespace vrel::win {
namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Folders, FromTheirVariablesElseUnderHome) {
  ScopedEnv home("HOME", "/home/ana");
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv local("LOCALAPPDATA", nullptr);
    EXPECT_EQ(roamingConfigFolder().value(), "/home/ana/.config");
    EXPECT_EQ(localAppDataFolder().value(), "/home/ana/.local/share");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv local("LOCALAPPDATA", "/lad");
    EXPECT_EQ(roamingConfigFolder().value(), "/cfg");
    EXPECT_EQ(localAppDataFolder().value(), "/lad");
  }
  ScopedEnv noHome("HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", "");
  EXPECT_FALSE(roamingConfigFolder());
}

TEST(SecureStorage, KeyFileModesAndErrors) {
  TempFolder temp;
  std::string folder = temp.path() + "/VrelDariro/keys";
  SecureStorage storage(folder);
  auto missing = storage.read("vault-0123");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));

  std::string key(32, '\x07');
  key[5] = '\0';
  ASSERT_TRUE(storage.write("vault-0123", key));
  EXPECT_EQ(storage.read("vault-0123").value(), key);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/vault-0123.key"), 0600u);
  ASSERT_TRUE(storage.write("vault-0123", "other"));
  EXPECT_EQ(storage.read("vault-0123").value(), "other");

  EXPECT_EQ(storage.write("empty", "").error().text(), "empty DPAPI value");
  ASSERT_TRUE(replaceFile(folder + "/truncated.key", ""));
  EXPECT_EQ(storage.read("truncated").error().text(), "empty DPAPI value");
  for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(storage.write(bad, "x"));
    EXPECT_FALSE(storage.read(bad));
  }
}

TEST(MachineGuid, VariableElseTheSystemFile) {
  {
    ScopedEnv forced(kMachineIdVariable, " 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    EXPECT_EQ(machineGuid().value(), "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  }
  ScopedEnv unset(kMachineIdVariable, nullptr);
  auto id = machineGuid();
  std::ifstream file("/etc/machine-id");
  if (!file) file.open("/var/lib/dbus/machine-id");
  if (!file) GTEST_SKIP() << "this computer has no machine identifier file";
  std::string expected;
  file >> expected;
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, expected);
}

}  // namespace
}  // namespace vrel::win
