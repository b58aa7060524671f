#include "ui/startup/start_at_login.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "installlayout/payload_names.h"
#include "win/errors.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

class StartAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    std::ofstream(folder() + "/" + installlayout::kLauncherFile) << "launcher";
  }
  std::string folder() const { return temp_.path() + "/Program Files/Vrel"; }
  std::function<Result<std::string>()> program(std::string path) {
    return [path]() -> Result<std::string> { return path; };
  }
  std::function<Result<std::string>()> installed() { return program(folder() + "/VrelDariroUI-1.exe"); }
  // The value's bytes, or nothing when it is absent.
  std::optional<win::RegistryValue> stored() {
    auto key = registry_.regOpenKeyEx(win::HKEY_CURRENT_USER, kRunSubKey, 0, win::KEY_READ);
    if (!key) return std::nullopt;
    auto value = registry_.regQueryValueEx(*key, kRunValueName);
    (void)registry_.regCloseKey(*key);
    if (!value) return std::nullopt;
    return *value;
  }
  static std::u16string textOf(const win::RegistryValue& value) {
    std::u16string text(value.data.size() / 2, u'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * 2);
    return text;
  }

  TempFolder temp_;
  win::SimulatedRegistry registry_;
};

TEST_F(StartAtLogin, EnablingWritesTheQuotedLauncherWithItsNulAndDisablingDeletesIt) {
  EXPECT_FALSE(startAtLoginEnabled(registry_)) << "no key yet";
  ASSERT_TRUE(setStartAtLogin(registry_, true, installed()));
  auto value = stored();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, win::REG_SZ);
  const std::u16string want = u"\"" + utf16::fromUtf8(folder()) + u"/Vrel Fernlink.exe\" --background";
  EXPECT_EQ(textOf(*value), want + u'\0') << "the byte count holds the terminating NUL";
  EXPECT_TRUE(startAtLoginEnabled(registry_));

  ASSERT_TRUE(setStartAtLogin(registry_, true, installed())) << "again: the same data";
  EXPECT_EQ(stored(), value);

  // A moved installation enabled again repairs the value.
  fs::create_directories(temp_.path() + "/moved");
  std::ofstream(temp_.path() + "/moved/" + installlayout::kLauncherFile) << "launcher";
  ASSERT_TRUE(setStartAtLogin(registry_, true, program(temp_.path() + "/moved/ui.exe")));
  EXPECT_EQ(textOf(*stored()), u"\"" + utf16::fromUtf8(temp_.path()) + u"/moved/Vrel Fernlink.exe\" --background" + u'\0');

  ASSERT_TRUE(setStartAtLogin(registry_, false, installed()));
  EXPECT_FALSE(stored());
  EXPECT_FALSE(startAtLoginEnabled(registry_));
  EXPECT_TRUE(setStartAtLogin(registry_, false, installed())) << "deleting an absent value succeeds";
}

TEST_F(StartAtLogin, AValueOfOnlyItsNulReadsAsOff) {
  auto key = registry_.regCreateKeyEx(win::HKEY_CURRENT_USER, kRunSubKey, 0, win::KEY_WRITE);
  ASSERT_TRUE(key);
  const std::byte nul[2] = {};
  ASSERT_TRUE(registry_.regSetValueEx(*key, kRunValueName, win::REG_SZ, nul));
  EXPECT_FALSE(startAtLoginEnabled(registry_));
  const std::byte one[4] = {std::byte{'x'}};
  ASSERT_TRUE(registry_.regSetValueEx(*key, kRunValueName, win::REG_SZ, one));
  EXPECT_TRUE(startAtLoginEnabled(registry_));
  registry_.failCall("RegOpenKeyExW", win::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(startAtLoginEnabled(registry_)) << "errors read as off";
}

TEST_F(StartAtLogin, FailuresSayWhatFailed) {
  ASSERT_TRUE(setStartAtLogin(registry_, true, installed()));
  const auto before = stored();

  fs::remove(folder() + "/" + installlayout::kLauncherFile);
  auto missing = setStartAtLogin(registry_, true, installed());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with(kErrLauncherMissing)) << missing.error().text();
  EXPECT_NE(missing.error().text().find("Vrel Fernlink.exe"), std::string::npos) << missing.error().text();
  EXPECT_EQ(stored(), before) << "the value stays untouched";

  auto noProgram = setStartAtLogin(registry_, true, []() -> Result<std::string> {
    return std::unexpected(Error("no program path"));
  });
  ASSERT_FALSE(noProgram);
  EXPECT_EQ(noProgram.error().text(), "no program path");

  struct Case {
    const char* call;
    bool enable;
    std::string want;
  };
  std::ofstream(folder() + "/" + installlayout::kLauncherFile) << "launcher";
  for (const Case& c : {Case{"RegCreateKeyExW", true, "ouverture du démarrage de session : 5"},
                        Case{"RegSetValueExW", true, "activation au démarrage : 5"},
                        Case{"RegDeleteValueW", false, "désactivation au démarrage : 5"}}) {
    SCOPED_TRACE(c.call);
    registry_.failCall(c.call, win::ERROR_ACCESS_DENIED);
    auto failed = setStartAtLogin(registry_, c.enable, installed());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), c.want);
  }
}

}  // namespace
}  // namespace vrel::ui
