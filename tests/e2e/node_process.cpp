#include "node_process.h"

#include <filesystem>
#include <stdexcept>

#include "base/lines.h"
#include "lan_hosts.h"

namespace vrel::e2e {

namespace {

constexpr const char* kDesktopHostProgram = VREL_DESKTOP_HOST_PROGRAM;

std::string desktopFolderOf(const std::string& folder) { return folder + "/desktop"; }

// The computer's desktop; its sockets are files, reached from any network namespace.
Process startDesktopHostIn(const std::string& folder) {
  auto p = startDesktopHost(kDesktopHostProgram, desktopFolderOf(folder));
  if (!p) throw std::runtime_error("start desktop host: " + p.error().text());
  return std::move(*p);
}

Process startIn(const std::string& program, const std::string& netns, const std::string& folder,
                const std::string& dataFolder, const std::string& name, const std::vector<std::string>& flags) {
  std::vector<std::string> args{"netns", "exec", netns, program, "--data-dir", folder + "/" + dataFolder, "--name", name};
  args.insert(args.end(), flags.begin(), flags.end());
  auto p = Process::start({
      .program = ipProgram(),
      .args = std::move(args),
      .addedEnv = {{"XDG_CONFIG_HOME", folder + "/roaming"},
                   {"VREL_WIN_MACHINE_ID", name + "-machine"},
                   {"VREL_WIN_DESKTOP", desktopFolderOf(folder)}},
      .input = Stdio::kPipe,
      .output = Stdio::kPipe,
      .errors = Stdio::kInherit,
  });
  if (!p) throw std::runtime_error("start node " + name + ": " + p.error().text());
  return std::move(*p);
}

}  // namespace

std::string textOf(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr && found->asString() != nullptr ? *found->asString() : std::string();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

NodeProcess::NodeProcess(const std::string& program, const std::string& netns, const std::string& folder,
                         const std::string& name, const std::vector<std::string>& flags,
                         const std::string& dataFolder)
    : program_(program),
      netns_(netns),
      folder_(folder),
      name_(name),
      dataFolder_(dataFolder),
      flags_(flags),
      controlSocket_(desktopControlSocket(desktopFolderOf(folder))),
      desktopHost_(startDesktopHostIn(folder)),
      process_(startIn(program, netns, folder, dataFolder, name, flags)) {
  readEvents();
}

void NodeProcess::readEvents() {
  {
    std::lock_guard lock(mu_);
    ended_ = false;
  }
  reader_ = std::jthread([this] {
    LineReader lines(*process_.output(), 1 << 20);
    for (auto line = lines.next(); line; line = lines.next()) {
      auto event = json::parse(*line, json::kStrict);
      if (!event) continue;
      std::lock_guard lock(mu_);
      events_.push_back(std::move(*event));
      cv_.notify_all();
    }
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  });
}

void NodeProcess::restart() {
  (void)process_.kill();
  (void)process_.wait();
  reader_.join();
  process_ = startIn(program_, netns_, folder_, dataFolder_, name_, flags_);
  readEvents();
}

NodeProcess::~NodeProcess() {
  if (!stop()) (void)process_.kill();
  (void)process_.wait();
}

Result<void> NodeProcess::send(const std::string& line) { return process_.input()->write(line + "\n"); }

std::optional<json::Value> NodeProcess::waitEvent(std::string_view name, size_t from,
                                                  const std::function<bool(const json::Value&)>& match,
                                                  std::chrono::milliseconds limit, size_t* at) {
  std::unique_lock lock(mu_);
  std::optional<json::Value> found;
  cv_.wait_for(lock, limit, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (textOf(events_[i], "event") == name && (!match || match(events_[i]))) {
        found = events_[i];
        if (at != nullptr) *at = i;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

size_t NodeProcess::eventCount() {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::string NodeProcess::lastFatal() {
  std::lock_guard lock(mu_);
  for (auto event = events_.rbegin(); event != events_.rend(); ++event) {
    if (textOf(*event, "event") == "fatal") return textOf(*event, "message");
  }
  return "";
}

Result<DesktopControl> NodeProcess::desktop(std::chrono::milliseconds limit) {
  const Deadline deadline = Deadline::after(systemClock(), limit);
  while (true) {
    auto control = DesktopControl::connect(controlSocket_);
    if (control || deadline.passed(systemClock())) return control;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> NodeProcess::stop() {
  process_.input()->close();
  auto status = process_.wait(Deadline::after(systemClock(), std::chrono::seconds(10)));
  if (!status) return std::nullopt;
  return status->code;
}

}  // namespace vrel::e2e
