// The keyboard correction's elevated run of the real user interface, on the simulated computer
// of a running interface: started as the shell's "runas" starts it, it writes the scan-code map
// into the computer's registry and reports in a box that nobody answers but its default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/json.h"
#include "base/testing_temp_folder.h"
#include "interface_process.h"
#include "lan_hosts.h"
#include "win/box_log.h"
#include "win/desktop_link.h"
#include "win/registry.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kLayoutKey = u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout";

// The boxes the programs of the computer showed, from their logs in the host's folder.
std::vector<json::Value> loggedBoxes(const std::string& desktop) {
  std::vector<json::Value> boxes;
  for (const auto& entry : fs::directory_iterator(desktop)) {
    if (!entry.path().string().ends_with(".boxes.jsonl")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (auto box = json::parse(line, json::kStrict)) boxes.push_back(std::move(*box));
    }
  }
  return boxes;
}

TEST(InterfaceKeyboardRepair, TheElevatedCopyWritesTheMapOfTheComputerAndSaysSoInItsBox) {
  auto hosts = LanHosts::create(1);
  if (!hosts) {
    if (std::getenv("CI") != nullptr) FAIL() << "scenarios on a host must run under CI: " << hosts.error().text();
    GTEST_SKIP() << "network namespaces are not available here (" << hosts.error().text() << ")";
  }
  TempFolder folder;
  const std::string app = folder.path() + "/app";
  installInterface(app);
  InterfaceProcess ui(app, (**hosts)[0].netns, folder.path() + "/a", "Poste A-machine");
  ASSERT_NE(ui.mainWindow(), 0u);

  // The computer as Windows leaves it: a keyboard layout key without a map.
  const std::string desktop = folder.path() + "/a/desktop";
  win::SimulatedRegistry registry({.file = desktop + "/" + win::kRegistryFileName, .elevated = true});
  ASSERT_TRUE(registry.regCloseKey(registry.regCreateKeyEx(win::HKEY_LOCAL_MACHINE, kLayoutKey, 0, win::KEY_WRITE).value()));

  // What the shell's "runas" starts: the program itself, elevated, on the same computer.
  const std::string absentMap = hex::encode(sha256(std::string(1, '\0')));
  auto elevated = Process::start({.program = interfaceProgram(app),
                                  .args = {"--repair-apple-iso", "enable", absentMap},
                                  .addedEnv = {{"LOCALAPPDATA", folder.path() + "/a/local"},
                                               {"XDG_CONFIG_HOME", folder.path() + "/a/roaming"},
                                               {win::kDesktopHostVariable, desktop},
                                               {win::kElevatedVariable, "1"},
                                               {win::kUnattendedVariable, "1"}},
                                  .removedEnv = {"VREL_WIN_CONTROL_DIR"},
                                  .errors = Stdio::kInherit});
  ASSERT_TRUE(elevated) << elevated.error().text();
  auto status = elevated->wait(Deadline::after(systemClock(), kPatience));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->success()) << status->text();

  const win::HKEY layout = registry.regOpenKeyEx(win::HKEY_LOCAL_MACHINE, kLayoutKey, 0, win::KEY_QUERY_VALUE).value();
  auto map = registry.regQueryValueEx(layout, u"Scancode Map");
  (void)registry.regCloseKey(layout);
  ASSERT_TRUE(map) << map.error().text();
  EXPECT_EQ(map->type, win::REG_BINARY);
  const std::string bytes(reinterpret_cast<const char*>(map->data.data()), map->data.size());
  EXPECT_EQ(hex::encode(bytes), "000000000000000003000000560029002900560000000000");

  const std::vector<json::Value> boxes = loggedBoxes(desktop);
  std::vector<std::string> texts;
  for (const json::Value& box : boxes) {
    if (box.find("pid")->asNumber() != elevated->pid()) continue;
    EXPECT_EQ(textOf(box, "caption"), "Clavier local Windows");
    EXPECT_EQ(box.find("type")->asNumber(), 0x40);  // MB_ICONINFORMATION
    texts.push_back(textOf(box, "text"));
  }
  EXPECT_EQ(texts, std::vector<std::string>{
                       "Réglage enregistré. Redémarre Windows pour l’activer.\r\n"
                       "Les autres remappages et les attributions des ordinateurs distants ont été conservés."});
}

}  // namespace
}  // namespace vrel::e2e
