#include "win/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

std::vector<std::byte> bytes(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

uint32_t codeOf(const Result<HKEY>& r) { return r ? ERROR_SUCCESS : errorCode(r.error()).value_or(0xFFFF); }

constexpr std::u16string_view kRun = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::u16string_view kRepair = u"SOFTWARE\\Ostrivane\\VrelDariro\\KeyboardRepair";
constexpr std::u16string_view kLayout = u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout";

TEST(Registry, WhoMayOpenAndCreateWhat) {
  struct Case {
    const char* name;
    bool elevated;
    bool create;
    HKEY root;
    std::u16string_view subKey;
    REGSAM sam;
    uint32_t code;
  };
  const Case cases[] = {
      {"user key created for writing", false, true, HKEY_CURRENT_USER, kRun, KEY_WRITE, ERROR_SUCCESS},
      {"missing user key opened", false, false, HKEY_CURRENT_USER, u"Software\\Nothing", KEY_READ, ERROR_FILE_NOT_FOUND},
      {"machine key read unelevated", false, false, HKEY_LOCAL_MACHINE, kLayout, KEY_QUERY_VALUE, ERROR_SUCCESS},
      {"machine key changed unelevated", false, false, HKEY_LOCAL_MACHINE, kLayout, KEY_SET_VALUE, ERROR_ACCESS_DENIED},
      {"machine key made unelevated", false, true, HKEY_LOCAL_MACHINE, kRepair, KEY_QUERY_VALUE, ERROR_ACCESS_DENIED},
      {"machine key made elevated", true, true, HKEY_LOCAL_MACHINE, kRepair,
       KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS},
      {"machine key changed elevated", true, false, HKEY_LOCAL_MACHINE, kLayout, KEY_SET_VALUE, ERROR_SUCCESS},
      {"both views asked", true, true, HKEY_LOCAL_MACHINE, kRepair, KEY_WOW64_32KEY | KEY_WOW64_64KEY,
       ERROR_INVALID_PARAMETER},
      {"closed key as root", false, false, HKEY{0x5000}, u"x", KEY_READ, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // The machine's registry as the system left it, then the process under test on it.
    SimulatedRegistry system({.file = temp.path() + "/registry.json", .elevated = true});
    ASSERT_TRUE(system.regCreateKeyEx(HKEY_LOCAL_MACHINE, kLayout, 0, KEY_WRITE));
    SimulatedRegistry registry({.file = temp.path() + "/registry.json", .elevated = c.elevated});
    auto key = c.create ? registry.regCreateKeyEx(c.root, c.subKey, 0, c.sam)
                        : registry.regOpenKeyEx(c.root, c.subKey, 0, c.sam);
    EXPECT_EQ(codeOf(key), c.code);
  }
}

TEST(Registry, ValuesThroughTheirKeys) {
  SimulatedRegistry registry;
  HKEY run = registry.regCreateKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_WRITE).value();
  const std::vector<std::byte> data = bytes(std::string("\"\0C\0:\0\"\0\0\0", 10));
  ASSERT_TRUE(registry.regSetValueEx(run, u"VrelDariro", REG_SZ, data));
  // A write-only handle reads nothing; a read-only one changes nothing.
  EXPECT_EQ(errorCode(registry.regQueryValueEx(run, u"VrelDariro").error()), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(registry.regCloseKey(run));
  EXPECT_EQ(errorCode(registry.regCloseKey(run).error()), ERROR_INVALID_HANDLE);

  // Paths and names match without regard to case; the intermediate keys exist.
  HKEY read = registry.regOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\microsoft\\Windows\\currentversion\\RUN", 0,
                                    KEY_READ).value();
  EXPECT_EQ(registry.regQueryValueEx(read, u"vreldariro").value(), (RegistryValue{REG_SZ, data}));
  EXPECT_EQ(errorCode(registry.regSetValueEx(read, u"x", REG_SZ, data).error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(registry.regDeleteValue(read, u"VrelDariro").error()), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(registry.regOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Microsoft", 0, KEY_READ));

  HKEY write = registry.regOpenKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_ALL_ACCESS).value();
  ASSERT_TRUE(registry.regSetValueEx(write, u"VRELDARIRO", REG_BINARY, bytes("ab")));
  EXPECT_EQ(registry.regQueryValueEx(read, u"VrelDariro").value(), (RegistryValue{REG_BINARY, bytes("ab")}));
  ASSERT_TRUE(registry.regDeleteValue(write, u"VrelDariro"));
  EXPECT_EQ(errorCode(registry.regDeleteValue(write, u"VrelDariro").error()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errorCode(registry.regQueryValueEx(read, u"VrelDariro").error()), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, TheThirtyTwoBitViewIsItsOwnKey) {
  SimulatedRegistry registry({.file = {}, .elevated = true});
  HKEY wide = registry.regCreateKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY).value();
  ASSERT_TRUE(registry.regSetValueEx(wide, u"AppleISOSwapV1", REG_BINARY, bytes("{}")));
  HKEY same = registry.regOpenKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_READ).value();
  EXPECT_TRUE(registry.regQueryValueEx(same, u"AppleISOSwapV1"));
  auto narrow = registry.regOpenKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_READ | KEY_WOW64_32KEY);
  EXPECT_EQ(codeOf(narrow), ERROR_FILE_NOT_FOUND);
  HKEY made = registry.regCreateKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY).value();
  ASSERT_TRUE(registry.regSetValueEx(made, u"AppleISOSwapV1", REG_BINARY, bytes("32")));
  HKEY node = registry.regOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\WOW6432Node\\Ostrivane\\VrelDariro\\KeyboardRepair",
                                    0, KEY_READ).value();
  EXPECT_EQ(registry.regQueryValueEx(node, u"AppleISOSwapV1").value().data, bytes("32"));
  EXPECT_EQ(registry.regQueryValueEx(same, u"AppleISOSwapV1").value().data, bytes("{}"));
}

TEST(Registry, OneComputerSharesItAcrossProgramsAndRestarts) {
  TempFolder temp;
  const std::string file = temp.path() + "/registry.json";
  {
    SimulatedRegistry elevated({.file = file, .elevated = true});
    HKEY key = elevated.regCreateKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY).value();
    ASSERT_TRUE(elevated.regSetValueEx(key, u"AppleISOSwapV1", REG_BINARY, bytes("backup")));
    ASSERT_TRUE(elevated.regFlushKey(key));
    EXPECT_EQ(elevated.flushes(), 1);
  }
  SimulatedRegistry later({.file = file});
  HKEY key = later.regOpenKeyEx(HKEY_LOCAL_MACHINE, kRepair, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY).value();
  EXPECT_EQ(later.regQueryValueEx(key, u"AppleISOSwapV1").value().data, bytes("backup"));

  // Programs writing at once lose none of each other's values.
  std::vector<std::jthread> programs;
  for (int p = 0; p < 3; ++p) {
    programs.emplace_back([&, p] {
      SimulatedRegistry program({.file = file});
      HKEY run = program.regCreateKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_WRITE).value();
      for (int i = 0; i < 20; ++i) {
        std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'a' + p)) +
                              std::u16string(1, static_cast<char16_t>(u'a' + i));
        ASSERT_TRUE(program.regSetValueEx(run, name, REG_DWORD, bytes("1234")));
      }
    });
  }
  programs.clear();
  HKEY run = later.regOpenKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_READ).value();
  for (char16_t p = u'a'; p < u'd'; ++p) {
    for (char16_t i = u'a'; i < u'a' + 20; ++i) {
      EXPECT_TRUE(later.regQueryValueEx(run, std::u16string{u'v', p, i})) << char(p) << char(i);
    }
  }
}

TEST(Registry, InjectedFailuresAndADamagedFile) {
  SimulatedRegistry registry;
  registry.failCall("RegCreateKeyExW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(codeOf(registry.regCreateKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_WRITE)), ERROR_ACCESS_DENIED);
  HKEY run = registry.regCreateKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_WRITE).value();
  registry.failCall("RegSetValueExW", ERROR_NOT_ENOUGH_MEMORY, 0);
  EXPECT_FALSE(registry.regSetValueEx(run, u"a", REG_SZ, {}));
  EXPECT_FALSE(registry.regSetValueEx(run, u"a", REG_SZ, {}));
  EXPECT_THROW(registry.failCall("RegEnumKeyExW", ERROR_ACCESS_DENIED), std::invalid_argument);

  TempFolder temp;
  const std::string file = temp.path() + "/registry.json";
  ASSERT_TRUE(replaceFile(file, "{\"keys\":[{\"path\":"));
  SimulatedRegistry damaged({.file = file});
  EXPECT_FALSE(damaged.regCreateKeyEx(HKEY_CURRENT_USER, kRun, 0, KEY_WRITE));
  EXPECT_EQ(readFileBounded(file, 100).value(), "{\"keys\":[{\"path\":");
}

}  // namespace
}  // namespace vrel::win
