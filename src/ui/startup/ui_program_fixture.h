// Tests only: the user interface program on a simulated desktop of its own, its node a
// scripted stand-in (or the real node) from a signed test installation.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/testing_env.h"
#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "ui/startup/windows_ui.h"
#include "ui/version.h"
#include "ui/window/control_ids.h"
#include "ui/window/main_window.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/window_constants.h"

namespace vrel::ui {

class UiProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dataDir());
    std::filesystem::create_directories(updaterDir());
    install(VREL_TEST_FAKE_NODE);
    script("echo\n");
  }

  void install(const std::string& node) {
    updatefeed::testing::writeSignedPayload(root(), kProductVersion,
                                            {.launcher = node, .ui = node, .node = node, .clipboardAgent = node,
                                             .updater = VREL_TEST_FAKE_UPDATER});
  }
  // Where the scripted update client records its runs and finds its answers.
  std::string updaterDir() const { return temp_.path() + "/updater"; }
  // The answer of the update client to `verb`: its exit code, then its output.
  void updaterAnswer(const std::string& verb, int exitCode, const std::string& output) {
    std::ofstream(updaterDir() + "/" + verb) << exitCode << "\n" << output;
  }
  // The update client's runs so far, one line of arguments each.
  std::vector<std::string> updaterRuns() const {
    std::ifstream in(updaterDir() + "/runs");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits (in real time) until no check or download runs: the updates button is enabled.
  bool updatesIdle(win::HWND main) {
    for (int i = 0; i < 20'000; ++i) {
      auto button = desktop_->driver().control(main, idNavUpdates);
      if (button && desktop_->driver().controlState(*button).enabled) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string root() const { return temp_.path() + "/app"; }
  std::string dataDir() const { return temp_.path() + "/local/Vrel Fernlink"; }
  void script(const std::string& text) { std::ofstream(dataDir() + "/script") << text; }
  // The command lines a node run with the script "record" was sent, once it has ended.
  std::vector<std::string> commands() const {
    std::ifstream in(dataDir() + "/commands");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool nodeStarted() const { return std::filesystem::exists(dataDir() + "/args"); }

  void useDesktop(win::DesktopOptions options) {
    // The interface's node readers still post to the old desktop until the interface is gone.
    ui_.reset();
    options.clock = &clock_;
    desktop_ = win::Desktop::create(std::move(options));
  }
  UiOptions options(std::vector<std::string> args) {
    return {.args = std::move(args),
            .node = {.update = updatefeed::testing::testUpdateSettings(),
                     .productVersion = kProductVersion,
                     .executablePath = [this]() -> Result<std::string> {
                       return root() + "/" + installlayout::VersionedUI(kProductVersion);
                     },
                     .localAppData = [this]() -> Result<std::string> { return temp_.path() + "/local"; },
                     .hostName = [] { return std::string("bureau"); },
                     .clock = &clock_},
            .registry = &registry_,
            .readyMarker = readyMarker_};
  }
  // Runs the interface as the program's main thread does and waits for its main window.
  win::HWND startUi(std::vector<std::string> args, bool background = false) {
    ui_ = std::make_unique<WindowsUi>(*desktop_, options(std::move(args)));
    program_ = std::thread([this, background] {
      if (ui_->start(background)) ui_->runMessageLoop();
    });
    for (int i = 0; i < 10'000; ++i) {
      win::HWND found{};
      (void)desktop_->enumWindows([&](win::HWND h) {
        if (desktop_->getClassName(h).value_or(u"") != kMainWindowClass) return true;
        found = h;
        return false;
      });
      if (found != win::kNoWindow) {
        main_ = found;
        // Start-up has run to its end once the thread waits for messages.
        EXPECT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(found).threadId));
        return found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no main window";
    return {};
  }
  void TearDown() override {
    if (program_.joinable()) quit(main_);
  }
  // Starts the interface with a node that writes `events` (one event line each), then records
  // the commands it gets; returns once the interface has handled them all. `answers`: the
  // person's answers to the boxes, in order.
  void startWithEvents(const std::vector<std::string>& events, std::vector<int> answers = {}) {
    std::string text;
    for (const std::string& e : events) text += "out " + e + "\n";
    script(text + "out {\"event\":\"log\",\"level\":\"info\",\"message\":\"fin du script\"}\nrecord\n");
    useDesktop({});
    desktop_->driver().scriptAnswers(std::move(answers));
    startUi({});
    ASSERT_TRUE(logged("fin du script")) << ui_->app()->log.text();
    // The boxes the lines raised open from a message of their own, after the lines.
    ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  }
  // Runs the interface's start-up on the test's own thread with a node that records the
  // commands it gets (or follows `nodeScript`): the test is then the main thread and may set
  // the state record itself.
  App& startOnThisThread(const std::string& nodeScript = "record\n", const win::DesktopOptions& screens = {}) {
    script(nodeScript);
    useDesktop(screens);
    ui_ = std::make_unique<WindowsUi>(*desktop_, options({}));
    EXPECT_TRUE(ui_->start(false));
    main_ = ui_->app()->hwnd;
    return *ui_->app();
  }
  // "Quitter complètement" and the message loop up to its end, on the test's own thread.
  void quitOnThisThread() {
    desktop_->sendMessage(main_, win::WM_COMMAND, idQuit, 0);
    ui_->runMessageLoop();
  }
  win::ControlState controlState(int id) {
    return desktop_->driver().controlState(desktop_->driver().control(main_, id).value());
  }
  // "Quitter complètement", and the end of the program's main thread.
  void quit(win::HWND main) {
    desktop_->sendMessage(main, win::WM_COMMAND, idQuit, 0);
    program_.join();
  }
  // Waits (in real time) until the log holds `text`.
  bool logged(std::string_view text) {
    for (int i = 0; i < 20'000; ++i) {
      if (ui_->app()->log.text().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  TempFolder temp_;
  ScopedEnv local_{"LOCALAPPDATA", (temp_.path() + "/local").c_str()};
  ScopedEnv installRoot_{"VREL_DARIRO_INSTALL_ROOT", nullptr};
  ScopedEnv updater_{"VREL_TEST_UPDATER_DIR", (temp_.path() + "/updater").c_str()};
  ManualClock clock_;
  win::SimulatedRegistry registry_;
  std::string readyMarker_;
  std::shared_ptr<win::Desktop> desktop_;
  std::unique_ptr<WindowsUi> ui_;
  std::thread program_;
  win::HWND main_{};
};

}  // namespace vrel::ui
