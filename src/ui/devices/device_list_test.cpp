#include "ui/devices/device_list.h"

#include <gtest/gtest.h>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"

namespace vrel::ui {
namespace {

constexpr char kTwoPaired[] =
    R"({"event":"snapshot","local":{"name":"salon"},"config":{},"peers":[)"
    R"({"id":"b2","name":"Bureau","platform":"windows","online":true,"paired":true},)"
    R"({"id":"c4","name":"Cuisine","platform":"linux","online":false,"paired":true},)"
    R"({"id":"m3","name":"Mac","platform":"darwin","online":true,"paired":false}]})";

using DeviceListTest = UiProgramTest;

TEST_F(DeviceListTest, ClicksAndTheSpaceBarToggleLayoutMembershipOfPairedRows) {
  startWithEvents({kTwoPaired});
  win::Driver& person = desktop_->driver();
  const win::HWND list = person.control(main_, idPeerList).value();
  const int row = desktop_->sendMessage(list, win::LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(row, 0);
  ASSERT_TRUE(person.clickAt(list, {10, row / 2}));  // Bureau
  EXPECT_EQ(utf16::toUtf8(controlState(-6).text), "PC — Bureau");
  ASSERT_TRUE(person.doubleClickAt(list, {10, row + row / 2}));  // Cuisine, twice
  EXPECT_EQ(utf16::toUtf8(controlState(-6).text), "Linux — Cuisine");
  ASSERT_TRUE(person.clickAt(list, {10, 2 * row + 1}));  // below the rows
  EXPECT_EQ(controlState(idPeerList).selected, 1);
  // Held down: the repeats are swallowed.
  ASSERT_TRUE(person.keyVk(win::VK_SPACE, true));
  ASSERT_TRUE(person.keyVk(win::VK_SPACE, true));
  ASSERT_TRUE(person.keyVk(win::VK_SPACE, false));
  ASSERT_TRUE(person.waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  quit(main_);
  std::vector<std::string> toggles;
  for (const std::string& line : commands()) {
    if (line.find("layout_toggle") != std::string::npos) toggles.push_back(line);
  }
  const std::string bureau = R"({"command":"layout_toggle","peer_id":"b2"})";
  const std::string cuisine = R"({"command":"layout_toggle","peer_id":"c4"})";
  EXPECT_EQ(toggles, (std::vector<std::string>{bureau, cuisine, cuisine, cuisine}));
}

TEST_F(DeviceListTest, ASelectionInTheListSelectsTheComputer) {
  startWithEvents({kTwoPaired});
  const win::HWND list = desktop_->driver().control(main_, idPeerList).value();
  desktop_->sendMessage(list, win::LB_SETCURSEL, 1, 0);
  desktop_->sendMessage(main_, win::WM_COMMAND, idPeerList | (win::LBN_SELCHANGE << 16), static_cast<win::LPARAM>(list));
  EXPECT_EQ(utf16::toUtf8(controlState(-6).text), "Linux — Cuisine");
  EXPECT_EQ(utf16::toUtf8(controlState(idPair).text), "Dissocier");
}

TEST_F(DeviceListTest, NoMembershipChangeWhileAnotherComputerDrivesTheGroup) {
  App& app = startOnThisThread();
  handleEngineLine(app, kTwoPaired);
  // The group's state comes with the group layout's events; here the test sets it itself.
  app.groupLayout = {{"l1", "salon", 0, 0, 0, 0}, {"b2", "Bureau", 1, 0, 0, 0}};
  app.groupRemote = true;
  const win::HWND list = app.control(idPeerList);
  const int row = static_cast<int>(desktop_->sendMessage(list, win::LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(row, 0);
  desktop_->sendMessage(list, win::WM_LBUTTONDOWN, 0, win::pointLParam(10, row + row / 2));  // Cuisine
  EXPECT_EQ(utf16::toUtf8(controlState(-6).text), "Linux — Cuisine") << "the click still selects";
  desktop_->sendMessage(list, win::WM_KEYDOWN, win::VK_SPACE, 1);
  app.groupRemote = false;
  desktop_->sendMessage(list, win::WM_KEYDOWN, win::VK_SPACE, 1);
  quitOnThisThread();
  std::vector<std::string> toggles;
  for (const std::string& line : commands()) {
    if (line.find("layout_toggle") != std::string::npos) toggles.push_back(line);
  }
  EXPECT_EQ(toggles, (std::vector<std::string>{R"({"command":"layout_toggle","peer_id":"c4"})"}));
}

}  // namespace
}  // namespace vrel::ui
