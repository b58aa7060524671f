#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/testing_env.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "win/user_storage.h"

namespace vrel::win {
namespace {

TEST(Folders, FromTheSystemsVariables) {
  {
    ScopedEnv roaming("APPDATA", "C:\\Users\\ana\\AppData\\Roaming");
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
    EXPECT_EQ(roamingConfigFolder().value(), "C:\\Users\\ana\\AppData\\Roaming");
    EXPECT_EQ(localAppDataFolder().value(), "C:\\Users\\ana\\AppData\\Local");
  }
  ScopedEnv roaming("APPDATA", nullptr);
  EXPECT_FALSE(roamingConfigFolder());
}

TEST(SecureStorage, KeysAreKeptProtectedAndReadBack) {
  TempFolder temp;
  const SecureStorage storage(temp.path() + "\\VrelDariro\\vault-keys");
  const auto missing = storage.read("vault-0123");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));

  std::string key(32, '\x07');
  key[5] = '\0';
  ASSERT_TRUE(storage.write("vault-0123", key));
  EXPECT_EQ(storage.read("vault-0123").value(), key);
  const std::string file = storage.pathOf("vault-0123").value();
  EXPECT_TRUE(file.ends_with("\\vault-0123.dpapi")) << file;
  EXPECT_EQ(readText(file).find(key), std::string::npos);
  ASSERT_TRUE(storage.write("vault-0123", "other"));
  EXPECT_EQ(storage.read("vault-0123").value(), "other");

  EXPECT_EQ(storage.write("empty", "").error().text(), "empty DPAPI value");
  ASSERT_TRUE(replaceFile(storage.pathOf("truncated").value(), ""));
  EXPECT_EQ(storage.read("truncated").error().text(), "empty DPAPI value");
  // A blob the protection did not make, as one copied from another user.
  ASSERT_TRUE(replaceFile(storage.pathOf("foreign").value(), std::string(200, 'x')));
  const auto foreign = storage.read("foreign");
  ASSERT_FALSE(foreign);
  EXPECT_FALSE(foreign.error().is(kNotExist));
  for (const char* bad : {"", ".", "..", "..\\escape", "a/b", "c:d"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(storage.write(bad, "x"));
    EXPECT_FALSE(storage.read(bad));
  }
}

TEST(MachineGuid, IsTheRegistrysGuid) {
  const auto id = machineGuid();
  ASSERT_TRUE(id) << id.error().text();
  ASSERT_EQ(id->size(), 36u) << *id;
  for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[at], '-') << *id;
  EXPECT_EQ(machineGuid().value(), *id);
}

}  // namespace
}  // namespace vrel::win
