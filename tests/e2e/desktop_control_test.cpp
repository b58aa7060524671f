// The desktop control client against a desktop's endpoint in this process: what the
// process-level scenarios do with a running program's desktop.
#include "desktop_control.h"

#include <gtest/gtest.h>

#include "base/testing_temp_folder.h"
#include "win/constants.h"
#include "win/control_endpoint.h"
#include "win/desktop.h"
#include "win/driver.h"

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

}  // namespace
}  // namespace vrel::e2e
