#include "node.h"

#include <filesystem>
#include <fstream>

#include "engine/guide/first_run.h"
#include "measure.h"
#include "net/tcp.h"

namespace vrel::bench {

std::string textOf(const engine::Event& e, std::string_view key) {
  const json::Value* v = engine::ev::find(e, key);
  return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}

EventMatch named(std::string name) {
  return [name](const engine::Event& e) { return textOf(e, "event") == name; };
}

EventMatch sessionIs(std::string role, std::string state) {
  return [role, state](const engine::Event& e) {
    return textOf(e, "event") == "session" && textOf(e, "role") == role && textOf(e, "state") == state;
  };
}

EventMatch peerFound(std::string id) {
  return [id](const engine::Event& e) {
    const json::Value* peer = engine::ev::find(e, "peer");
    const json::Value* peerID = peer != nullptr ? peer->find("id") : nullptr;
    return textOf(e, "event") == "peer" && peerID != nullptr && peerID->asString() != nullptr &&
           *peerID->asString() == id;
  };
}

Result<int> freePort(const std::string& host) {
  auto listener = TRY(net::TcpListener::listen(host + ":0"));
  return listener->address().port;
}

Result<std::unique_ptr<BenchNode>> BenchNode::create(const NodeOptions& options) {
  std::unique_ptr<BenchNode> node(new BenchNode());
  const std::filesystem::path data = std::filesystem::path(options.folder) / "data";
  std::filesystem::create_directories(data);
  // A computer in daily use: its first-run guide is behind it.
  std::ofstream(data / engine::kFirstRunFinished).flush();

  node->desktop_ = win::Desktop::create();
  if (!options.desktopHost.empty()) TRY(node->desktop_->attachToHost(options.desktopHost));
  engine::Config config;
  config.DataDirectory = data.string();
  config.DeviceName = options.name;
  config.testDesktop = node->desktop_.get();
  if (options.clipboard) {
    config.testClipboardWorker = [worker = options.clipboard] {
      return Result<std::shared_ptr<clipboardadapter::NativeWorker>>(worker);
    };
  }
  config.ClipboardAgent = options.agentProgram;
  if (!options.host.empty()) {
    const int port = TRY(freePort(options.host));
    config.ListenAddress = options.host + ":" + std::to_string(port);
    config.testAdvertisedPort = port;
    config.testDiscoveryBindHost = options.host;
    config.testDiscoveryPort = options.discoveryPort;
    const std::optional<net::IPAddress> peer = net::IPAddress::parse(options.peerHost);
    if (!peer) return Error("not an IP address: " + options.peerHost);
    config.testDiscoveryTargets = std::vector<net::IPAddress>{*peer};
  }
  config.Emit = [raw = node.get()](const engine::Event& e) {
    const int64_t at = monotonicNanos();
    std::lock_guard lock(raw->mu_);
    raw->events_.push_back(e);
    raw->arrivals_.push_back(at);
    raw->cv_.notify_all();
  };
  node->engine_ = TRY(engine::Engine::New(std::move(config)));
  return node;
}

BenchNode::~BenchNode() {
  if (stop_) stop_->cancel();
  if (runner_.joinable()) runner_.join();
  if (engine_) engine_->Close();
  // The engine's last tasks still emit into events_, which goes before engine_ would.
  engine_.reset();
}

Result<void> BenchNode::run() {
  stop_.emplace(Context::background());
  runner_ = std::thread([this] { (void)engine_->Run(stop_->context()); });
  if (!waitFor(named("engine_ready"))) return Error("the engine never became ready");
  return ok();
}

Result<void> BenchNode::command(engine::Command command) { return engine_->Handle(command); }

std::optional<size_t> BenchNode::waitFor(const EventMatch& match, Duration limit, size_t from) {
  std::unique_lock lock(mu_);
  std::optional<size_t> found;
  cv_.wait_for(lock, limit, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (match(events_[i])) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

engine::Event BenchNode::event(size_t index) {
  std::lock_guard lock(mu_);
  return events_.at(index);
}

int64_t BenchNode::arrival(size_t index) {
  std::lock_guard lock(mu_);
  return arrivals_.at(index);
}

size_t BenchNode::eventCount() {
  std::lock_guard lock(mu_);
  return events_.size();
}

}  // namespace vrel::bench
