// The keyboard correction's elevated run of the real user interface, on the simulated computer
// of a running interface: started as the shell's "runas" starts it, it writes the scan-code map
// into the computer's registry and reports in a box that nobody answers but its default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/encoding.h"
#include "base/json.h"
#include "base/testing_temp_folder.h"
#include "interface_process.h"
#include "lan_hosts.h"
#include "lan_nodes.h"
#include "win/box_log.h"
#include "win/constants.h"
#include "win/desktop_link.h"
#include "win/registry.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kLayoutKey = u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout";
// The elevated copy's report: its information box (MB_ICONINFORMATION, 64).
constexpr std::string_view kRepaired =
    "Clavier local Windows (64): Réglage enregistré. Redémarre Windows pour l’activer.\r\n"
    "Les autres remappages et les attributions des ordinateurs distants ont été conservés.";
// The map the correction writes where there was none: the two keys sending each other's codes.
constexpr std::string_view kSwapAloneHex = "000000000000000003000000560029002900560000000000";

// The settings page's controls the person uses: the navigation, the keyboard tab, the local
// correction section, and the feedback line in the footer strip.
constexpr int kSettingsPage = 1103;
constexpr int kKeyboardTab = 6202;
constexpr int kFeedbackLine = 3008;
constexpr int kSection = 3036;
constexpr int kTestSquare = 3037;
constexpr int kTestLess = 3038;
constexpr int kCorrect = 3039;
constexpr int kUndo = 3040;
constexpr int kStatus = 3041;
constexpr int kIdYes = 6;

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

// The fingerprint of the map as the correction names it: presence byte, then the bytes.
std::string fingerprintOf(const std::optional<std::string>& map) {
  return hex::encode(sha256(map ? "\1" + *map : std::string(1, '\0')));
}

class InterfaceKeyboardRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts_ = LanHosts::create(1);
    if (!hosts_) {
      if (std::getenv("CI") != nullptr) FAIL() << "scenarios on a host must run under CI: " << hosts_.error().text();
      GTEST_SKIP() << "network namespaces are not available here (" << hosts_.error().text() << ")";
    }
    installInterface(app_);
    ui_.emplace(app_, (**hosts_)[0].netns, folder_.path() + "/a", "Poste A-machine");
    ASSERT_NE(ui_->mainWindow(), 0u);
  }

  // The computer's "Scancode Map", or nullopt when it has none.
  std::optional<std::string> scancodeMap() {
    win::SimulatedRegistry registry({.file = desktop_ + "/" + win::kRegistryFileName});
    const win::HKEY layout = registry.regOpenKeyEx(win::HKEY_LOCAL_MACHINE, kLayoutKey, 0, win::KEY_QUERY_VALUE).value();
    auto map = registry.regQueryValueEx(layout, u"Scancode Map");
    (void)registry.regCloseKey(layout);
    if (!map) return std::nullopt;
    EXPECT_EQ(map->type, win::REG_BINARY);
    return std::string(reinterpret_cast<const char*>(map->data.data()), map->data.size());
  }

  // The boxes that processes other than the interface showed: "caption (type): text".
  std::vector<std::string> elevatedBoxes() {
    std::vector<std::string> shown;
    for (const json::Value& box : loggedBoxes(desktop_)) {
      if (integerOf(box, "pid") == ui_->pid()) continue;
      shown.push_back(textOf(box, "caption") + " (" + std::to_string(integerOf(box, "type").value_or(-1)) +
                      "): " + textOf(box, "text"));
    }
    return shown;
  }

  // The person clicks the main window's control, once it shows.
  void click(int id) {
    EXPECT_TRUE(eventually([&] {
      auto shown = ui_->control(id);
      return shown && flagOf(*shown, "visible") == true;
    })) << "control " << id << " never showed";
    Result<void> clicked = ui_->click(id);
    ASSERT_TRUE(clicked) << "control " << id << ": " << clicked.error().text();
  }

  std::string text(int id) {
    auto shown = ui_->control(id);
    return shown ? textOf(*shown, "text") : "(" + shown.error().text() + ")";
  }
  bool enabled(int id) {
    auto shown = ui_->control(id);
    return shown && flagOf(*shown, "enabled") == true;
  }

  // Whether a person sees the control: shown, and above the footer strip of the viewport.
  bool inView(int id) {
    auto shown = ui_->control(id);
    auto footer = ui_->control(kFeedbackLine);
    if (!shown || !footer || flagOf(*shown, "visible") != true) return false;
    const json::Value* rect = shown->find("rect");
    const json::Value* footerRect = footer->find("rect");
    return rect != nullptr && footerRect != nullptr &&
           (*rect->asArray())[3].asNumber() <= (*footerRect->asArray())[1].asNumber();
  }

  // The person turns the wheel over the window until the bottom of the page shows.
  void scrollToTheBottom() { ASSERT_TRUE(ui_->desktop().call(R"({"op":"wheel","delta":-2400})")); }

  // A physical key of this computer's keyboard, pressed and released.
  void press(int scan) {
    for (const char* down : {"true", "false"}) {
      ASSERT_TRUE(ui_->desktop().call(R"({"op":"key","scan":)" + std::to_string(scan) + R"(,"down":)" + down + "}"));
    }
  }

  // The person starts the test of the key marked `mark` and presses the key of the scan code;
  // the test's button then names what it received, and the status says what follows.
  void testKey(int button, const std::string& mark, int scan, const std::string& caption, const std::string& status) {
    click(button);
    const std::string prompt = "Appuie une fois sur la touche marquée « " + mark + " »";
    ASSERT_TRUE(eventually([&] { return text(kStatus).starts_with(prompt); })) << text(kStatus);
    press(scan);
    EXPECT_TRUE(eventually([&] { return text(button) == caption && text(kStatus) == status; }))
        << text(button) << " / " << text(kStatus);
  }

  // What the computer's shell was asked to run, oldest first.
  std::vector<json::Value> shellRuns() {
    auto answer = ui_->desktop().call(R"({"op":"shell_runs"})");
    if (!answer || answer->find("runs") == nullptr) return {};
    return *answer->find("runs")->asArray();
  }

  Result<std::unique_ptr<LanHosts>> hosts_ = Error("no hosts");
  TempFolder folder_;
  const std::string app_ = folder_.path() + "/app";
  const std::string desktop_ = folder_.path() + "/a/desktop";
  std::optional<InterfaceProcess> ui_;
};

TEST_F(InterfaceKeyboardRepair, TheElevatedCopyWritesTheMapOfTheComputerAndSaysSoInItsBox) {
  // What the shell's "runas" starts: the program itself, elevated, on the same computer, whose
  // registry has the keyboard layout key that Windows always has and no map.
  auto elevated = Process::start({.program = interfaceProgram(app_),
                                  .args = {"--repair-apple-iso", "enable", fingerprintOf(std::nullopt)},
                                  .addedEnv = {{"LOCALAPPDATA", folder_.path() + "/a/local"},
                                               {"XDG_CONFIG_HOME", folder_.path() + "/a/roaming"},
                                               {win::kDesktopHostVariable, desktop_},
                                               {win::kElevatedVariable, "1"},
                                               {win::kUnattendedVariable, "1"}},
                                  .removedEnv = {"VREL_WIN_CONTROL_DIR"},
                                  .errors = Stdio::kInherit});
  ASSERT_TRUE(elevated) << elevated.error().text();
  auto status = elevated->wait(Deadline::after(systemClock(), kPatience));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_TRUE(status->success()) << status->text();

  const std::optional<std::string> map = scancodeMap();
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(hex::encode(*map), kSwapAloneHex);
  EXPECT_EQ(elevatedBoxes(), std::vector<std::string>{std::string(kRepaired)});
}

// The person proves the swap with the two key tests of the settings page, on a French layout
// where the keys marked "²" and "<" send each other's codes, and corrects it; then undoes it.
// The running interface starts its elevated copy through the computer's shell each time.
TEST_F(InterfaceKeyboardRepair, TheInterfaceTestsBothKeysAndItsElevatedCopyCorrectsThenRestoresTheMap) {
  const std::string at = R"("window":)" + std::to_string(ui_->mainWindow());
  click(kSettingsPage);
  click(kKeyboardTab);
  ASSERT_TRUE(ui_->desktop().call(R"({"op":"keyboard_layout",)" + at + R"(,"layout":)" +
                                  std::to_string(static_cast<uint64_t>(win::kLayoutFrench)) + "}"));

  // The section lies at the bottom of the tab: the person scrolls to it, opens it, and scrolls
  // again to the bottom of the longer page.
  scrollToTheBottom();
  ASSERT_TRUE(eventually([&] { return inView(kSection); })) << "the section's button is out of view";
  click(kSection);
  ASSERT_TRUE(eventually([&] { return text(kSection).starts_with("▼"); })) << text(kSection);
  scrollToTheBottom();
  for (int id : {kTestSquare, kTestLess, kCorrect, kUndo, kStatus}) {
    EXPECT_TRUE(eventually([&] { return inView(id); })) << "control " << id << " is out of view";
  }
  EXPECT_FALSE(enabled(kCorrect));

  // The key marked "²" sends the code of "<" (0x56), the key marked "<" that of "²" (0x29).
  testKey(kTestSquare, "²", 0x56, "Touche ² → <", "Teste l’autre touche pour vérifier l’inversion.");
  testKey(kTestLess, "<", 0x29, "Touche < → ²",
          "Inversion locale confirmée. Corriger sur ce PC, puis redémarrer Windows.");
  ASSERT_TRUE(eventually([&] { return enabled(kCorrect); }));

  // "Corriger sur ce PC…", then "Oui" in the question.
  click(kCorrect);
  auto question = ui_->answerBox(kIdYes);
  ASSERT_TRUE(question) << question.error().text();
  EXPECT_TRUE(question->starts_with("Échanger les touches ² et < sur ce PC ?\r\n")) << *question;
  EXPECT_TRUE(eventually([&] {
    return text(kStatus) ==
           "Confirme la demande Windows. Une fenêtre indiquera le résultat ; redémarre le PC uniquement après "
           "confirmation du succès.";
  })) << text(kStatus);
  EXPECT_FALSE(enabled(kCorrect));

  // The elevated copy ran on the map read, wrote the swap and said so in its box.
  std::vector<json::Value> runs = shellRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(textOf(runs[0], "verb"), "runas");
  EXPECT_EQ(textOf(runs[0], "file"), interfaceProgram(app_));
  EXPECT_EQ(textOf(runs[0], "parameters"), "--repair-apple-iso enable " + fingerprintOf(std::nullopt));
  ASSERT_TRUE(eventually([&] { return elevatedBoxes().size() == 1; })) << "the elevated copy showed no box";
  EXPECT_EQ(elevatedBoxes(), std::vector<std::string>{std::string(kRepaired)});
  const std::optional<std::string> corrected = scancodeMap();
  ASSERT_TRUE(corrected.has_value());
  EXPECT_EQ(hex::encode(*corrected), kSwapAloneHex);

  // "Annuler la correction…" needs no test: the copy runs on the corrected map and removes it.
  click(kUndo);
  question = ui_->answerBox(kIdYes);
  ASSERT_TRUE(question) << question.error().text();
  EXPECT_TRUE(question->starts_with("Annuler l’échange ² et < ajouté par Vrel sur ce PC ?\r\n")) << *question;
  ASSERT_TRUE(eventually([&] { return shellRuns().size() == 2; }));
  runs = shellRuns();
  EXPECT_EQ(textOf(runs[1], "parameters"), "--repair-apple-iso restore " + fingerprintOf(corrected));
  ASSERT_TRUE(eventually([&] { return elevatedBoxes().size() == 2; })) << "the second copy showed no box";
  EXPECT_EQ(elevatedBoxes(), (std::vector<std::string>{std::string(kRepaired), std::string(kRepaired)}));
  EXPECT_EQ(scancodeMap(), std::nullopt);
}

}  // namespace
}  // namespace vrel::e2e
