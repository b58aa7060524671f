#include "ui/repair/native_repair_registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "base/testing_temp_folder.h"
#include "nativekeys/testing_maps.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

using nativekeys::testing::mapOf;

using nativekeys::Backup;
using nativekeys::Snapshot;

std::vector<std::byte> bytes(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

std::string text(const std::vector<std::byte>& data) { return {reinterpret_cast<const char*>(data.data()), data.size()}; }

const std::string kCapsToControl = mapOf({{0x3A, 0x1D}});
const std::string kCapsCorrected = mapOf({{0x3A, 0x1D}, {0x29, 0x56}, {0x56, 0x29}});
const std::string kCorrectedAlone = mapOf({{0x29, 0x56}, {0x56, 0x29}});

// The simulated registry as the correction sees it, where a test can act between two calls
// (another tool changing the map) and count the keys left open.
class WatchedRegistry final : public win::Registry {
 public:
  explicit WatchedRegistry(win::SimulatedRegistry& inner) : inner_(inner) {}

  // Called before each call with its name and the key or value it names.
  std::function<void(std::string_view call, std::u16string_view name)> before;
  int openKeys = 0;

  Result<win::HKEY> regOpenKeyEx(win::HKEY root, std::u16string_view subKey, win::DWORD options,
                                 win::REGSAM sam) override {
    notify("RegOpenKeyExW", subKey);
    return counted(inner_.regOpenKeyEx(root, subKey, options, sam));
  }
  Result<win::HKEY> regCreateKeyEx(win::HKEY root, std::u16string_view subKey, win::DWORD options,
                                   win::REGSAM sam) override {
    notify("RegCreateKeyExW", subKey);
    return counted(inner_.regCreateKeyEx(root, subKey, options, sam));
  }
  Result<win::RegistryValue> regQueryValueEx(win::HKEY key, std::u16string_view name) override {
    notify("RegQueryValueExW", name);
    return inner_.regQueryValueEx(key, name);
  }
  Result<void> regSetValueEx(win::HKEY key, std::u16string_view name, win::DWORD type,
                             std::span<const std::byte> data) override {
    notify("RegSetValueExW", name);
    return inner_.regSetValueEx(key, name, type, data);
  }
  Result<void> regDeleteValue(win::HKEY key, std::u16string_view name) override {
    notify("RegDeleteValueW", name);
    return inner_.regDeleteValue(key, name);
  }
  Result<void> regFlushKey(win::HKEY key) override { return inner_.regFlushKey(key); }
  Result<void> regCloseKey(win::HKEY key) override {
    auto closed = inner_.regCloseKey(key);
    if (closed) --openKeys;
    return closed;
  }

 private:
  void notify(std::string_view call, std::u16string_view name) {
    if (before) before(call, name);
  }
  Result<win::HKEY> counted(Result<win::HKEY> key) {
    if (key) ++openKeys;
    return key;
  }
  win::SimulatedRegistry& inner_;
};

class NativeRepairRegistryTest : public ::testing::Test {
 protected:
  NativeRepairRegistryTest() {
    // The keyboard layout key exists on every Windows installation.
    (void)system_.regCloseKey(system_.regCreateKeyEx(win::HKEY_LOCAL_MACHINE, kScancodeMapPath, 0, win::KEY_WRITE).value());
  }

  // Another tool's write, or the system's state before the test.
  void setValue(std::u16string_view path, std::u16string_view name, win::DWORD type, std::string_view data,
                win::REGSAM view = 0) {
    const win::HKEY key = system_.regCreateKeyEx(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_ALL_ACCESS | view).value();
    ASSERT_TRUE(system_.regSetValueEx(key, name, type, bytes(data)));
    (void)system_.regCloseKey(key);
  }
  void setMap(std::string_view data) { setValue(kScancodeMapPath, kScancodeMapValue, win::REG_BINARY, data); }
  void setBackup(std::string_view json) {
    setValue(kRepairBackupPath, kRepairBackupValue, win::REG_BINARY, json, win::KEY_WOW64_64KEY);
  }
  std::optional<std::string> value(std::u16string_view path, std::u16string_view name) {
    auto key = system_.regOpenKeyEx(win::HKEY_LOCAL_MACHINE, path, 0, win::KEY_QUERY_VALUE | win::KEY_WOW64_64KEY);
    if (!key) return std::nullopt;
    auto v = system_.regQueryValueEx(*key, name);
    (void)system_.regCloseKey(*key);
    if (!v) return std::nullopt;
    return text(v->data);
  }
  std::optional<std::string> map() { return value(kScancodeMapPath, kScancodeMapValue); }
  std::optional<std::string> backup() { return value(kRepairBackupPath, kRepairBackupValue); }
  std::string fingerprint() { return repair_.readMap().value().Fingerprint(); }

  Result<void> apply(std::string_view action, std::string_view expected) {
    auto result = repair_.apply(action, expected);
    EXPECT_EQ(watched_.openKeys, 0) << "a key was left open";
    return result;
  }

  win::SimulatedRegistry system_{{.file = {}, .elevated = true}};
  WatchedRegistry watched_{system_};
  nativeRepairRegistry repair_ = systemNativeRepair(watched_);
};

TEST_F(NativeRepairRegistryTest, ReadMapGivesTheValueOrAnAbsentMap) {
  EXPECT_EQ(repair_.readMap().value(), Snapshot{});
  setMap(kCapsToControl);
  EXPECT_EQ(repair_.readMap().value(), (Snapshot{.Present = true, .Data = kCapsToControl}));
  setValue(kScancodeMapPath, kScancodeMapValue, win::REG_DWORD, "\1\0\0\0");
  auto otherType = repair_.readMap();
  ASSERT_FALSE(otherType.has_value());
  EXPECT_EQ(otherType.error().text(), kErrUnexpectedValueType);

  system_.failCall("RegQueryValueExW", win::ERROR_ACCESS_DENIED);
  auto denied = repair_.readMap();
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(win::errorCode(denied.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(watched_.openKeys, 0);

  // Reading needs no elevation, and a missing key is an error.
  win::SimulatedRegistry empty;
  auto noKey = systemNativeRepair(empty).readMap();
  ASSERT_FALSE(noKey.has_value());
  EXPECT_EQ(win::errorCode(noKey.error()), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(NativeRepairRegistryTest, ReadBackupGivesNoneOrACheckedBackup) {
  EXPECT_EQ(repair_.readBackup().value(), std::nullopt);  // no key
  setValue(kRepairBackupPath, u"Other", win::REG_BINARY, "x", win::KEY_WOW64_64KEY);
  EXPECT_EQ(repair_.readBackup().value(), std::nullopt);  // no value
  const Backup kept{.Before = {.Present = true, .Data = kCapsToControl}, .After = {.Present = true, .Data = kCapsCorrected}};
  setBackup(nativekeys::backupJson(kept));
  EXPECT_EQ(repair_.readBackup().value(), kept);

  struct Case {
    const char* name;
    std::string stored;
    const char* error;  // null: any decoding error
  };
  const std::string inconsistent =
      nativekeys::backupJson({.Before = {}, .After = {.Present = true, .Data = kCapsCorrected}});
  std::string padded = nativekeys::backupJson(kept);
  padded.append(kMaxRepairBackupBytes - padded.size(), ' ');
  const Case cases[] = {
      {"inconsistent", inconsistent, nativekeys::kErrInconsistentBackup},
      {"not JSON", "{", nullptr},
      {"too large", padded + " ", kErrBackupTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setBackup(c.stored);
    auto r = repair_.readBackup();
    ASSERT_FALSE(r.has_value());
    if (c.error) {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  setBackup(padded);  // exactly the limit
  EXPECT_EQ(repair_.readBackup().value(), kept);
  setValue(kRepairBackupPath, kRepairBackupValue, win::REG_SZ, nativekeys::backupJson(kept), win::KEY_WOW64_64KEY);
  EXPECT_FALSE(repair_.readBackup().has_value());
  EXPECT_EQ(watched_.openKeys, 0);
}

TEST_F(NativeRepairRegistryTest, WriteMapSetsOrDeletesAndNeedsElevation) {
  ASSERT_TRUE(repair_.writeMap({.Present = true, .Data = kCapsToControl}));
  EXPECT_EQ(map(), kCapsToControl);
  ASSERT_TRUE(repair_.writeMap({}));
  EXPECT_EQ(map(), std::nullopt);
  EXPECT_TRUE(repair_.writeMap({}));  // already absent
  EXPECT_EQ(watched_.openKeys, 0);

  // One machine's registry, seen by an elevated process and by one that is not.
  TempFolder temp;
  win::SimulatedRegistry elevated({.file = temp.path() + "/registry.json", .elevated = true});
  ASSERT_TRUE(elevated.regCreateKeyEx(win::HKEY_LOCAL_MACHINE, kScancodeMapPath, 0, win::KEY_WRITE));
  win::SimulatedRegistry user({.file = temp.path() + "/registry.json"});
  auto denied = systemNativeRepair(user).writeMap({.Present = true, .Data = kCapsToControl});
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(win::errorCode(denied.error()), win::ERROR_ACCESS_DENIED);
}


void expectError(const Result<void>& r, std::string_view text) {
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), text);
}

TEST_F(NativeRepairRegistryTest, EnableThenRestoreWithoutAMapBefore) {
  ASSERT_TRUE(apply(kActionEnable, Snapshot{}.Fingerprint()));
  EXPECT_EQ(map(), kCorrectedAlone);
  EXPECT_EQ(map()->size(), 24u);
  EXPECT_EQ(backup(), R"({"Before":{"Present":false,"Data":null},"After":{"Present":true,"Data":"AAAAAAAAAAADAAAAVgApACkAVgAAAAAA"}})");
  EXPECT_GE(system_.flushes(), 1);

  ASSERT_TRUE(apply(kActionRestore, fingerprint()));
  EXPECT_EQ(map(), std::nullopt);
  EXPECT_EQ(backup(), std::nullopt);
  expectError(apply(kActionRestore, fingerprint()), kErrNothingToRestore);
}

TEST_F(NativeRepairRegistryTest, EnableKeepsOtherMappingsAndRestorePutsTheMapBack) {
  setMap(kCapsToControl);
  ASSERT_TRUE(apply(kActionEnable, fingerprint()));
  EXPECT_EQ(map(), kCapsCorrected);
  const Backup stored = nativekeys::parseBackup(backup().value()).value();
  EXPECT_EQ(stored.Before, (Snapshot{.Present = true, .Data = kCapsToControl}));

  // A second enable meets its own correction.
  expectError(apply(kActionEnable, fingerprint()), kErrCorrectionExists);
  EXPECT_EQ(map(), kCapsCorrected);

  ASSERT_TRUE(apply(kActionRestore, fingerprint()));
  EXPECT_EQ(map(), kCapsToControl);
  EXPECT_EQ(backup(), std::nullopt);
}

TEST_F(NativeRepairRegistryTest, RefusalsChangeNothing) {
  setMap(kCapsToControl);
  const std::string capsFingerprint = fingerprint();
  std::string upper = capsFingerprint;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, capsFingerprint);
  expectError(apply(kActionEnable, upper), kErrMapChangedSinceTest);
  expectError(apply(kActionEnable, Snapshot{}.Fingerprint()), kErrMapChangedSinceTest);
  expectError(apply("Enable", capsFingerprint), kErrInvalidAction);
  expectError(apply(kActionRestore, capsFingerprint), kErrNothingToRestore);
  setMap(mapOf({{0x3A, 0x1D}, {0x56, 0x01}}));
  auto conflict = apply(kActionEnable, fingerprint());
  ASSERT_FALSE(conflict.has_value());
  EXPECT_NE(conflict.error().text().find("(code 0056 → 0001)"), std::string::npos) << conflict.error().text();
  EXPECT_EQ(map(), mapOf({{0x3A, 0x1D}, {0x56, 0x01}}));
  EXPECT_EQ(backup(), std::nullopt);

  // Another tool changed the corrected map: restore keeps that change.
  setMap(kCapsToControl);
  ASSERT_TRUE(apply(kActionEnable, fingerprint()));
  const std::string otherTool = mapOf({{0x3A, 0x1D}, {0x29, 0x56}, {0x56, 0x29}, {0x01, 0x3A}});
  setMap(otherTool);
  expectError(apply(kActionRestore, fingerprint()), nativekeys::kErrMapChangedSinceCorrection);
  EXPECT_EQ(map(), otherTool);
  EXPECT_TRUE(backup().has_value());
}

TEST_F(NativeRepairRegistryTest, AnEnableWhoseMapWriteNeverHappenedMayRunAgain) {
  setMap(kCapsToControl);
  setBackup(nativekeys::backupJson({.Before = {.Present = true, .Data = kCapsToControl},
                                    .After = {.Present = true, .Data = kCapsCorrected}}));
  ASSERT_TRUE(apply(kActionEnable, fingerprint()));
  EXPECT_EQ(map(), kCapsCorrected);
}

TEST_F(NativeRepairRegistryTest, AMapChangedBeforeTheWritePutsTheBackupBackAndBlocksNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> backupBefore;  // raw, as another run left it
  };
  const std::string unfinished = nativekeys::backupJson(
      {.Before = {.Present = true, .Data = kCapsToControl}, .After = {.Present = true, .Data = kCapsCorrected}});
  const Case cases[] = {{"no backup before", std::nullopt}, {"an unfinished enable before", unfinished}};
  const std::string changed = mapOf({{0x3A, 0x1D}, {0x01, 0x3A}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMap(kCapsToControl);
    if (c.backupBefore) {
      setBackup(*c.backupBefore);
    } else {
      setValue(kRepairBackupPath, u"Other", win::REG_BINARY, "x", win::KEY_WOW64_64KEY);
      const win::HKEY key = system_.regOpenKeyEx(win::HKEY_LOCAL_MACHINE, kRepairBackupPath, 0,
                                                 win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY).value();
      (void)system_.regDeleteValue(key, kRepairBackupValue);
      (void)system_.regCloseKey(key);
    }
    bool backupWritten = false;
    watched_.before = [&](std::string_view call, std::u16string_view name) {
      if (call == "RegSetValueExW" && name == kRepairBackupValue && !backupWritten) {
        backupWritten = true;
        setMap(changed);  // another tool, between the backup and the map
      }
    };
    expectError(apply(kActionEnable, fingerprint()), kErrChangedDuringConfirmation);
    watched_.before = nullptr;
    EXPECT_TRUE(backupWritten);
    EXPECT_EQ(map(), changed);
    EXPECT_EQ(backup(), c.backupBefore);

    if (c.backupBefore) continue;
    // Neither enable nor restore stays blocked by a correction that never happened.
    ASSERT_TRUE(apply(kActionEnable, fingerprint()));
    EXPECT_EQ(map(), mapOf({{0x3A, 0x1D}, {0x01, 0x3A}, {0x29, 0x56}, {0x56, 0x29}}));
    ASSERT_TRUE(apply(kActionRestore, fingerprint()));
    EXPECT_EQ(map(), changed);
  }
}

TEST_F(NativeRepairRegistryTest, ARestoreWhoseMapChangedWritesNothing) {
  setMap(kCapsToControl);
  ASSERT_TRUE(apply(kActionEnable, fingerprint()));
  const std::string stored = backup().value();
  watched_.before = [&](std::string_view call, std::u16string_view) {
    if (call == "RegCreateKeyExW") setMap(kCorrectedAlone);
  };
  expectError(apply(kActionRestore, fingerprint()), kErrChangedDuringConfirmation);
  EXPECT_EQ(map(), kCorrectedAlone);
  EXPECT_EQ(backup(), stored);
}

TEST_F(NativeRepairRegistryTest, AFailedVerificationKeepsTheBackupForRestore) {
  setMap(kCapsToControl);
  watched_.before = [&](std::string_view call, std::u16string_view name) {
    if (call == "RegQueryValueExW" && name == kScancodeMapValue && map() == kCapsCorrected) setMap(kCapsToControl);
  };
  expectError(apply(kActionEnable, fingerprint()), kErrVerification);
  watched_.before = nullptr;
  EXPECT_EQ(map(), kCapsToControl);
  ASSERT_TRUE(backup().has_value());
  ASSERT_TRUE(apply(kActionRestore, fingerprint()));
  EXPECT_EQ(backup(), std::nullopt);
}

TEST_F(NativeRepairRegistryTest, ABackupThatCannotBeStoredLeavesTheMap) {
  for (const char* call : {"RegSetValueExW", "RegFlushKey"}) {
    SCOPED_TRACE(call);
    setMap(kCapsToControl);
    system_.failCall(call, win::ERROR_ACCESS_DENIED);
    expectError(apply(kActionEnable, fingerprint()), "sauvegarde du clavier : 5");
    EXPECT_EQ(map(), kCapsToControl);
  }
  system_.failCall("RegCreateKeyExW", win::ERROR_ACCESS_DENIED);
  auto denied = apply(kActionEnable, fingerprint());
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(win::errorCode(denied.error()), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(map(), kCapsToControl);
}

}  // namespace
}  // namespace vrel::ui
