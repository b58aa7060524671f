// Programs of one simulated computer as processes of their own: this test binary run again as
// a helper program, attached through the stand-in's variable, and told what to do on its
// standard input, one command a line, one answer line each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/lines.h"
#include "base/process.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_host.h"
#include "win/desktop_link.h"
#include "win/driver.h"
#include "win/registry.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

constexpr const char* kHelperVariable = "VREL_WIN_TEST_HOST_HELPER";
// Marks the helper's answers among the test framework's own lines.
constexpr std::string_view kAnswer = "= ";
constexpr std::u16string_view kElevatedKey = u"SOFTWARE\\VrelTest\\Elevated";

// The helper's commands, run on its one pumping thread:
//   hook: a low-level mouse hook that lets events pass and counts them;
//   stall: a low-level mouse hook that never returns;
//   window L T R B: a visible window, brought to the foreground; answers its handle;
//   seen: "<count> <x> <y> <injected>" of the counting hook's last event;
//   cursor: "<x> <y>"; foreground: the foreground window; owner HWND: its process id;
//   inject DX DY: a relative move through SendInput.
class Helper {
 public:
  Helper() : desktop_(Desktop::processDefault()) {
    std::promise<DWORD> ready;
    pump_ = std::thread([&] {
      MSG m;
      desktop_.peekMessage(m, kNoWindow, 0, 0, PM_NOREMOVE);
      ready.set_value(desktop_.getCurrentThreadId());
      while (desktop_.getMessage(m, kNoWindow, 0, 0).value_or(false)) {
        if (m.message == WM_APP) {
          std::function<void()> job;
          {
            std::lock_guard lock(mu_);
            job = std::move(job_);
          }
          job();
        }
        desktop_.dispatchMessage(m);
      }
    });
    pumpId_ = ready.get_future().get();
  }

  // Runs on the pumping thread.
  std::string onPump(std::function<std::string()> fn) {
    std::promise<std::string> answer;
    {
      std::lock_guard lock(mu_);
      job_ = [&] { answer.set_value(fn()); };
    }
    (void)desktop_.postThreadMessage(pumpId_, WM_APP, 0, 0);
    return answer.get_future().get();
  }

  std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "hook" || command == "stall") {
      bool stall = command == "stall";
      return onPump([&] {
        auto hook = desktop_.setWindowsHookEx(WH_MOUSE_LL, [this, stall](int, WPARAM, LPARAM lParam) -> LRESULT {
          while (stall) std::this_thread::sleep_for(std::chrono::seconds(1));
          const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
          std::lock_guard lock(mu_);
          ++count_;
          last_ = *m;
          return 0;
        }, {}, 0);
        return std::string(hook ? "ok" : hook.error().text());
      });
    }
    if (command == "window") {
      int l = 0, t = 0, r = 0, b = 0;
      in >> l >> t >> r >> b;
      return onPump([&] {
        WNDCLASSEXW wc;
        wc.cbSize = kWndClassExWSize;
        wc.lpszClassName = u"HelperWindow";
        wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
        (void)desktop_.registerClassEx(wc);
        auto w = desktop_.createWindowEx(0, u"HelperWindow", u"", WS_VISIBLE, l, t, r - l, b - t, kNoWindow, {});
        if (!w) return w.error().text();
        if (auto fg = desktop_.setForegroundWindow(*w); !fg) return fg.error().text();
        return std::to_string(static_cast<uint64_t>(*w));
      });
    }
    if (command == "seen") {
      std::lock_guard lock(mu_);
      return std::to_string(count_) + " " + std::to_string(last_.pt.x) + " " + std::to_string(last_.pt.y) + " " +
             std::to_string((last_.flags & LLMHF_INJECTED) != 0);
    }
    if (command == "cursor") {
      POINT p = desktop_.getCursorPos().value_or(POINT{-1, -1});
      return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    if (command == "foreground") return std::to_string(static_cast<uint64_t>(desktop_.getForegroundWindow()));
    if (command == "owner") {
      uint64_t hwnd = 0;
      in >> hwnd;
      return std::to_string(desktop_.getWindowThreadProcessId(HWND{hwnd}).processId);
    }
    if (command == "inject") {
      INPUT input;
      input.type = INPUT_MOUSE;
      in >> input.mi.dx >> input.mi.dy;
      input.mi.dwFlags = MOUSEEVENTF_MOVE;
      auto sent = desktop_.sendInput({&input, 1}, kInputSize);
      return sent ? "ok" : sent.error().text();
    }
    if (command == "runas") {  // runas PROGRAM PARAMETERS...: ShellExecuteW's result
      std::string program, parameters;
      in >> program;
      std::getline(in >> std::ws, parameters);
      auto result = desktop_.shellExecute(kNoWindow, u"runas", utf16::fromUtf8(program), utf16::fromUtf8(parameters),
                                          u"", SW_SHOWNORMAL);
      return result ? std::to_string(*result) : result.error().text();
    }
    return "unknown command " + command;
  }

 private:
  Desktop& desktop_;
  std::thread pump_;  // lives until the process ends
  DWORD pumpId_ = 0;
  std::mutex mu_;
  std::function<void()> job_;
  int count_ = 0;
  MSLLHOOKSTRUCT last_{};
};

TEST(DesktopHostHelper, Run) {
  if (std::getenv(kHelperVariable) == nullptr) GTEST_SKIP() << "only run as a helper process";
  static Helper* helper = new Helper();  // its pumping thread may be stuck in a hook at exit
  std::string line;
  while (std::getline(std::cin, line)) std::cout << kAnswer << helper->run(line) << std::endl;
  std::_Exit(0);
}

// What a program started with "runas" does: in the machine's registry, which only an elevated
// process may change, the answer its box took and the arguments it was given. The computer
// starts it, so it has the computer's environment, not the helper's that asked.
TEST(DesktopHostHelper, Elevated) {
  if (std::getenv(kElevatedVariable) == nullptr || std::getenv(kDesktopHostVariable) == nullptr) {
    GTEST_SKIP() << "only run as an elevated helper process";
  }
  Desktop& desktop = Desktop::processDefault();
  const int answer = desktop.messageBox(kNoWindow, u"Élevé ?", u"Aide", MB_YESNO | MB_DEFBUTTON2).value_or(-1);
  Registry& registry = processRegistry();
  const HKEY key = registry.regCreateKeyEx(HKEY_LOCAL_MACHINE, kElevatedKey, 0, KEY_ALL_ACCESS).value();
  std::string facts = std::to_string(answer);
  for (const std::string& arg : ::testing::internal::GetArgvs()) facts += "|" + arg;
  ASSERT_TRUE(registry.regSetValueEx(key, u"facts", REG_BINARY,
                                     {reinterpret_cast<const std::byte*>(facts.data()), facts.size()}));
  std::_Exit(0);
}

// A program of the computer: the helper, attached to the host in `folder`.
class Program {
 public:
  explicit Program(const std::string& folder) {
    ProcessOptions options;
    options.program = executablePath().value();
    options.args = {"--gtest_filter=DesktopHostHelper.Run"};
    options.addedEnv = {{kHelperVariable, "1"}, {kDesktopHostVariable, folder}};
    options.input = Stdio::kPipe;
    options.output = Stdio::kPipe;
    options.errors = Stdio::kInherit;
    process_.emplace(Process::start(options).value());
    lines_.emplace(*process_->output(), 1 << 16);
  }
  std::string ask(const std::string& command) {
    if (!process_->input()->write(command + "\n")) return "(gone)";
    while (true) {
      auto line = lines_->next();
      if (!line) return "(" + line.error().text() + ")";
      if (line->starts_with(kAnswer)) return line->substr(kAnswer.size());
    }
  }
  void kill() { (void)process_->kill(); }
  int pid() const { return process_->pid(); }

 private:
  std::optional<Process> process_;
  std::optional<LineReader> lines_;
};

class HostProcesses : public ::testing::Test {
 protected:
  void SetUp() override { host_ = DesktopHost::start(computer_, folder_.path()).value(); }
  // Waits until `n` programs are attached.
  bool attached(size_t n) {
    for (int i = 0; i < 2000 && host_->programs() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return host_->programs() == n;
  }

  TempFolder folder_;
  std::shared_ptr<Desktop> computer_ = Desktop::create();
  std::unique_ptr<DesktopHost> host_;
};

TEST_F(HostProcesses, TwoProgramsSeeOnePointerAndOneForeground) {
  Program hooking(folder_.path());
  Program owning(folder_.path());
  ASSERT_EQ(hooking.ask("hook"), "ok");
  const std::string window = owning.ask("window 100 100 500 400");
  ASSERT_NE(window, "0");
  EXPECT_EQ(computer_->driver().hooks().size(), 1u);
  EXPECT_EQ(std::to_string(static_cast<uint64_t>(computer_->getForegroundWindow())), window);

  ASSERT_TRUE(computer_->driver().moveTo(200, 250));
  EXPECT_EQ(hooking.ask("seen"), "1 200 250 0");
  EXPECT_EQ(owning.ask("cursor"), "200 250");
  EXPECT_EQ(hooking.ask("foreground"), window);
  EXPECT_EQ(hooking.ask("owner " + window), std::to_string(owning.pid()));

  // The owner injects; the hook in the other process sees it flagged, the computer records it once.
  ASSERT_EQ(owning.ask("inject 10 0"), "ok");
  ASSERT_TRUE(computer_->driver().settle());
  EXPECT_EQ(hooking.ask("seen"), "2 210 250 1");
  auto injected = computer_->driver().injected();
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(injected[0].processId, static_cast<DWORD>(owning.pid()));

  // A killed owner leaves no window: the foreground is no one's.
  owning.kill();
  ASSERT_TRUE(attached(1));
  EXPECT_EQ(hooking.ask("foreground"), "0");
}

TEST_F(HostProcesses, AHookInAKilledProgramDoesNotStallInput) {
  // Far longer than the test may take: only the end of the program can end the wait.
  computer_->driver().setHookTimeout(std::chrono::minutes(5));
  Program stalling(folder_.path());
  ASSERT_EQ(stalling.ask("stall"), "ok");
  ASSERT_TRUE(attached(1));
  const POINT start = computer_->driver().cursorPos();
  auto move = std::async(std::launch::async, [&] { return computer_->driver().moveBy(7, 0); });
  EXPECT_EQ(move.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // held by the hook
  stalling.kill();
  ASSERT_EQ(move.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(move.get());
  EXPECT_EQ(computer_->driver().cursorPos(), (POINT{start.x + 7, start.y}));
  EXPECT_TRUE(computer_->driver().hooks().empty());
  EXPECT_TRUE(computer_->driver().moveBy(1, 0));
}

TEST_F(HostProcesses, RunasStartsTheProgramElevatedOnTheSameComputerAndNobodyDrivesIt) {
  Program asking(folder_.path());
  const std::string program = executablePath().value();
  EXPECT_EQ(asking.ask("runas /nonexistent/ui.exe --repair-apple-iso"), "2");
  ASSERT_EQ(asking.ask("runas " + program + " --gtest_filter=DesktopHostHelper.Elevated \"deux mots\""), "42");

  // Its box took the default button, "Non", and its write under the machine's key went to the
  // computer's registry.
  SimulatedRegistry registry({.file = folder_.path() + "/" + kRegistryFileName});
  std::string facts;
  for (int i = 0; i < 6000 && facts.empty(); ++i) {
    if (auto key = registry.regOpenKeyEx(HKEY_LOCAL_MACHINE, kElevatedKey, 0, KEY_QUERY_VALUE)) {
      if (auto value = registry.regQueryValueEx(*key, u"facts")) {
        facts.assign(reinterpret_cast<const char*>(value->data.data()), value->data.size());
      }
      (void)registry.regCloseKey(*key);
    }
    if (facts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(facts, std::to_string(IDNO) + "|" + program + "|--gtest_filter=DesktopHostHelper.Elevated|deux mots");

  // The box is in the log of its process, in the host's folder.
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (!entry.path().string().ends_with(".boxes.jsonl")) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find("Élevé ?") != std::string::npos) logged = line;
    }
  }
  EXPECT_NE(logged.find(R"("caption":"Aide")"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(R"("pid":)" + std::to_string(asking.pid()) + "}"), std::string::npos) << logged;

  // The computer's shell ran both requests, and reaps what it started once it ends.
  const std::vector<ShellRun> runs = computer_->driver().shellRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].verb, u"runas");
  EXPECT_EQ(utf16::toUtf8(runs[1].file), program);
  EXPECT_EQ(runs[1].parameters, u"--gtest_filter=DesktopHostHelper.Elevated \"deux mots\"");
  const size_t pidAt = logged.find(R"("pid":)");
  ASSERT_NE(pidAt, std::string::npos) << logged;
  const pid_t elevated = std::stoi(logged.substr(pidAt + 6));
  for (int i = 0; i < 6000 && processExists(elevated); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(processExists(elevated)) << "the elevated program is left a zombie";
}

}  // namespace
}  // namespace vrel::win
