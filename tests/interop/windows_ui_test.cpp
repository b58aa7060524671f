// The Windows build's user interface under Wine, driven as a person drives it: installed on
// Wine's drive with its node, started, its windows read by a program of the Windows build and
// clicked through XTest on the X display Wine's desktop covers; at the screen's 96 DPI and again
// at 144 (Wine's LogPixels). It starts its node as its child, shows the first-run guide on its
// devices page, each page's main control does its work down to the node's stored files, the
// title bar's close button only hides it, and "Quitter complètement", from the window or from
// the tray menu, ends the interface and its node; the tray icon comes back when the shell
// announces a new taskbar. A change of the window's screen DPI while it runs brings it to the
// suggested rectangle, with its pages scaled. With a Linux computer on the network, the guide
// pairs with it and starts sharing, and the pointer crosses over and back.
// The Windows programs are the Windows build's, named by VREL_WINDOWS_UI
// (vrel-sync-windows-ui-testkey.exe), VREL_WINDOWS_UI_WINDOW (vrel-ui-window.exe),
// VREL_WINDOWS_CLIPBOARD_AGENT and the node's (wine_node.h); scripts/test-windows runs this on an
// X display of its own, since it clicks there.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/environment.h"
#include "base/json.h"
#include "base/testing_temp_folder.h"
#include "lan_hosts.h"
#include "node_process.h"
#include "ui/version.h"
#include "ui/window/control_ids.h"
#include "wine_interface.h"

namespace vrel::interop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWinePrefix = VREL_WINDOWS_UI_WINE_PREFIX;
constexpr const char* kNodeProgram = VREL_NODE_PROGRAM;
constexpr char kFolder[] = "C:\\Vrel UI";
constexpr auto kPatience = kWineInterfacePatience;

using ui::idGuideAction, ui::idGuideEdge, ui::idGuidePeer, ui::idGuideSkip, ui::idGuideTitle, ui::idNavDevices,
    ui::idNavDiag, ui::idNavInput, ui::idPeerList, ui::idQuit;
// Where the pointer crosses from Wine's desktop.
constexpr int kCrossingHeight = 300;
// The system's message box: its text, and its Yes button.
constexpr int idMessageBoxText = 0xFFFF, idYes = 6;
// The settings page's pointer speed and the diagnostics page's recording.
constexpr int idMouseSlider = 3044, idMouseScale = 3001;
constexpr int idDiagnosticRecord = 6500;
// The send-files window and its bottom label, which starts with a letter at its top-left.
constexpr char kFileDropClass[] = "VrelDariroFileDrop";
constexpr int idFileDropFeedback = 4;
// The right button's release, as the tray icon's message carries it.
constexpr unsigned kRightButtonUp = 0x0205;

// Accepts the Linux node's "session" events as the sharing's target in `state`.
std::function<bool(const json::Value&)> targetIn(std::string state) {
  return [state = std::move(state)](const json::Value& e) {
    return e2e::textOf(e, "role") == "target" && e2e::textOf(e, "state") == state;
  };
}

std::string pointText(XPoint p) { return std::to_string(p.x) + ", " + std::to_string(p.y); }

// The node's stored "mouse_scale", or nullopt before the node has stored its state.
std::optional<double> storedMouseScale(const std::string& dataFolder) {
  std::ifstream in(dataFolder + "/state.json");
  std::stringstream text;
  text << in.rdbuf();
  auto state = json::parse(text.str(), json::kStrict);
  if (!state) return std::nullopt;
  const json::Value* config = state->find("config");
  const json::Value* scale = config != nullptr ? config->find("mouse_scale") : nullptr;
  return scale != nullptr ? scale->asNumber() : std::nullopt;
}

class WindowsInterface : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    auto node = windowsNodePrograms();
    auto ui = windowsInterfacePrograms();
    if (!node || !ui) {
      skip_ = node ? ui.error().text() : node.error().text();
      return;
    }
    // The second host is the Linux computer's, for the test that pairs with one.
    auto stage = openWineStage(2);
    if (!stage) {
      skip_ = "a Windows build was given, but " + stage.error().text();
      return;
    }
    nodePrograms_ = std::move(*node);
    programs_ = std::move(*ui);
    x_ = std::move(stage->x);
    hosts_ = std::move(stage->hosts);
  }
  static void TearDownTestSuite() {
    hosts_.reset();
    x_.reset();
  }

  void SetUp() override { startInterface(std::nullopt); }

  // The interface on a fresh host, with the host's node or the scripted stand-in.
  void startInterface(const std::optional<ScriptedNode>& scripted) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    auto host = WindowsHost::create(nodePrograms_, kWinePrefix, *x_, (*hosts_)[0].netns, GetParam());
    ASSERT_TRUE(host) << host.error().text();
    host_ = std::move(*host);
    auto ui = WineInterface::start(*host_, *x_, programs_, kFolder, {}, scripted);
    ASSERT_TRUE(ui) << ui.error().text();
    ui_ = std::move(*ui);
  }

  void TearDown() override {
    ui_.reset();
    host_.reset();
  }

  // The main window once it shows, with the node running beside it, its data where the
  // interface keeps it: in the user's local application data (the system's folder, which no
  // variable moves).
  WineWindow mainWindow() {
    auto main = ui_->waitWindow(kMainWindowClass);
    EXPECT_TRUE(main) << main.error().text() << "\n" << ui_->process().transcript();
    EXPECT_TRUE(e2e::eventually([&] { return ui_->node() != 0; }, kPatience)) << "the interface started no node";
    const std::vector<std::string> args = argumentsOf(ui_->node());
    const auto dataDir = std::find(args.begin(), args.end(), "--data-dir");
    EXPECT_TRUE(dataDir != args.end() && dataDir + 1 != args.end() &&
                dataDir[1].ends_with("\\AppData\\Local\\Vrel Fernlink"))
        << fmt::format("{}", fmt::join(args, " "));
    return main.value_or(WineWindow{});
  }

  // A key pressed and released on the X display.
  bool press(const std::string& key) { return x_->key(key, true) && x_->key(key, false); }

  // Ends the interface through `how` and waits until the node has gone too.
  void expectQuitWithNode(const std::function<void()>& how) {
    const pid_t node = ui_->node();
    ASSERT_NE(node, 0) << "no node ran before the quit";
    how();
    EXPECT_EQ(ui_->exitCode(kPatience), 0) << ui_->process().transcript();
    EXPECT_TRUE(e2e::eventually([&] { return ui_->node() == 0; }, kPatience)) << "the node outlived its interface";
  }

  static inline std::string skip_;
  static inline WindowsNodePrograms nodePrograms_;
  static inline WindowsInterfacePrograms programs_;
  static inline std::unique_ptr<XDisplay> x_;
  static inline std::unique_ptr<e2e::LanHosts> hosts_;
  std::unique_ptr<WindowsHost> host_;
  std::unique_ptr<WineInterface> ui_;
};

TEST_P(WindowsInterface, StartsWithItsNodeAndEachPagesMainControlWorks) {
  const int dpi = GetParam();
  const WineWindow main = mainWindow();
  EXPECT_EQ(main.title, std::string("Vrel Dariro — contrôle Mac/PC (") + ui::kProductVersion + ")");
  EXPECT_EQ(main.dpi, dpi);
  // Wine's desktop has no taskbar: the work area is the whole screen.
  const XPoint screen = x_->screenSize();
  const XPoint size{std::min((1440 * dpi + 48) / 96, screen.x - 24), std::min((960 * dpi + 48) / 96, screen.y - 24)};
  EXPECT_EQ(pointText(main.size()), pointText(size));
  EXPECT_EQ(pointText(main.topLeft), pointText({(screen.x - size.x) / 2, (screen.y - size.y) / 2}));

  // A fresh installation's devices page shows the first-run guide; passing it, the node ends
  // the guide for good and the page shows the computers.
  ASSERT_TRUE(ui_->click(kMainWindowClass, idGuideSkip));
  EXPECT_TRUE(ui_->waitControl(kMainWindowClass, idPeerList)) << "the devices page never showed its computers";
  EXPECT_TRUE(e2e::eventually([&] { return fs::exists(ui_->dataFolder() + "/first-run-finished"); }, kPatience));

  // The settings page: a click on the pointer speed's slider right of its thumb moves it a
  // page, and the node stores the new speed that the field shows.
  ASSERT_TRUE(ui_->click(kMainWindowClass, idNavInput));
  auto slider = ui_->settledControl(kMainWindowClass, idMouseSlider);
  ASSERT_TRUE(slider) << slider.error().text();
  const XPoint rightOfThumb{slider->topLeft.x + (slider->bottomRight.x - slider->topLeft.x) * 4 / 5, slider->centre().y};
  ASSERT_TRUE(x_->moveTo(rightOfThumb));
  ASSERT_TRUE(x_->click());
  auto field = ui_->waitControl(kMainWindowClass, idMouseScale, [](const WineControl& c) { return !c.text.empty() && c.text != "1.00"; });
  ASSERT_TRUE(field) << field.error().text();
  const double shown = std::stod(field->text);
  EXPECT_GT(shown, 1.0);
  std::optional<double> stored;
  EXPECT_TRUE(e2e::eventually([&] { return (stored = storedMouseScale(ui_->dataFolder())) == shown; }, kPatience))
      << "the node stored " << stored.value_or(-1) << ", the field shows " << shown;

  // The diagnostics page: recording a session makes its folder; the button then stops it.
  ASSERT_TRUE(ui_->click(kMainWindowClass, idNavDiag));
  ASSERT_TRUE(ui_->click(kMainWindowClass, idDiagnosticRecord));
  EXPECT_TRUE(ui_->waitControl(kMainWindowClass, idDiagnosticRecord,
                               [](const WineControl& c) { return c.text == "Arrêter l’enregistrement"; }));
  EXPECT_TRUE(e2e::eventually([&] {
    std::error_code ec;
    return fs::exists(ui_->dataFolder() + "/Diagnostics", ec) && !fs::is_empty(ui_->dataFolder() + "/Diagnostics", ec);
  }, kPatience)) << "no session folder";
  ASSERT_TRUE(ui_->click(kMainWindowClass, idDiagnosticRecord));
  EXPECT_TRUE(ui_->waitControl(kMainWindowClass, idDiagnosticRecord,
                               [](const WineControl& c) { return c.text == "Enregistrer une session"; }));

  // Back on the devices page, "Quitter complètement".
  ASSERT_TRUE(ui_->click(kMainWindowClass, idNavDevices));
  EXPECT_TRUE(ui_->waitControl(kMainWindowClass, idPeerList));
  expectQuitWithNode([&] { ASSERT_TRUE(ui_->click(kMainWindowClass, idQuit)); });
}

TEST_P(WindowsInterface, TheCloseButtonHidesTheWindowAndTheTrayMenuQuits) {
  (void)mainWindow();
  // The title bar's close button hides the window; the interface and its node go on.
  const pid_t node = ui_->node();
  ASSERT_TRUE(ui_->close());
  EXPECT_TRUE(ui_->waitNoWindow(kMainWindowClass));
  EXPECT_EQ(ui_->exitCode(2s), std::nullopt);
  EXPECT_EQ(ui_->node(), node);

  // The shell ends and starts again: the icon it lost comes back with the new one's message.
  ASSERT_TRUE(ui_->waitTrayIcon(true));
  ASSERT_TRUE(ui_->loseTaskbar());
  ASSERT_TRUE(ui_->waitTrayIcon(false));
  ASSERT_TRUE(ui_->taskbarCreated());
  EXPECT_TRUE(ui_->waitTrayIcon(true));

  // Wine's desktop without its shell draws no notification area to click: the right click
  // reaches the interface as the shell hands it over, the tray icon's message.
  ASSERT_TRUE(ui_->tray(kRightButtonUp));
  ASSERT_TRUE(ui_->waitWindow(kMenuClass));
  // Its last item, "Quitter complètement".
  expectQuitWithNode([&] { ASSERT_TRUE(ui_->clickLastMenuItem()); });
}

// The node's standard error: each line an error entry of the interface's log, as on Linux. The
// node stand-in of the Windows build (VREL_WINDOWS_FAKE_NODE, uinode_fake_node.exe) writes one
// and waits. The log does not change with the DPI: once, at 96.
class WindowsInterfaceScriptedNode : public WindowsInterface {
 protected:
  static constexpr char kLine[] = "Vrel test : panne du moteur à 0,7 s";
  void SetUp() override {
    const std::string program = environmentVariable("VREL_WINDOWS_FAKE_NODE").value_or("");
    if (program.empty()) GTEST_SKIP() << "VREL_WINDOWS_FAKE_NODE names no node stand-in (uinode_fake_node.exe)";
    startInterface(ScriptedNode{program, std::string("err ") + kLine + "\nhang\n"});
  }
};

TEST_P(WindowsInterfaceScriptedNode, TheNodesStandardErrorLinesAreErrorsOfTheLog) {
  ASSERT_TRUE(ui_->waitWindow(kMainWindowClass));
  const std::string log = ui_->dataFolder() + "/logs/windows-ui.log";
  std::string text;
  EXPECT_TRUE(e2e::eventually([&] {
    std::ifstream in(log, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
    return text.find(std::string("] [ERROR] ") + kLine + "\r\n") != std::string::npos;
  }, kPatience)) << log << ":\n" << text;
  expectQuitWithNode([&] { ASSERT_TRUE(ui_->click(kMainWindowClass, idQuit)); });
}

// A Linux computer on the network, its node on the simulated desktop on a host of its own: the
// Windows interface's first-run guide offers it, "Associer" pairs with it, and both people see
// the same code; the Windows one answers the question "Yes" by a click, the Linux one through
// its node's line channel. The guide then starts sharing towards the Linux screen on the right,
// and the X pointer crosses over and back.
// Pairing and sharing do not change with the DPI: they run once, at 96.
class WindowsInterfaceWithLinux : public WindowsInterface {
 protected:
  TempFolder folder_;
};

TEST_P(WindowsInterfaceWithLinux, PairsWithALinuxComputerThroughTheGuideAndSharesThePointer) {
  (void)mainWindow();
  e2e::NodeProcess other(kNodeProgram, (*hosts_)[1].netns, folder_.path(), "Poste Linux");
  ASSERT_TRUE(other.waitEvent("engine_ready", 0, nullptr, kPatience)) << other.lastFatal();

  // The guide's first step offers the computer found; a click on "Associer" asks to pair.
  ASSERT_TRUE(ui_->waitControl(kMainWindowClass, idGuidePeer,
                               [](const WineControl& c) { return c.text.starts_with("Poste Linux"); }));
  auto associate = ui_->waitControl(kMainWindowClass, idGuideAction, [](const WineControl& c) { return c.text == "Associer"; });
  ASSERT_TRUE(associate) << associate.error().text();
  ASSERT_TRUE(ui_->click(kMainWindowClass, idGuideAction));
  auto prompt = other.waitEvent("pair_prompt", 0, nullptr, kPatience);
  ASSERT_TRUE(prompt) << "the Linux computer was never asked";
  const std::string code = e2e::textOf(*prompt, "code");

  // The question on Windows shows the same code.
  ASSERT_TRUE(ui_->waitWindow(kDialogClass));
  auto question = ui_->waitControl(kDialogClass, idMessageBoxText);
  ASSERT_TRUE(question) << question.error().text();
  EXPECT_NE(question->text.find(code), std::string::npos) << question->text << " does not show " << code;
  EXPECT_TRUE(question->text.starts_with("Confirme uniquement si le même code est affiché sur les deux ordinateurs"))
      << question->text;
  ASSERT_TRUE(ui_->click(kDialogClass, idYes));
  ASSERT_TRUE(other.send(R"({"command":"pair_decision","request_id":")" + e2e::textOf(*prompt, "request_id") +
                         R"(","accept":true})"));
  EXPECT_TRUE(other.waitEvent("paired", 0, nullptr, kPatience)) << "the Linux computer never paired";
  // Paired, the guide goes on to where the other screen lies.
  ASSERT_TRUE(ui_->waitControl(kMainWindowClass, idGuideTitle,
                               [](const WineControl& c) { return c.text.starts_with("2 sur 3"); }));

  // The Linux screen to the right, chosen in the list that opens on a click, and sharing
  // started from the guide.
  ASSERT_TRUE(ui_->click(kMainWindowClass, idGuideEdge));
  for (const char* key : {"Down", "Down", "Return"}) ASSERT_TRUE(press(key));
  ASSERT_TRUE(ui_->waitControl(kMainWindowClass, idGuideEdge, [](const WineControl& c) { return c.text == "À droite"; }));
  const size_t beforeStart = other.eventCount();
  ASSERT_TRUE(ui_->waitControl(kMainWindowClass, idGuideAction,
                               [](const WineControl& c) { return c.text == "Démarrer le partage" && c.enabled; }));
  ASSERT_TRUE(ui_->click(kMainWindowClass, idGuideAction));
  ASSERT_TRUE(other.waitEvent("session", beforeStart, targetIn("connected_local"), kPatience))
      << "the Linux computer never took the session";

  // The X pointer pushed past Wine's right edge goes on on the Linux screen, at its height,
  // and comes home when it goes back past the Linux screen's left edge.
  // The Windows node arms its capture a moment after the Linux one takes the session: the
  // person pushes again until the pointer goes over. Each push starts a pixel inside and pauses
  // there: Wine merges the motions it has not read yet into one, and a pointer already at the
  // edge that seems not to move does not cross.
  const XPoint screen = x_->screenSize();
  const XPoint atEdge{screen.x - 2, kCrossingHeight};
  const size_t beforeCrossing = other.eventCount();
  ASSERT_TRUE(e2e::eventually([&] {
    (void)x_->moveTo(atEdge);
    std::this_thread::sleep_for(300ms);
    (void)x_->moveBy(1, 0);
    return other.waitEvent("session", beforeCrossing, targetIn("remote_active"), 2s).has_value();
  }, kPatience)) << "the pointer never crossed";
  auto desk = other.desktop();
  ASSERT_TRUE(desk) << desk.error().text();
  EXPECT_TRUE(e2e::eventually([&] {
    auto at = desk->cursor();
    return at && at->x < 50 && at->y == kCrossingHeight;
  }, kPatience)) << "the Linux cursor never entered at its left edge";
  const size_t beforeReturn = other.eventCount();
  ASSERT_TRUE(x_->moveTo({atEdge.x - 50, atEdge.y}));
  EXPECT_TRUE(other.waitEvent("session", beforeReturn, targetIn("connected_local"), kPatience))
      << "the pointer never came back";
  EXPECT_TRUE(e2e::eventually([&] {
    const XPoint at = x_->pointer().value_or(XPoint{});
    return at.x < screen.x - 1 && at.x > screen.x - 10 && at.y == kCrossingHeight;
  }, kPatience)) << "the X pointer is not back inside Wine's right edge";

  // With a paired computer online the send-files window keeps its first text: the label's
  // first letter shows in its top-left corner, where the control stood before it was placed.
  ASSERT_TRUE(ui_->click(kMainWindowClass, ui::idFiles));
  ASSERT_TRUE(ui_->waitWindow(kFileDropClass));
  auto label = ui_->settledControl(kFileDropClass, idFileDropFeedback);
  ASSERT_TRUE(label) << label.error().text();
  std::this_thread::sleep_for(1s);  // its painting, which nothing shows
  auto corner = x_->capture(label->topLeft, {10, 10});
  ASSERT_TRUE(corner) << corner.error().text();
  bool lettered = false;
  for (size_t i = 0; i + 3 < corner->rgba.size(); i += 4) lettered = lettered || corner->rgba[i + 1] > 128;
  EXPECT_TRUE(lettered) << "the send-files label's top-left corner shows only the background";

  expectQuitWithNode([&] { ASSERT_TRUE(ui_->click(kMainWindowClass, idQuit)); });
}

// The header title, whose text's height shows the size of the main window's fonts.
constexpr int idHeaderTitle = 0;

// The height of the lit rows of the control's text on the dark background.
int inkHeight(XDisplay& x, const WineControl& control) {
  auto shot = x.capture(control.topLeft, {control.bottomRight.x - control.topLeft.x, control.bottomRight.y - control.topLeft.y});
  if (!shot) return 0;
  int first = -1, last = -1;
  for (int y = 0; y < shot->height; ++y) {
    for (int x = 0; x < shot->width; ++x) {
      if (shot->rgba[(static_cast<size_t>(y) * shot->width + x) * 4 + 1] <= 128) continue;
      if (first < 0) first = y;
      last = y;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

XPoint sizeOf(const WineControl& c) { return {c.bottomRight.x - c.topLeft.x, c.bottomRight.y - c.topLeft.y}; }

// The window moved to a screen of another DPI and back, while the settings page shows: each
// time it takes the rectangle the system suggests, and its controls and their text follow.
// Wine 8 has one DPI for every screen and sends no WM_DPICHANGED, not even when LogPixels
// changes under a running program: the system's message comes from a program of ours.
class WindowsInterfaceDpiChange : public WindowsInterface {
 protected:
  // The main window once it shows at `size` and `topLeft`.
  Result<WineWindow> windowAt(XPoint topLeft, XPoint size) {
    Result<WineWindow> main = Error("never read");
    (void)e2e::eventually([&] {
      main = ui_->waitWindow(kMainWindowClass);
      return main && main->topLeft == topLeft && main->size() == size;
    }, kPatience);
    if (main && !(main->topLeft == topLeft && main->size() == size)) {
      return Error("the window is " + pointText(main->size()) + " at " + pointText(main->topLeft));
    }
    return main;
  }
  struct Scale {
    XPoint quit, slider;
    int title = 0;
  };
  Scale scale() {
    auto quit = ui_->settledControl(kMainWindowClass, idQuit);
    auto slider = ui_->settledControl(kMainWindowClass, idMouseSlider);
    auto title = ui_->settledControl(kMainWindowClass, idHeaderTitle);
    EXPECT_TRUE(quit && slider && title);
    if (!quit || !slider || !title) return {};
    std::this_thread::sleep_for(1s);  // its painting, which nothing shows
    return {sizeOf(*quit), sizeOf(*slider), inkHeight(*x_, *title)};
  }
};

TEST_P(WindowsInterfaceDpiChange, TakesTheSuggestedRectangleAndScalesItsPages) {
  const WineWindow first = mainWindow();
  // Small enough that the rectangle suggested at 144 DPI stays on the screen.
  const XPoint size{1000, 680};
  ASSERT_TRUE(ui_->resize(size));
  auto at96 = windowAt(first.topLeft, size);
  ASSERT_TRUE(at96) << at96.error().text();
  ASSERT_TRUE(ui_->click(kMainWindowClass, idNavInput));
  const Scale before = scale();
  // The page's design at its 96 DPI: the quit button is 180 by 30.
  EXPECT_EQ(pointText(before.quit), pointText({180, 30}));

  const XPoint grown{size.x * 3 / 2, size.y * 3 / 2};
  ASSERT_TRUE(ui_->dpiChanged(144, first.topLeft, {first.topLeft.x + grown.x, first.topLeft.y + grown.y}));
  auto at144 = windowAt(first.topLeft, grown);
  ASSERT_TRUE(at144) << at144.error().text();
  const Scale after = scale();
  EXPECT_EQ(pointText(after.quit), pointText({270, 45}));
  // The settings page's content shrinks to fit its window at both DPIs, by the same rule.
  EXPECT_NEAR(after.slider.x, before.slider.x * 1.5, before.slider.x * 0.05) << pointText(before.slider);
  EXPECT_NEAR(after.title, before.title * 1.5, before.title * 0.2) << "the header's text was " << before.title << " high";

  ASSERT_TRUE(ui_->dpiChanged(96, first.topLeft, {first.topLeft.x + size.x, first.topLeft.y + size.y}));
  auto back = windowAt(first.topLeft, size);
  ASSERT_TRUE(back) << back.error().text();
  const Scale again = scale();
  EXPECT_EQ(pointText(again.quit), pointText(before.quit));
  EXPECT_EQ(pointText(again.slider), pointText(before.slider));
  EXPECT_EQ(again.title, before.title);
  expectQuitWithNode([&] { ASSERT_TRUE(ui_->click(kMainWindowClass, idQuit)); });
}

std::string dpiName(const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "dpi"; }

INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInterface, ::testing::Values(96, 144), dpiName);
INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInterfaceWithLinux, ::testing::Values(96), dpiName);
INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInterfaceScriptedNode, ::testing::Values(96), dpiName);
INSTANTIATE_TEST_SUITE_P(Dpi, WindowsInterfaceDpiChange, ::testing::Values(96), dpiName);

}  // namespace
}  // namespace vrel::interop
