#include "ui/startup/windows_ui.h"

#include "ui/startup/ui_program_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/testing_env.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "installlayout/payload_names.h"
#include "ui/events/engine_events.h"
#include "ui/startup/arguments.h"
#include "ui/version.h"
#include "ui/window/main_window.h"
#include "uinode/testing_own_network.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;

TEST(UiArguments, BackgroundAnywhere) {
  struct Case {
    std::vector<std::string> args;
    bool background;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"--background"}, true},
      {{"--x", "--background"}, true},
      {{"--background", "--repair-apple-iso"}, true},
      {{"--x", "--repair-apple-iso"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    EXPECT_EQ(parseArguments(c.args).background, c.background);
  }
}

TEST(UiStartup, FirstWindowIsScaledWithinTheWorkAreaAndCentred) {
  EXPECT_EQ(firstWindowRect({0, 0, 1366, 728}, 96), (win::RECT{12, 12, 12 + 1342, 12 + 704}));
  EXPECT_EQ(firstWindowRect({0, 0, 2560, 1400}, 144), (win::RECT{200, 12, 200 + 2160, 12 + 1376}));
  EXPECT_EQ(firstWindowRect({-1920, 40, 0, 1080}, 96), (win::RECT{-1920 + 240, 80, -1920 + 240 + 1440, 80 + 960}));
}

TEST_F(UiProgramTest, StartsItsMainWindowOnTheWorkAreaAndItsNode) {
  struct Case {
    std::string name;
    win::RECT monitor, work;
    win::UINT dpi;
    win::RECT want;
  };
  const std::vector<Case> cases = {
      {"96 DPI", {0, 0, 1366, 768}, {0, 40, 1366, 768}, 96, {12, 52, 12 + 1342, 52 + 704}},
      {"144 DPI", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 144, {200, 12, 200 + 2160, 12 + 1376}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dataDir() + "/args");
    win::DesktopOptions screens;
    screens.monitors = {c.monitor};
    screens.workAreas = {c.work};
    screens.dpis = {c.dpi};
    useDesktop(screens);
    const win::HWND main = startUi({});
    EXPECT_EQ(desktop_->getWindowRect(main).value_or(win::RECT{}), c.want);
    EXPECT_TRUE(desktop_->isWindowVisible(main));
    EXPECT_EQ(desktop_->getWindowText(main), u"Vrel Dariro — contrôle Mac/PC (0.6.37-preview)");
    EXPECT_EQ(desktop_->driver().dpiAwareness(), win::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    EXPECT_EQ(ui_->app()->dpi, c.dpi);
    EXPECT_TRUE(logged(uinode::kMsgStarted));
    EXPECT_EQ(desktop_->driver().appUserModelId(), u"Tessaly.VrelDariro");
    const std::string logFile = temp_.path() + "/local/Vrel Fernlink/logs/windows-ui.log";
    EXPECT_TRUE(logged(std::string("[INFO] Journal persistant : ") + logFile + "\r\n"));
    const pid_t node = ui_->app()->node->nodePid();
    quit(main);
    EXPECT_TRUE(nodeStarted());
    EXPECT_FALSE(desktop_->isWindow(main));
    EXPECT_NE(::kill(node, 0), 0) << "the node ended with the interface";
    // The file holds what the console held, and is closed with the interface.
    std::stringstream file;
    file << std::ifstream(logFile).rdbuf();
    EXPECT_NE(file.str().find(uinode::kMsgStarted), std::string::npos);
    EXPECT_FALSE(ui_->app()->log.fileLogging());
  }
}

TEST_F(UiProgramTest, BackgroundOnlyHidesTheMainWindow) {
  useDesktop({});
  const win::HWND main = startUi({"--x", "--background"}, parseArguments(std::vector<std::string>{"--x", "--background"}).background);
  EXPECT_FALSE(desktop_->isWindowVisible(main));
  EXPECT_TRUE(logged(uinode::kMsgStarted));
  quit(main);
  EXPECT_TRUE(nodeStarted());
}

TEST_F(UiProgramTest, RepairModeRunsNothingOfTheOrdinaryStartUp) {
  useDesktop({});
  desktop_->driver().scriptAnswers({win::IDOK});
  EXPECT_EQ(runProgram(*desktop_, options({"--repair-apple-iso", "--background"})), 0);
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text), "Arguments de correction clavier invalides");
  EXPECT_EQ(boxes[0].caption, u"Vrel Dariro");
  EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING | win::MB_OK);
  EXPECT_FALSE(nodeStarted());
  // No class of the interface was registered.
  win::WNDCLASSEXW wc;
  wc.cbSize = win::kWndClassExWSize;
  wc.lpfnWndProc = [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { return desktop_->defWindowProc(h, m, w, l); };
  wc.hInstance = desktop_->getModuleHandle().value();
  wc.lpszClassName = kMainWindowClass;
  EXPECT_TRUE(desktop_->registerClassEx(wc));
}

TEST_F(UiProgramTest, EachStartUpFailureShowsItsFatalBoxAndStartsNoNode) {
  struct Case {
    const char16_t* takenClass;  // registered before the interface starts; else its window fails
    std::string message;
    std::string systemText;
  };
  const std::vector<Case> cases = {
      {kMainWindowClass, kMsgMainClass, win::systemError(win::ERROR_CLASS_ALREADY_EXISTS).text()},
      {kSettingsWindowClass, kMsgSettingsClass, win::systemError(win::ERROR_CLASS_ALREADY_EXISTS).text()},
      {kScreenLayoutClass, kMsgScreenLayoutClass, win::systemError(win::ERROR_CLASS_ALREADY_EXISTS).text()},
      {kFeatureWindowClass, kMsgFeatureClasses, win::systemError(win::ERROR_CLASS_ALREADY_EXISTS).text()},
      {nullptr, kMsgMainWindow, win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    useDesktop({});
    if (c.takenClass != nullptr) {
      win::WNDCLASSEXW wc;
      wc.cbSize = win::kWndClassExWSize;
      wc.lpfnWndProc = [d = desktop_.get()](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
        return d->defWindowProc(h, m, w, l);
      };
      wc.hInstance = desktop_->getModuleHandle().value();
      wc.lpszClassName = c.takenClass;
      ASSERT_TRUE(desktop_->registerClassEx(wc));
    } else {
      desktop_->failCall("CreateWindowExW", win::ERROR_NOT_ENOUGH_MEMORY);
    }
    desktop_->driver().scriptAnswers({win::IDOK});
    EXPECT_EQ(runProgram(*desktop_, options({})), 0);
    const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(utf16::toUtf8(boxes[0].text), c.message + "\r\n" + c.systemText);
    EXPECT_EQ(boxes[0].owner, win::kNoWindow);
    EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING | win::MB_OK);
    EXPECT_FALSE(nodeStarted());
    auto& gdi = win::Graphics::of(*desktop_);
    EXPECT_EQ(gdi.getGuiResources(win::GR_GDIOBJECTS), 0u) << "the brand brushes are released";
    EXPECT_EQ(gdi.getGuiResources(win::GR_USEROBJECTS), 0u) << "and the brand icons";
  }
}

TEST_F(UiProgramTest, TheRealNodeGetsReadyAndEndsWithTheInterface) {
  install(uinode::testing::nodeInOwnNetwork(temp_.path(), VREL_TEST_NODE));
  useDesktop({});
  const win::HWND main = startUi({});
  ASSERT_TRUE(logged(kMsgEngineReady)) << ui_->app()->log.text();
  const pid_t node = ui_->app()->node->nodePid();
  ASSERT_GT(node, 0);
  quit(main);
  EXPECT_NE(::kill(node, 0), 0) << "the node has ended and been reaped";
}

}  // namespace
}  // namespace vrel::ui
