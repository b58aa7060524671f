// Tests only: the settings window of an interface whose main thread is the test's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/events/event_values.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "win/constants.h"
#include "win/window_constants.h"

namespace vrel::ui {

// A settings window's size on a screen of a DPI, and the content DPI the window then uses.
struct SettingsShot {
  win::UINT dpi;
  int width, height;
  win::UINT contentDPI;
};
// The smallest content DPI, and a large one reached by shrinking.
inline constexpr SettingsShot kSmallestAndShrunkContent[] = {{96, 900, 560, 87}, {144, 1300, 900, 130}};

class SettingsPageTest : public UiProgramTest {
 protected:
  // The interface on its own desktop of one large screen of `dpi`.
  App& startAt(win::UINT dpi) {
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 2560, 1440}};
    screens.dpis = {dpi};
    useDesktop(screens);
    App& app = startOnThisThread();
    app.dpi = dpi;
    return app;
  }
  SettingsWindow& open(App& app, std::string_view snapshot) {
    handleEngineLine(app, snapshot);
    setActivePage(app, kPageSettings);
    EXPECT_TRUE(app.settings);
    return *app.settings;
  }
  // Runs what waits in the queue as the message loop does, key filter first.
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) ui_->dispatch(msg);
  }
  // Pumps until `done` holds (input handed to this thread's hooks arrives on its own time).
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20'000; ++i) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void resize(const SettingsWindow& s, int width, int height) {
    ASSERT_TRUE(desktop_->setWindowPos(s.hwnd, win::HWND{}, 0, 0, width, height,
                                       win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE));
    pump();
  }
  win::HWND control(const SettingsWindow& s, int id) {
    auto found = s.controls.find(id);
    EXPECT_NE(found, s.controls.end()) << id;
    return found == s.controls.end() ? win::kNoWindow : found->second;
  }
  win::ControlState state(const SettingsWindow& s, int id) {
    return desktop_->driver().controlState(control(s, id));
  }
  std::string text(const SettingsWindow& s, int id) { return utf16::toUtf8(desktop_->getWindowText(control(s, id))); }
  void click(const SettingsWindow& s, int id, uint16_t notification = win::BN_CLICKED) {
    desktop_->sendMessage(s.hwnd, win::WM_COMMAND, static_cast<win::WPARAM>(id | (notification << 16)),
                          static_cast<win::LPARAM>(static_cast<uint64_t>(control(s, id))));
    pump();
  }
  win::Driver& person() { return desktop_->driver(); }
  // A key pressed or let go on the simulated keyboard, then what it queued run.
  void key(uint8_t vk, bool down) {
    ASSERT_TRUE(person().keyVk(vk, down));
    pump();
  }
  void press(uint8_t vk) {
    key(vk, true);
    key(vk, false);
  }
  void tick(const SettingsWindow& s, int id, bool on) {
    desktop_->sendMessage(control(s, id), win::BM_SETCHECK, on ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
    click(s, id);
  }
  // The commands named `name` the node was sent, once the interface has ended.
  std::vector<json::Value> sent(std::string_view name) {
    quitOnThisThread();
    std::vector<json::Value> found;
    for (const std::string& line : commands()) {
      auto command = json::parse(line, json::Mode{});
      if (command && textOf(*command, "command") == name) found.push_back(std::move(*command));
    }
    return found;
  }
  std::vector<json::Value> setConfigs() { return sent("set_config"); }
  // Fills the queue of a node that reads nothing to its last bytes: commands of halving sizes
  // until even the smallest is refused, again until the run's writer, which takes a line from
  // the queue as it writes it to the full pipe, has nothing more to take.
  void fillNodeQueue(App& app) {
    for (int taken = 1; taken > 0;) {
      taken = 0;
      for (size_t size = 400'000; size > 0; size /= 2) {
        const uinode::Command bulky = {{"command", json::Value::string("files_send")},
                                       {"paths", json::Value::string(std::string(size, 'p'))}};
        for (int i = 0; i < 64 && send(app, bulky); ++i) ++taken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

}  // namespace vrel::ui
