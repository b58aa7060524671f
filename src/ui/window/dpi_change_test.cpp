// A change of the screen's DPI while the interface runs, as when a person changes the scale of
// the screen or moves the window to another screen.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ui/startup/ui_program_fixture.h"
#include "ui/window/commands.h"
#include "ui/window/control_ids.h"
#include "ui/window/pages.h"
#include "ui/filedrop/file_drop.h"
#include "ui/style/brand.h"
#include "win/gdi/gdi.h"
#include "win/gdi/graphics.h"

namespace vrel::ui {
namespace {

// A screen on which the first window at 96 DPI, scaled to 144, is also the first window at 144.
constexpr win::RECT kScreen{0, 0, 3840, 2160};

// Where a shown control is in its top-level window's client area, and its text's height.
struct Seen {
  win::RECT rect;
  int font = 0;
  bool operator==(const Seen&) const = default;
};
std::string text(const win::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," + std::to_string(r.bottom);
}
using Picture = std::map<std::string, Seen>;

// What the simulated desktop suggests for a window going from 96 to 144 DPI.
win::RECT halfAgainAsLarge(const win::RECT& r) {
  return {r.left, r.top, r.left + (r.right - r.left) * 3 / 2, r.top + (r.bottom - r.top) * 3 / 2};
}

class DpiChangeTest : public UiProgramTest {
 protected:
  App& startAt(win::UINT dpi) {
    win::DesktopOptions screens;
    screens.monitors = {kScreen};
    screens.dpis = {dpi};
    return startOnThisThread("record\n", screens);
  }
  void changeDpi(win::UINT dpi) {
    desktop_->driver().setScreens({win::MonitorLayout{kScreen, kScreen, dpi}});
    pump();
  }
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) ui_->dispatch(msg);
  }
  // The main window's page, and the send-files window beside it.
  void open(App& app, int page) {
    show(app, kPageSettings);
    show(app, page);
    desktop_->sendMessage(app.hwnd, win::WM_COMMAND, idFiles, 0);
    pump();
  }
  void show(App& app, int page) {
    setActivePage(app, page);
    pump();
  }
  win::DWORD gdiObjects() { return desktop_->gdi().getGuiResources(win::GR_GDIOBJECTS); }

  // Every shown control of the window and of its descendants, by id under `name`.
  void see(Picture& picture, const std::string& name, win::HWND top, const std::map<int, win::HWND>& controls) {
    const win::POINT origin = desktop_->clientToScreen(top, {0, 0}).value();
    const win::RECT client = desktop_->getClientRect(top).value();
    picture[name] = {client, 0};
    auto& graphics = win::Graphics::of(*desktop_);
    for (const auto& [id, hwnd] : controls) {
      if (hwnd == win::kNoWindow || !desktop_->isWindowVisible(hwnd)) continue;
      const win::RECT r = desktop_->driver().controlState(hwnd).rect;
      const win::HGDIOBJ font{static_cast<uint64_t>(desktop_->sendMessage(hwnd, win::WM_GETFONT, 0, 0))};
      picture[name + " " + std::to_string(id)] = {{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y},
                                                 graphics.fontHeight(font).value_or(0)};
    }
  }
  Picture picture(App& app) {
    Picture p;
    see(p, "main", app.hwnd, app.controls);
    if (app.settings && desktop_->isWindowVisible(app.settings->hwnd)) see(p, "settings", app.hwnd, app.settings->controls);
    if (app.fileDrop) {
      std::map<int, win::HWND> controls;
      for (int id : {idFileDropChoice, idFileDropZone, idFileDropOpen, idFileDropFeedback}) {
        controls[id] = desktop_->getDlgItem(app.fileDrop->hwnd, id);
      }
      see(p, "send-files", app.fileDrop->hwnd, controls);
    }
    return p;
  }
  // The send-files window's background shows in its corners, where no control stands.
  void expectSendFilesPainted(App& app) {
    const win::HWND window = app.fileDrop->hwnd;
    const clipboardformats::Image image = win::Graphics::of(*desktop_).snapshotWindow(window).value();
    const win::POINT client = desktop_->clientToScreen(window, {0, 0}).value();
    const win::RECT frame = desktop_->getWindowRect(window).value();
    const win::RECT inside = desktop_->getClientRect(window).value();
    for (const win::POINT corner : {win::POINT{2, 2}, win::POINT{inside.right - 3, inside.bottom - 3}}) {
      const uint8_t* p = image.pixel(client.x - frame.left + corner.x, client.y - frame.top + corner.y);
      EXPECT_EQ(win::RGB(p[0], p[1], p[2]), brandBackgroundColor) << corner.x << ", " << corner.y;
    }
  }
  static void expectSame(const Picture& got, const Picture& want) {
    for (const auto& [name, seen] : want) {
      auto found = got.find(name);
      if (found == got.end()) {
        ADD_FAILURE() << name << " is not shown";
        continue;
      }
      EXPECT_EQ(text(found->second.rect), text(seen.rect)) << name;
      EXPECT_EQ(found->second.font, seen.font) << name;
    }
    for (const auto& [name, seen] : got) EXPECT_TRUE(want.contains(name)) << name << " is shown only after the change";
  }
};

// The main window and the send-files window take the rectangles the system suggests, and each
// page is then laid out and lettered as in an interface started at the new DPI; the fonts of
// the old DPI are freed.
TEST_F(DpiChangeTest, EachPageFollowsTheScreensNewDpiAsIfStartedThere) {
  struct Scene {
    std::string name;
    int page;
  };
  const Scene scenes[] = {{"devices", kPageDevices}, {"settings", kPageSettings}, {"diagnostics", kPageDiagnostics}};
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    App& fresh = startAt(144);
    open(fresh, scene.page);
    const Picture want = picture(fresh);
    // The settings window made and left at the old DPI follows once shown again.
    show(fresh, kPageSettings);
    const Picture wantSettings = picture(fresh);
    quitOnThisThread();

    App& app = startAt(96);
    open(app, scene.page);
    ASSERT_TRUE(app.fileDrop);
    const win::HWND files = app.fileDrop->hwnd;
    const win::RECT main = desktop_->getWindowRect(app.hwnd).value();
    const win::RECT sendFiles = desktop_->getWindowRect(files).value();
    changeDpi(144);
    EXPECT_EQ(app.dpi, 144u);
    EXPECT_EQ(text(desktop_->getWindowRect(app.hwnd).value()), text(halfAgainAsLarge(main))) << "the suggested rectangle";
    EXPECT_EQ(text(desktop_->getWindowRect(files).value()), text(halfAgainAsLarge(sendFiles)));
    expectSame(picture(app), want);
    expectSendFilesPainted(app);

    // Back and forth: the same again, and no object of a DPI left is kept.
    const win::DWORD objects = gdiObjects();
    changeDpi(96);
    changeDpi(144);
    expectSame(picture(app), want);
    EXPECT_EQ(gdiObjects(), objects);
    expectSendFilesPainted(app);

    show(app, kPageSettings);
    expectSame(picture(app), wantSettings);
    quitOnThisThread();
  }
}

}  // namespace
}  // namespace vrel::ui
