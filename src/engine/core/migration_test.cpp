#include "engine/core/migration.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "vault/vault.h"

namespace vrel::engine {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Migration : public ::testing::Test {
 protected:
  Result<HostState> start(std::string binding) {
    HostSettings settings{tmp.path(), "Poste", "windows"};
    return loadHostIdentityAndState(identityProtector, storeProtector, settings, [binding] { return Result<std::string>(binding); });
  }

  // The backups in the folder, by the file they keep.
  std::vector<fs::path> backupsOf(std::string_view file) const {
    const std::string prefix = std::string(file) + ".previous-host-";
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix)) continue;
      std::string digits = name.substr(prefix.size());
      EXPECT_EQ(digits.size(), 16u) << name;
      EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
      found.push_back(entry.path());
    }
    return found;
  }

  static store::Pair pair(char digit) {
    store::Pair p;
    p.DeviceID = std::string(32, digit);
    p.Name = "Bureau";
    p.Platform = "windows";
    p.Fingerprint = std::string(64, digit);
    p.Secret = std::string(43, 'A');
    return p;
  }

  // A folder made on computer A with two pairs, automatic sharing and a remembered plan.
  void makeFolderOnComputerA() {
    auto host = start(bindingA);
    ASSERT_TRUE(host) << host.error().text();
    ASSERT_TRUE(host->store->PutPair(pair('1')));
    ASSERT_TRUE(host->store->PutPair(pair('2')));
    auto config = host->store->Configuration();
    config.AutoShare = true;
    config.MouseScale = 1.5;
    config.LastSharing = store::SharingPlan{"remote", std::string(32, '1'), "left"};
    ASSERT_TRUE(host->store->SetConfiguration(config));
    idOnA = host->identity.ID;
  }

  TempFolder tmp;
  fs::path dir = utf8Path(tmp.path());
  // The real vault behind both interfaces, as the node passes it.
  vault::Vault vault = vault::newVault(std::string(32, '\x07')).value();
  vault::ProtectorOf<store::Protector> storeProtector{vault};
  vault::ProtectorOf<identity::Protector> identityProtector{vault};
  const std::string bindingA = std::string(64, 'a');
  const std::string bindingB = std::string(64, 'b');
  std::string idOnA;
};

TEST_F(Migration, TheSameComputerKeepsEverything) {
  makeFolderOnComputerA();
  auto again = start(bindingA);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->migrated);
  EXPECT_EQ(again->identity.ID, idOnA);
  EXPECT_EQ(again->store->Pairs().size(), 2u);
  EXPECT_TRUE(again->store->Configuration().LastSharing);
  EXPECT_TRUE(backupsOf("state.json").empty());
  EXPECT_TRUE(backupsOf("identity.json").empty());
}

TEST_F(Migration, AnotherComputerForgetsPairsAndPlanButKeepsSettings) {
  makeFolderOnComputerA();
  const std::string stateBefore = readFile(dir / "state.json");

  auto moved = start(bindingB);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_TRUE(moved->migrated);
  EXPECT_NE(moved->identity.ID, idOnA);
  EXPECT_TRUE(moved->store->Pairs().empty());
  auto config = moved->store->Configuration();
  EXPECT_FALSE(config.LastSharing);
  EXPECT_TRUE(config.AutoShare);
  EXPECT_EQ(config.MouseScale, 1.5);

  auto stateBackups = backupsOf("state.json");
  ASSERT_EQ(stateBackups.size(), 1u);
  EXPECT_EQ(readFile(stateBackups[0]), stateBefore);
  expectMode(stateBackups[0], 0600);
  EXPECT_EQ(backupsOf("identity.json").size(), 1u);

  // The new identity is bound here: the next start migrates nothing.
  moved->store.reset();
  auto next = start(bindingB);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_FALSE(next->migrated);
  EXPECT_EQ(next->identity.ID, moved->identity.ID);
  EXPECT_EQ(backupsOf("state.json").size(), 1u);
}

TEST_F(Migration, WithoutStateOnlyTheIdentityIsReplaced) {
  makeFolderOnComputerA();
  fs::remove(dir / "state.json");
  auto moved = start(bindingB);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_TRUE(moved->migrated);
  EXPECT_NE(moved->identity.ID, idOnA);
  EXPECT_TRUE(backupsOf("state.json").empty());
  EXPECT_EQ(backupsOf("identity.json").size(), 1u);
}

TEST_F(Migration, ABrokenStateStopsTheStartAfterItsBackup) {
  makeFolderOnComputerA();
  std::ofstream(dir / "state.json", std::ios::trunc) << "[]";
  auto moved = start(bindingB);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().text().starts_with("decode state: ")) << moved.error().text();
  EXPECT_EQ(backupsOf("state.json").size(), 1u);
  EXPECT_TRUE(backupsOf("identity.json").empty());
}

TEST_F(Migration, NoMachineBindingNoStart) {
  HostSettings settings{tmp.path(), "Poste", "windows"};
  auto host = loadHostIdentityAndState(identityProtector, storeProtector, settings,
                                       [] { return Result<std::string>(Error("reg.exe failed")); });
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().text(), "identify this computer: reg.exe failed");
  EXPECT_FALSE(fs::exists(dir / "state.json"));
}

TEST(BackupMigrationState, EachBackupIsANewFile) {
  TempFolder tmp;
  const fs::path dir = utf8Path(tmp.path());
  const std::string state = pathText(dir / "state.json");
  EXPECT_TRUE(backupMigrationState(state));  // nothing to keep
  EXPECT_TRUE(fs::is_empty(dir));
  std::ofstream(state) << "first";
  ASSERT_TRUE(backupMigrationState(state));
  std::ofstream(state, std::ios::trunc) << "second";
  ASSERT_TRUE(backupMigrationState(state));
  std::multiset<std::string> contents;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != "state.json") contents.insert(readFile(entry.path()));
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace vrel::engine
