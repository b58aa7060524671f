#include "wine_process.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "lan_hosts.h"

namespace vrel::interop {

namespace {

namespace fs = std::filesystem;

// Debian keeps its Wine loader and server out of PATH.
constexpr const char* kWineFolder = "/usr/lib/wine";

// Programs run quiet; Wine's own commands keep its error messages, which a failure then shows.
enum class WineMessages { kNone, kErrors };

std::vector<std::pair<std::string, std::string>> wineEnv(const std::string& prefix,
                                                          WineMessages messages = WineMessages::kNone) {
  // No prompt for the .NET and browser engines, which a new prefix would otherwise ask for.
  return {{"WINEPREFIX", prefix},
          {"WINEDEBUG", messages == WineMessages::kErrors ? "-all,err+all" : "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

constexpr auto kWineWait = std::chrono::minutes(2);

// Written in a prefix once Wine has made it without an error: a prefix without it, new or left
// half made, is made again from nothing.
constexpr const char* kPrefixMadeMark = "vrel-prefix-made";

// Runs the prefix's Wine server with `flag` to its end: "-k" ends the server and every
// program on the prefix, "-w" waits until the server has gone.
void wineserver(const std::string& prefix, const std::string& flag) {
  auto p = Process::start({.program = std::string(kWineFolder) + "/wineserver", .args = {flag}, .addedEnv = wineEnv(prefix)});
  if (!p) return;
  if (!p->wait(Deadline::after(systemClock(), kWineWait))) (void)p->kill();
}

// The end of what Wine wrote to `file`, for an error that says why it failed.
std::string tailOf(std::FILE* file) {
  constexpr long kTail = 8192;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, std::max(0L, size - kTail), SEEK_SET);
  std::string text(static_cast<size_t>(std::min(size, kTail)), '\0');
  text.resize(std::fread(text.data(), 1, text.size(), file));
  return text;
}

// Runs Wine's own `args` (a built-in program) on `prefix` to its end.
Result<void> wine(const std::string& prefix, const std::vector<std::string>& args) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> errors(std::tmpfile(), &std::fclose);
  if (!errors) return Error("wine " + args.front() + ": no file for its errors");
  Process p = TRY(Process::start({.program = wineProgram(),
                                  .args = args,
                                  .addedEnv = wineEnv(prefix, WineMessages::kErrors),
                                  .errors = Stdio::kFile,
                                  .file = ::fileno(errors.get())}));
  auto status = p.wait(Deadline::after(systemClock(), kWinePrefixMade));
  if (!status) {
    (void)p.kill();
    return wrap(status.error(), "wine " + args.front());
  }
  if (!status->success()) {
    return Error("wine " + args.front() + ": " + status->text() + ", having written:\n" + tailOf(errors.get()));
  }
  return {};
}

}  // namespace

std::string wineProgram() {
  const std::string path = std::string(kWineFolder) + "/wine64";
  return ::access(path.c_str(), X_OK) == 0 ? path : "";
}

WineServer::WineServer(std::string prefix) : prefix_(std::move(prefix)) {
  // A server an earlier run left behind may live in a namespace that is gone.
  end();
}

WineServer::~WineServer() { end(); }

void WineServer::end() {
  wineserver(prefix_, "-k");
  wineserver(prefix_, "-w");
}

Result<void> WineServer::useVirtualDesktop(int width, int height) {
  TRY(makePrefixIfNew());
  const std::string key = "HKCU\\Software\\Wine\\Explorer";
  TRY(wine(prefix_, {"reg", "add", key, "/v", "Desktop", "/d", kDesktopName, "/f"}));
  TRY(wine(prefix_, {"reg", "add", key + "\\Desktops", "/v", kDesktopName, "/d",
                     std::to_string(width) + "x" + std::to_string(height), "/f"}));
  end();
  return {};
}

Result<void> WineServer::useDpi(int dpi) {
  TRY(makePrefixIfNew());
  TRY(wine(prefix_, {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                     std::to_string(dpi), "/f"}));
  end();
  return {};
}

Result<void> WineServer::makePrefixIfNew() {
  if (wineProgram().empty()) return Error("Wine is not installed (no " + std::string(kWineFolder) + "/wine64)");
  if (fs::exists(fs::path(prefix_) / kPrefixMadeMark)) return {};
  // Wine has failed to make a new prefix now and then, its first program ending at once with
  // status 53 (a library it could not load): each further try starts from nothing.
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    end();
    std::error_code ec;
    fs::remove_all(prefix_, ec);
    auto made = wine(prefix_, {"wineboot", "--init"});
    if (made) break;
    if (attempt == kTries) return wrap(made.error(), "make the Wine prefix " + prefix_);
    std::cerr << "making the Wine prefix " << prefix_ << " failed (try " << attempt << " of " << kTries
              << "): " << made.error().text() << "\n";
  }
  // The prefix's services settle and the server saves the registry before it ends by itself;
  // the next program starts the server again where it runs.
  wineserver(prefix_, "-w");
  end();
  std::ofstream mark(fs::path(prefix_) / kPrefixMadeMark);
  if (!mark) return Error("mark the Wine prefix " + prefix_ + " as made");
  return {};
}

Result<void> WineServer::addSystemLibrary(const std::string& dll) {
  TRY(makePrefixIfNew());
  const fs::path folder = fs::path(prefix_) / "drive_c" / "windows" / "system32";
  std::error_code ec;
  fs::copy_file(dll, folder / fs::path(dll).filename(), fs::copy_options::overwrite_existing, ec);
  if (ec) return Error("copy " + dll + " into the Wine prefix: " + ec.message());
  return {};
}

Result<void> WineServer::removeSystemLibrary(const std::string& name) {
  std::error_code ec;
  fs::remove(fs::path(prefix_) / "drive_c" / "windows" / "system32" / name, ec);
  if (ec) return Error("remove " + name + " from the Wine prefix: " + ec.message());
  return {};
}

Result<std::unique_ptr<WineProcess>> WineProcess::start(WineServer& server, const std::string& exe,
                                                        const std::vector<std::string>& args, const WineRun& run) {
  TRY(server.makePrefixIfNew());
  std::vector<std::string> all;
  if (!run.netns.empty()) all = {"netns", "exec", run.netns, wineProgram()};
  all.push_back(exe);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<std::pair<std::string, std::string>> env = wineEnv(server.prefix());
  env.insert(env.end(), run.env.begin(), run.env.end());
  Process process = TRY(Process::start({
      .program = run.netns.empty() ? wineProgram() : e2e::ipProgram(),
      .args = std::move(all),
      .addedEnv = std::move(env),
      .input = run.input ? Stdio::kPipe : Stdio::kNull,
      .output = Stdio::kPipe,
      .errors = run.errors ? Stdio::kPipe : Stdio::kInherit,
  }));
  return std::unique_ptr<WineProcess>(new WineProcess(std::move(process)));
}

WineProcess::WineProcess(Process process)
    : process_(std::move(process)),
      output_(process_.output(), std::chrono::seconds(60)),
      errors_(process_.errors(), std::chrono::seconds(60)) {}

WineProcess::~WineProcess() {
  if (!process_.wait(Deadline::after(systemClock(), endWithin_))) (void)process_.kill();
  (void)process_.wait();
  // A program that this one started holds the other ends too (Wine hands its Linux descriptors
  // down), so the streams need not end with it.
  if (process_.output() != nullptr) process_.output()->close();
  if (process_.errors() != nullptr) process_.errors()->close();
}

Result<void> WineProcess::kill() {
  TRY(process_.kill());
  TRY(process_.wait());
  return {};
}

Result<void> WineProcess::send(std::string_view data) {
  if (process_.input() == nullptr) return Error("the program's input is no pipe");
  return process_.input()->write(data);
}

void WineProcess::closeInput() {
  if (process_.input() != nullptr) process_.input()->close();
}

std::optional<int> WineProcess::exitCode(std::chrono::milliseconds limit) {
  auto status = process_.wait(Deadline::after(systemClock(), limit));
  if (!status) return std::nullopt;
  return status->code;
}

std::optional<std::string> WineProcess::waitLine(const std::string& prefix, size_t from,
                                                 std::chrono::milliseconds limit, size_t* at) {
  const std::string head = prefix + " ";
  const int found = output_.waitFor([&](const std::string& line) { return line.starts_with(head); }, from, limit);
  if (found < 0) return std::nullopt;
  if (at != nullptr) *at = static_cast<size_t>(found);
  return output_.lines()[static_cast<size_t>(found)].substr(head.size());
}

size_t WineProcess::lineCount() { return output_.count(); }

std::string WineProcess::transcript() {
  std::string all;
  for (const std::string& line : output_.lines()) all += line + "\n";
  const std::vector<std::string> errors = errors_.lines();
  if (!errors.empty()) all += "standard error:\n";
  for (const std::string& line : errors) all += line + "\n";
  return all;
}

}  // namespace vrel::interop
