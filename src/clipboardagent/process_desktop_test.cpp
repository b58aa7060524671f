// The agent over this process's desktop, as its program runs it: the simulated desktop on the
// stand-in's build, the system's own clipboard on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/testing_line_collector.h"
#include "base/testing_pipe.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardagent/agent.h"
#include "win/constants.h"
#include "win/file_drop.h"
#include "win/program_desktop.h"

namespace vrel::clipboardagent {
namespace {

using namespace std::chrono_literals;

class ProcessDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.temporaryFolder = temp.path();
    agent_ = std::thread([this] { exitCode_ = runAgent(desktop, *input_.reader, *output_.writer, options); });
    send(R"({"command":"ping","request_id":1})");
    ASSERT_GE(out_.waitFor(R"({"request_id":1,"ok":true)"), 0);
  }
  void TearDown() override {
    input_.writer->close();
    agent_.join();
    output_.writer->close();
    EXPECT_EQ(exitCode_, kExitOk);
  }
  void send(const std::string& line) { ASSERT_TRUE(input_.writer->write(line + "\n")); }
  // The reply to a request, or "no reply".
  std::string request(const std::string& json, uint64_t id) {
    const size_t from = out_.lines().size();
    send(json);
    const int at = out_.waitFor(R"({"request_id":)" + std::to_string(id) + ",", from);
    return at < 0 ? "no reply" : out_.lines()[static_cast<size_t>(at)];
  }
  // The paths of the file drop on the clipboard, read as another program reads them.
  std::vector<std::u16string> droppedFiles(win::HWND window) {
    std::vector<std::u16string> paths;
    if (!desktop.openClipboard(window)) return paths;
    if (auto drop = desktop.getClipboardData(win::CF_HDROP)) {
      const win::UINT count = desktop.dragQueryFile(*drop, 0xFFFFFFFF, {}).value_or(0);
      for (win::UINT i = 0; i < count; ++i) {
        std::u16string path(desktop.dragQueryFile(*drop, i, {}).value_or(0) + 1, u'\0');
        path.resize(desktop.dragQueryFile(*drop, i, path).value_or(0));
        paths.push_back(std::move(path));
      }
    }
    (void)desktop.closeClipboard();
    return paths;
  }
  // Copies a file drop as another program does.
  void copyFiles(win::HWND window, const std::vector<std::u16string>& paths) {
    const std::vector<std::byte> block = win::encodeFileDrop(paths).value();
    const win::HGLOBAL memory = desktop.globalAlloc(win::GMEM_MOVEABLE, block.size()).value();
    std::memcpy(desktop.globalLock(memory).value(), block.data(), block.size());
    (void)desktop.globalUnlock(memory);
    ASSERT_TRUE(desktop.openClipboard(window));
    ASSERT_TRUE(desktop.emptyClipboard());
    ASSERT_TRUE(desktop.setClipboardData(win::CF_HDROP, memory));
    ASSERT_TRUE(desktop.closeClipboard());
  }

  win::ProgramDesktop& desktop = win::processDesktop();
  TempFolder temp;
  AgentOptions options;
  TestPipe input_ = testPipe();
  TestPipe output_ = testPipe();
  LineCollector out_{output_.reader.get(), 30s};
  std::thread agent_;
  int exitCode_ = -1;
};

TEST_F(ProcessDesktopTest, AFileNamedInSeveralScriptsCrossesTheClipboardByItsWholeName) {
  // Letters of several scripts and one past 16 bits, which UTF-16 holds as a pair.
  const std::string folder = pathInFolder(temp.path(), "Résumé – été 😀");
  ASSERT_TRUE(makeFolders(folder));
  const std::string file = pathInFolder(folder, "Résumé – été 😀.txt");
  ASSERT_TRUE(replaceFile(file, "reçu"));
  const win::HWND other =
      desktop.createWindowEx(0, u"STATIC", u"another program", 0, 0, 0, 0, 0, win::HWND_MESSAGE, win::HINSTANCE{}).value();

  // Received: the clipboard offers the file by its whole name.
  const std::string written =
      request(R"({"kind":"files","paths":[)" + json::encode(file).value() + R"(],"command":"write_files","request_id":2})", 2);
  EXPECT_NE(written.find(R"("ok":true)"), std::string::npos) << written;
  EXPECT_EQ(droppedFiles(other), std::vector<std::u16string>{utf16::fromUtf8(file)});

  // Copied by another program: reported by the same text.
  const size_t from = out_.lines().size();
  copyFiles(other, {utf16::fromUtf8(file)});
  const int change = out_.waitFor(R"("kind":"files")", from);
  ASSERT_GE(change, 0);
  const json::Value line = json::parse(out_.lines()[static_cast<size_t>(change)], json::kStrict).value();
  const std::vector<json::Value>* paths = line.find("paths")->asArray();
  ASSERT_TRUE(paths != nullptr && paths->size() == 1u);
  EXPECT_EQ(*paths->front().asString(), file);
  (void)desktop.destroyWindow(other);
}

}  // namespace
}  // namespace vrel::clipboardagent
