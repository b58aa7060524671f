// The desktop control client against a desktop's endpoint in this process: what the
// process-level scenarios do with a running program's desktop.
#include "desktop_control.h"

#include <gtest/gtest.h>

#include "base/testing_temp_folder.h"
#include "win/constants.h"
#include "win/control_endpoint.h"
#include "win/desktop.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/ole_test_objects.h"
#include "win/window_constants.h"

namespace vrel::e2e {
namespace {

TEST(DesktopControl, CopiesAndReadsTheClipboard) {
  TempFolder folder;
  auto desktop = win::Desktop::create();
  auto endpoint = win::ControlEndpoint::start(*desktop, folder.path(), "agent").value();
  auto control = DesktopControl::connect(endpoint->socketPath()).value();

  ASSERT_TRUE(control.copy({.files = {"C:\\a.txt"}, .dib = std::string("\x28\0\0\0", 4), .html = "<i>é</i>",
                            .text = "é", .pid = 4500, .image = "C:\\Other\\o.exe"}));
  auto seen = control.clipboard().value();
  EXPECT_EQ(seen.ownerPid, 4500u);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(seen.text, "é");
  ASSERT_TRUE(seen.html);
  EXPECT_NE(seen.html->find("<!--StartFragment--><i>é</i><!--EndFragment-->"), std::string::npos);
  EXPECT_EQ(seen.files, std::vector<std::string>{"C:\\a.txt"});
  ASSERT_EQ(seen.formats.size(), 4u);
  EXPECT_EQ(seen.formats[0].name, "CF_HDROP");
  EXPECT_EQ(seen.formats[1].format, win::CF_DIB);
  EXPECT_EQ(seen.formats[3].size, 4u);  // é and its NUL in UTF-16
  EXPECT_EQ(control.clipboardData(win::CF_DIB).value(), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(seen.sequence, desktop->getClipboardSequenceNumber());

  ASSERT_TRUE(control.holdClipboard());
  EXPECT_TRUE(control.clipboard().value().open);
  EXPECT_FALSE(desktop->openClipboard(win::kNoWindow));
  ASSERT_TRUE(control.releaseClipboard());
  ASSERT_TRUE(desktop->openClipboard(win::kNoWindow));
  win::HGLOBAL leaked = desktop->globalAlloc(win::GMEM_MOVEABLE, 1).value();
  ASSERT_TRUE(desktop->getClipboardData(win::CF_UNICODETEXT));
  ASSERT_TRUE(desktop->closeClipboard());
  auto memory = control.globalMemory().value();
  EXPECT_EQ(memory.programBlocks, 1u);
  EXPECT_EQ(memory.clipboardBlocks, 1u);
  EXPECT_TRUE(memory.faults.empty());
  ASSERT_TRUE(desktop->globalFree(leaked));

  auto refused = control.copy({});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("nothing to copy"), std::string::npos);
}

TEST(DesktopControl, ThePersonsDragOfFilesAndWhatItCameTo) {
  TempFolder folder;
  auto desktop = win::Desktop::create();
  auto endpoint = win::ControlEndpoint::start(*desktop, folder.path(), "ui").value();
  auto control = DesktopControl::connect(endpoint->socketPath()).value();
  // A program with a drop target on its window at 400,100 to 800,500.
  win::test_support::RecordingTarget target(*desktop);
  win::HWND window{};
  {
    win::test_support::PumpThread program(*desktop, [&](win::Desktop& d) {
      ASSERT_EQ(d.oleInitialize(), win::S_OK);
      win::WNDCLASSEXW wc;
      wc.cbSize = win::kWndClassExWSize;
      wc.lpszClassName = u"Program";
      wc.lpfnWndProc = [&d](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { return d.defWindowProc(h, m, w, l); };
      ASSERT_TRUE(d.registerClassEx(wc));
      window = d.createWindowEx(0, u"Program", u"", win::WS_VISIBLE, 400, 100, 400, 400, win::kNoWindow, {}).value();
      ASSERT_EQ(d.registerDragDrop(window, &target), win::S_OK);
    });
    ASSERT_TRUE(control.call(R"({"op":"move_to","x":100,"y":700})"));
    ASSERT_TRUE(control.call(R"({"op":"button","button":"left","down":true})"));
    ASSERT_TRUE(control.startFileDrag({"/home/u/a.txt"}));
    EXPECT_FALSE(control.startFileDrag({"/home/u/a.txt"}));  // one at a time
    ASSERT_TRUE(control.call(R"({"op":"move_to","x":500,"y":200})"));
    ASSERT_TRUE(win::test_support::eventually([&] { return !target.seen().empty(); }));
    ASSERT_TRUE(control.call(R"({"op":"button","button":"left","down":false})"));
    ASSERT_TRUE(desktop->driver().waitDragEnded());
    EXPECT_EQ(desktop->revokeDragDrop(window), win::S_OK);
  }
  const auto drags = control.drags().value();
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_TRUE(drags[0].person);
  EXPECT_TRUE(drags[0].ended);
  EXPECT_EQ(drags[0].result, 0x40100u);  // DRAGDROP_S_DROP
  EXPECT_EQ(drags[0].effect, win::DROPEFFECT_COPY);
  EXPECT_EQ(drags[0].window, static_cast<uint64_t>(window));
  ASSERT_GE(drags[0].calls.size(), 2u);
  const DesktopControl::DropCall& entered = drags[0].calls.front();
  EXPECT_EQ(entered.method, "DragEnter");
  EXPECT_EQ(entered.window, static_cast<uint64_t>(window));
  EXPECT_EQ(entered.x, 500);
  EXPECT_EQ(entered.y, 200);
  EXPECT_NE(entered.keys & win::MK_LBUTTON, 0u);
  EXPECT_EQ(entered.effect, win::DROPEFFECT_COPY);
  EXPECT_EQ(drags[0].calls.back().method, "Drop");
}

}  // namespace
}  // namespace vrel::e2e
