// The bulk read and write on a test's desktop, called from the test's thread as the agent's
// main thread, and the files a test gives them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "clipboardagent/agent_test_support.h"
#include "clipboardagent/bulk.h"
#include "win/driver.h"

namespace vrel::clipboardagent::test_support {

class BulkFixture : public ::testing::Test {
 protected:
  BulkFixture()
      : desktop(win::Desktop::create()), output(std::make_shared<Output>(sink)), tracer(*desktop, output, systemClock()) {
    window = desktop->createWindowEx(0, u"STATIC", u"VrelClipboardAgent", 0, 0, 0, 0, 0, win::HWND_MESSAGE, win::HINSTANCE{}).value();
    formats.marker = desktop->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value();
    formats.png = desktop->registerClipboardFormat(u"PNG").value();
    formats.fileAlternative = desktop->registerClipboardFormat(u"Vrel.Clipboard.FileAlternative.v1").value();
    access.emplace(*desktop, tracer, window, formats.marker, [](Duration) {});
    bulk.emplace(*desktop, tracer, *access, formats, exportFolder.path());
  }
  win::Driver& driver() { return desktop->driver(); }
  void copy(std::vector<win::ClipboardData> data) { ASSERT_TRUE(driver().copy(data)); }
  // A new file of the test's own folder.
  std::string file(std::string_view name, std::string_view data) {
    const std::string path = files.path() + "/" + std::string(name);
    writeText(path, data);
    return path;
  }
  // Every block the agent allocated is freed or the clipboard's, and the clipboard is closed.
  void expectNothingLeft() {
    const win::GlobalMemoryState memory = driver().globalMemory();
    EXPECT_EQ(memory.programBlocks(), 0u);
    EXPECT_TRUE(memory.faults.empty());
    EXPECT_EQ(driver().clipboard().openThread, 0u);
  }

  std::shared_ptr<win::Desktop> desktop;
  LineSink sink;
  std::shared_ptr<Output> output;
  Tracer tracer;
  win::HWND window{};
  BulkFormats formats;
  TempFolder exportFolder;
  TempFolder files;
  std::optional<ClipboardAccess> access;
  std::optional<BulkClipboard> bulk;
};

}  // namespace vrel::clipboardagent::test_support
