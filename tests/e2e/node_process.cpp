#include "node_process.h"

#include <filesystem>
#include <stdexcept>

#include "base/lines.h"
#include "two_hosts.h"

namespace vrel::e2e {

namespace {

std::string controlFolderOf(const std::string& folder) { return folder + "/desktop"; }

Process startIn(const std::string& program, const std::string& netns, const std::string& folder,
                const std::string& name) {
  std::filesystem::create_directories(controlFolderOf(folder));
  auto p = Process::start({
      .program = ipProgram(),
      .args = {"netns", "exec", netns, program, "--data-dir", folder + "/data", "--name", name},
      .addedEnv = {{"XDG_CONFIG_HOME", folder + "/roaming"},
                   {"VREL_WIN_MACHINE_ID", name + "-machine"},
                   {"VREL_WIN_CONTROL_DIR", controlFolderOf(folder)}},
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

NodeProcess::NodeProcess(const std::string& program, const std::string& netns, const std::string& folder,
                         const std::string& name)
    : process_(startIn(program, netns, folder, name)) {
  // "ip netns exec" runs the program in its own process, so the endpoint carries this pid.
  controlSocket_ = controlFolderOf(folder) + "/" + std::filesystem::path(program).filename().string() + "-" +
                   std::to_string(process_.pid()) + ".sock";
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
