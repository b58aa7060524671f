// The Windows build of the user interface under Wine, installed as a person's installation holds
// it (the signed payload, the test key's build): it starts the Windows node as its child, its
// main window shows on Wine's desktop, the window's close button only hides it, and "Quitter
// complètement", from the tray's menu or clicked with the X pointer, ends the interface and its
// node. The window is found and driven by a Windows
// program of our own on the same desktop. The programs are the Windows build's, named by
// VREL_WINDOWS_UI (vrel-sync-windows-ui-testkey.exe), VREL_WINDOWS_UI_WINDOW (vrel-ui-window.exe),
// VREL_WINDOWS_CLIPBOARD_AGENT (vrel-clipboard-agent.exe) and the node's (wine_node.h);
// scripts/test-windows runs this on a virtual X display.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/environment.h"
#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "lan_hosts.h"
#include "ui/version.h"
#include "ui/window/control_ids.h"
#include "updatefeed/test_payload.h"
#include "windows_host.h"
#include "wine_node.h"
#include "wine_process.h"

namespace vrel::interop {
namespace {

using namespace std::chrono_literals;

// Kept beside the build between runs, and used by this test alone.
constexpr const char* kWinePrefix = VREL_WINDOWS_UI_WINE_PREFIX;
constexpr auto kPatience = kWineNodePatience;
constexpr int kPatienceSeconds = std::chrono::duration_cast<std::chrono::seconds>(kWineNodePatience).count();

struct UiPrograms {
  std::string ui, window, agent;
};

Result<UiPrograms> uiPrograms() {
  UiPrograms p{.ui = environmentVariable("VREL_WINDOWS_UI").value_or(""),
               .window = environmentVariable("VREL_WINDOWS_UI_WINDOW").value_or(""),
               .agent = environmentVariable("VREL_WINDOWS_CLIPBOARD_AGENT").value_or("")};
  if (p.ui.empty() || p.window.empty() || p.agent.empty()) {
    return Error("VREL_WINDOWS_UI, VREL_WINDOWS_UI_WINDOW and VREL_WINDOWS_CLIPBOARD_AGENT name no Windows build");
  }
  return p;
}

bool running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && !argumentsOf(pid).empty(); }

class WindowsUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto node = windowsNodePrograms();
    auto ui = uiPrograms();
    if (!node || !ui) {
      skip_ = !node ? node.error().text() : ui.error().text();
      return;
    }
    programs_ = std::move(*ui);
    auto x = XDisplay::open();
    if (!x) {
      skip_ = "a Windows build was given, but no X display: " + x.error().text();
      return;
    }
    auto hosts = e2e::LanHosts::create(1);
    if (!hosts) {
      skip_ = "a Windows build was given, but no host for Wine: " + hosts.error().text();
      return;
    }
    x_ = std::move(*x);
    hosts_ = std::move(*hosts);
    auto host = WindowsHost::create(std::move(*node), kWinePrefix, *x_, (*hosts_)[0].netns);
    if (!host) {
      setUpError_ = host.error().text();
      return;
    }
    host_ = std::move(*host);
  }

  static void TearDownTestSuite() {
    // Wine's programs end before their namespace goes.
    host_.reset();
    hosts_.reset();
    x_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(setUpError_, "");
  }

  // The installation: the interface and the node of the Windows build, the clipboard agent, and
  // stand-ins for the launcher and the updater, which this test never runs; all signed.
  std::string install() {
    const std::string root = tmp_.path() + "/Vrel Fernlink/app";
    auto part = [&](const std::string& role) {
      const std::string path = tmp_.path() + "/" + role;
      writeText(path, role + " stand-in\n");
      return path;
    };
    updatefeed::testing::writeSignedPayload(root, ui::kProductVersion,
                                            {.launcher = part("launcher"),
                                             .ui = programs_.ui,
                                             .node = host_->programs().node,
                                             .clipboardAgent = programs_.agent,
                                             .updater = part("updater")});
    return root;
  }

  // The window tool's run of `steps`, to its end: its lines, or its transcript when it failed.
  std::vector<std::string> window(const std::vector<std::string>& steps) {
    auto tool = host_->run(programs_.window, steps);
    if (!tool) throw std::runtime_error(tool.error().text());
    const auto code = (*tool)->exitCode(kPatience + 30s);
    (void)(*tool)->output().waitFor([](const std::string&) { return false; }, 0, 1s);
    if (code != 0) throw std::runtime_error("vrel-ui-window " + steps.front() + ":\n" + (*tool)->transcript());
    return (*tool)->output().lines();
  }

  // The installed interface started as the launcher starts it, once its main window shows and
  // its node runs; the node's Linux process goes to `node`.
  std::unique_ptr<WineProcess> startUi(pid_t& node) {
    const std::string root = install();
    auto started = host_->run(root + "/" + installlayout::VersionedUI(ui::kProductVersion), {}, {{"LANG", "C.UTF-8"}});
    if (!started) throw std::runtime_error(started.error().text());
    std::unique_ptr<WineProcess> ui = std::move(*started);
    EXPECT_EQ(window({"find visible " + std::to_string(kPatienceSeconds)}), std::vector<std::string>{"window visible"});
    const std::string nodeName = installlayout::VersionedNode(ui::kProductVersion);
    node = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         node == 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      node = programOn(ui->pid(), nodeName, [](const std::vector<std::string>& args) {
        return std::find(args.begin(), args.end(), "--parent-pid") != args.end();
      });
    }
    if (node == 0) throw std::runtime_error("the interface started no node:\n" + ui->transcript());
    // Its data where the interface keeps it, in the user's local application data (the system's
    // folder, which no variable moves).
    const std::vector<std::string> args = argumentsOf(node);
    const auto dataDir = std::find(args.begin(), args.end(), "--data-dir");
    EXPECT_TRUE(dataDir != args.end() && dataDir + 1 != args.end() &&
                dataDir[1].ends_with("\\AppData\\Local\\Vrel Fernlink"))
        << fmt::format("{}", fmt::join(args, " "));
    return ui;
  }

  // The interface ends by itself, and its node with it.
  static void expectEnded(WineProcess& ui, pid_t node) {
    EXPECT_EQ(ui.exitCode(kPatience), 0) << ui.transcript();
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience;
         running(node) && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_FALSE(running(node)) << "the node outlived the interface";
  }

  inline static std::string skip_;
  inline static std::string setUpError_;
  inline static UiPrograms programs_;
  inline static std::unique_ptr<XDisplay> x_;
  inline static std::unique_ptr<e2e::LanHosts> hosts_;
  inline static std::unique_ptr<WindowsHost> host_;
  TempFolder tmp_;
};

TEST_F(WindowsUi, TheCloseButtonHidesTheWindowAndQuitEndsTheInterfaceAndItsNode) {
  pid_t node = 0;
  auto ui = startUi(node);

  // The title bar's close button hides the window; the interface and its node go on.
  EXPECT_EQ(window({"close", "find hidden 30"}), (std::vector<std::string>{"posted close", "window hidden"}));
  EXPECT_EQ(ui->exitCode(2s), std::nullopt);
  EXPECT_TRUE(running(node));

  // "Quitter complètement", as the tray's menu sends it, ends both.
  const std::string quit = std::to_string(ui::idQuit);
  EXPECT_EQ(window({"command " + quit, "gone " + std::to_string(kPatienceSeconds)}),
            (std::vector<std::string>{"posted command " + quit, "gone"}));
  expectEnded(*ui, node);
}

TEST_F(WindowsUi, AClickOnQuitterCompletementEndsTheInterfaceAndItsNode) {
  pid_t node = 0;
  auto ui = startUi(node);

  const std::vector<std::string> lines = window({"control " + std::to_string(ui::idQuit)});
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream in(lines[0]);
  std::string word, id;
  int left = 0, top = 0, right = 0, bottom = 0;
  in >> word >> id >> left >> top >> right >> bottom;
  ASSERT_TRUE(in && right > left && bottom > top) << lines[0];
  // The system's own button takes the person's click and tells the window.
  ASSERT_TRUE(x_->moveTo({(left + right) / 2, (top + bottom) / 2}));
  ASSERT_TRUE(x_->click());
  EXPECT_EQ(window({"gone " + std::to_string(kPatienceSeconds)}), std::vector<std::string>{"gone"});
  expectEnded(*ui, node);
}

}  // namespace
}  // namespace vrel::interop
