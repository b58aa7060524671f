#include "win/control_endpoint.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/process.h"
#include "base/testing_temp_folder.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::win {
namespace {

constexpr ULONG_PTR kMouseTag = 0x5652454C5645534B;
constexpr const char* kHelperVariable = "VREL_WIN_TEST_CONTROL_HELPER";

// A client of the control socket: one request line, one answer line.
class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  nlohmann::json ask(const std::string& line) {
    std::string out = line + "\n";
    EXPECT_EQ(::send(fd_, out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
    std::string answer;
    char c = 0;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
    return nlohmann::json::parse(answer);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

INPUT taggedMove(int32_t x, int32_t y) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi = MOUSEINPUT{x, y, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, 0, kMouseTag};
  return in;
}

TEST(ControlEndpoint, DrivesTheDesktopAndReadsBack) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "node-1").value();
  EXPECT_EQ(endpoint->socketPath(), folder.path() + "/node-1.sock");
  EXPECT_EQ(std::filesystem::status(endpoint->socketPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(client.ask(R"({"op":"move_to","x":10,"y":20})"), nlohmann::json::parse(R"({"ok":true})"));
  auto state = client.ask(R"({"op":"state"})");
  EXPECT_EQ(state["cursor"], nlohmann::json::parse(R"({"x":10,"y":20})"));
  EXPECT_EQ(state["cursor_hidden"], false);
  ASSERT_TRUE(client.ask(R"({"op":"move","dx":5,"dy":-5})")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"type","text":"Ab"})")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"click","button":"right"})")["ok"]);
  EXPECT_EQ(desktop->driver().cursorPos(), (POINT{15, 15}));
  size_t keys = 0;
  for (const SeenInput& s : desktop->driver().localInput()) keys += s.message == WM_KEYDOWN;
  EXPECT_EQ(keys, 3u);  // Shift, A, B

  auto window = client.ask(R"({"op":"foreground","title":"CS2","image":"C:\\Games\\cs2.exe","pid":4242})");
  ASSERT_TRUE(window["ok"]);
  EXPECT_EQ(window["window"].get<uint64_t>(), static_cast<uint64_t>(desktop->getForegroundWindow()));
  EXPECT_EQ(desktop->queryFullProcessImageName(4242).value(), u"C:\\Games\\cs2.exe");
  ASSERT_TRUE(client.ask(R"({"op":"screens","monitors":[[0,0,1280,720],[-800,0,0,600]]})")["ok"]);
  EXPECT_EQ(desktop->getSystemMetrics(SM_XVIRTUALSCREEN), -800);

  INPUT in = taggedMove(0, 65535);
  ASSERT_TRUE(desktop->sendInput({&in, 1}, kInputSize));
  auto injected = client.ask(R"({"op":"injected"})");
  ASSERT_EQ(injected["records"].size(), 1u);
  EXPECT_EQ(injected["records"][0]["type"], "mouse");
  EXPECT_EQ(injected["records"][0]["dy"], 65535);
  EXPECT_EQ(injected["records"][0]["flags"], 0xC001);
  EXPECT_EQ(injected["records"][0]["extra_info"], "0x5652454c5645534b");
  ASSERT_TRUE(client.ask(R"({"op":"clear_injected"})")["ok"]);
  EXPECT_TRUE(client.ask(R"({"op":"injected"})")["records"].empty());

  std::ifstream log(endpoint->inputLogPath());
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(nlohmann::json::parse(line)["extra_info"], "0x5652454c5645534b");

  for (const char* bad : {R"({"op":"fly"})", R"({"op":"button","button":"x3","down":true})", R"({"op":"move","speed":1})",
                          R"(not json)", R"({"op":"screens","monitors":[[0,0,0,0]]})"}) {
    SCOPED_TRACE(bad);
    auto answer = client.ask(bad);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  EXPECT_TRUE(client.ask(R"({"op":"state"})")["ok"]);  // the connection survives bad lines
}

TEST(ControlEndpoint, ClosingRemovesTheSocket) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "gone").value();
  std::string socket = endpoint->socketPath();
  Client client(socket);  // a connection left open does not hold the close up
  ASSERT_TRUE(client.connected());
  endpoint.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(Client(socket).connected());
  EXPECT_FALSE(ControlEndpoint::start(*desktop, folder.path() + "/" + std::string(120, 'x'), "n"));
}

// A running program's default desktop, driven from this test process.
TEST(ControlEndpoint, OfAnotherProcessFromItsVariable) {
  TempFolder folder;
  ProcessOptions options;
  options.program = executablePath().value();
  options.args = {"--gtest_filter=ControlEndpointHelper.Run"};
  options.addedEnv = {{kHelperVariable, "1"}, {kControlFolderVariable, folder.path()}};
  options.input = Stdio::kPipe;
  options.errors = Stdio::kInherit;
  auto child = Process::start(options).value();
  std::string name = std::filesystem::path(options.program).filename().string() + "-" + std::to_string(child.pid());
  std::string socket = folder.path() + "/" + name + ".sock";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    Client client(socket);
    ASSERT_TRUE(client.connected());
    // The helper injects one record at start; wait for it.
    nlohmann::json records;
    while (std::chrono::steady_clock::now() < until) {
      records = client.ask(R"({"op":"injected"})")["records"];
      if (!records.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["extra_info"], "0x5652454c5645534b");
    ASSERT_TRUE(client.ask(R"({"op":"move_to","x":3,"y":4})")["ok"]);
    EXPECT_EQ(client.ask(R"({"op":"state"})")["cursor"], nlohmann::json::parse(R"({"x":3,"y":4})"));
  }
  child.input()->close();  // the helper ends at the end of its input
  auto status = child.wait(Deadline::after(systemClock(), std::chrono::seconds(20)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  // The record stays in the log after the process has gone.
  std::ifstream log(folder.path() + "/" + name + ".input.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(nlohmann::json::parse(line)["type"], "mouse");
}

TEST(ControlEndpointHelper, Run) {
  if (std::getenv(kHelperVariable) == nullptr) GTEST_SKIP() << "only run as a helper process";
  Desktop& desktop = Desktop::processDefault();
  INPUT in = taggedMove(100, 100);
  ASSERT_TRUE(desktop.sendInput({&in, 1}, kInputSize));
  std::string rest;
  std::getline(std::cin, rest);  // until the test closes our input
}

}  // namespace
}  // namespace vrel::win
