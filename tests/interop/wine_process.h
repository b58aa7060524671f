// Programs of the Windows build run under Wine, each test on a Wine prefix of its own. Wine's
// server makes the sockets of the programs it runs, so it starts in the network namespace of
// the first program of the prefix and every other program of that prefix shares it: a test
// that puts Windows programs on a host runs them all in that host's namespace.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "base/testing_line_collector.h"

namespace vrel::interop {

// Making a new prefix takes most of a minute, more on a loaded machine.
inline constexpr std::chrono::minutes kWinePrefixMade{5};

// The Wine loader's path, or "" when Wine is not installed.
std::string wineProgram();

// The server of one prefix (made at the first run, which takes a while): a server an earlier
// run left behind is ended first, and this one with every program of it at the end, so that
// nothing keeps a namespace alive.
class WineServer {
 public:
  explicit WineServer(std::string prefix);
  WineServer(const WineServer&) = delete;
  WineServer& operator=(const WineServer&) = delete;
  ~WineServer();

  const std::string& prefix() const { return prefix_; }

  // Wine's desktop becomes one X window of `width` x `height` at the display's origin, the
  // whole screen when given the screen's size: every Windows program of the prefix runs on it,
  // and Wine sees the X input over all of it, not only over windows of its own. Ends the
  // server afterwards, so that the next program starts it where it runs.
  Result<void> useVirtualDesktop(int width, int height);
  // The desktop's name, and its X window's.
  static constexpr const char* kDesktopName = "Default";
  static constexpr const char* kDesktopWindow = "Default - Wine desktop";

  // The screen's DPI that Wine reports to the programs of the prefix (its LogPixels), from
  // the next start of the server on. Ends the server.
  Result<void> useDpi(int dpi);

  // Makes the prefix with Wine's own start-up when it is new, or half made by a run that
  // failed, trying again from nothing when Wine fails; then ends the server.
  Result<void> makePrefixIfNew();

  // Puts the library file `dll` in the prefix's system32 folder (making the prefix first when
  // it is new), where programs load the system's own libraries from; or takes the library
  // named `name` out of it.
  Result<void> addSystemLibrary(const std::string& dll);
  Result<void> removeSystemLibrary(const std::string& name);

  // Ends every program of the prefix and the server; the next program starts it again.
  void end();

 private:
  const std::string prefix_;
};

// How a Windows program runs besides its program and arguments.
struct WineRun {
  std::string netns{};  // empty: this process's network
  // Added to the program's environment (Wine passes its own environment on).
  std::vector<std::pair<std::string, std::string>> env{};
  bool input = false;   // its standard input on a pipe, else the null device
  bool errors = false;  // its standard error collected apart, else this process's
};

class WineProcess {
 public:
  // Makes the server's prefix first when it is new.
  static Result<std::unique_ptr<WineProcess>> start(WineServer& server, const std::string& exe,
                                                    const std::vector<std::string>& args, const WineRun& run = {});
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;
  // Waits up to `endWithin` for the program to end by itself, then kills it.
  ~WineProcess();

  void setEndWithin(std::chrono::milliseconds limit) { endWithin_ = limit; }
  // Kills the program now, as a crash would.
  Result<void> kill();
  pid_t pid() const { return process_.pid(); }

  // Writes to its standard input (WineRun::input), and closes it.
  Result<void> send(std::string_view data);
  void closeInput();
  // Its exit code once it has ended within `limit`: the Windows program's own.
  std::optional<int> exitCode(std::chrono::milliseconds limit);

  // The first line from index `from` on that starts with `prefix` followed by a blank, without
  // that prefix and blank; its index goes to `at`. Nullopt after `limit` or at the end of the
  // output.
  std::optional<std::string> waitLine(const std::string& prefix, size_t from = 0,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                                      size_t* at = nullptr);
  LineCollector& output() { return output_; }
  // Its standard error when collected apart (WineRun::errors).
  LineCollector& errors() { return errors_; }
  size_t lineCount();
  // Every line so far, for a failure's message.
  std::string transcript();

 private:
  explicit WineProcess(Process process);

  Process process_;
  LineCollector output_;  // after the process: they stop reading first
  LineCollector errors_;
  std::chrono::milliseconds endWithin_{20'000};
};

}  // namespace vrel::interop
