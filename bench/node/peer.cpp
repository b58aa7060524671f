#include "peer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "bare_tls.h"
#include "base/encoding.h"
#include "base/pipe.h"
#include "bench_clipboard.h"
#include "node.h"
#include "win/constants.h"
#include "win/desktop_link.h"
#include "win/driver.h"

namespace vrel::bench {

namespace {

// Names the clipboard agent program of a peer that runs the real one.
constexpr const char* kAgentVariable = "VREL_BENCH_CLIPBOARD_AGENT";

std::vector<std::string> words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The pointer positions injected on this desktop, with the time each was handed to the system.
// The room for them is taken and touched beforehand, so that keeping them does not show as
// memory the node grew.
class InjectedPositions {
 public:
  explicit InjectedPositions(win::Desktop& desktop) : desktop_(desktop) {
    desktop.driver().onInjected([this](const win::InjectedRecord& r) { take(r); });
  }
  ~InjectedPositions() { desktop_.driver().onInjected(nullptr); }

  void start(size_t room) {
    std::lock_guard lock(mu_);
    kept_.assign(room, Position{});
    count_ = 0;
    recording_ = true;
  }
  std::string stop() {
    std::lock_guard lock(mu_);
    recording_ = false;
    std::string text;
    for (size_t i = 0; i < count_; ++i) fmt::format_to(std::back_inserter(text), "{} {} {} ", kept_[i].at, kept_[i].x, kept_[i].y);
    kept_.clear();
    kept_.shrink_to_fit();
    return text;
  }

 private:
  struct Position {
    Nanos at = 0;
    int32_t x = 0;
    int32_t y = 0;
  };

  void take(const win::InjectedRecord& r) {
    const Nanos at = monotonicNanos();
    const win::DWORD absoluteMove = win::MOUSEEVENTF_MOVE | win::MOUSEEVENTF_ABSOLUTE;
    if (r.input.type != win::INPUT_MOUSE || (r.input.mi.dwFlags & absoluteMove) != absoluteMove) return;
    std::lock_guard lock(mu_);
    if (!recording_ || count_ == kept_.size()) return;
    // The default desktop is one 1920 x 1080 screen at the origin.
    kept_[count_++] = Position{at, static_cast<int32_t>(std::lround(r.input.mi.dx * 1919 / 65535.0)),
                               static_cast<int32_t>(std::lround(r.input.mi.dy * 1079 / 65535.0))};
  }

  win::Desktop& desktop_;
  std::mutex mu_;
  bool recording_ = false;
  std::vector<Position> kept_;
  size_t count_ = 0;
};

class PeerNode {
 public:
  PeerNode(std::unique_ptr<BenchNode> node, std::unique_ptr<EchoServer> echo, std::shared_ptr<BenchClipboard> clipboard)
      : node_(std::move(node)), echo_(std::move(echo)), clipboard_(std::move(clipboard)),
        injected_(node_->desktop()) {}
  ~PeerNode() {
    if (acceptor_.joinable()) acceptor_.join();
  }

  std::string hello() const {
    return fmt::format("{} {} {}", node_->id(), hex::encode(node_->engine().identity().Fingerprint), echo_->port());
  }

  Result<std::string> handle(const std::vector<std::string>& w) {
    const std::string& op = w.front();
    if (op == "pair" && w.size() == 5) {
      TRY(node_->engine().store().PutPair(store::Pair{.DeviceID = w[1],
                                                      .Name = w[2],
                                                      .Platform = "windows",
                                                      .Fingerprint = w[3],
                                                      .Secret = w[4],
                                                      .PairedAt = {},
                                                      .LastConnected = {}}));
      return std::string("ok");
    }
    if (op == "run") {
      TRY(node_->run());
      return std::string("ok");
    }
    if (op == "find" && w.size() == 2) {
      if (!node_->waitFor(peerFound(w[1]))) return Error("never found " + w[1]);
      return std::string("ok");
    }
    if (op == "record" && w.size() == 2) {
      injected_.start(std::stoul(w[1]));
      return std::string("ok");
    }
    if (op == "records") return injected_.stop();
    if (op == "cursor") {
      const win::POINT p = node_->desktop().driver().cursorPos();
      return fmt::format("{} {}", p.x, p.y);
    }
    if (op == "echoes") {
      std::string out;
      for (Nanos n : echo_->takeLatencies()) fmt::format_to(std::back_inserter(out), "{} ", n);
      return out;
    }
    if (op == "pasted" && w.size() == 2) {
      auto at = clipboard_->written(std::stoul(w[1]), 30s);
      if (!at) return Error("text " + w[1] + " never written");
      return std::to_string(*at);
    }
    if (op == "files" && w.size() == 2) {
      auto at = clipboard_->filesWritten(std::stoul(w[1]), 600s);
      if (!at) return Error("files " + w[1] + " never written");
      return std::to_string(*at);
    }
    if (op == "accept") return acceptNextPrompt();
    if (op == "paired") {
      auto at = node_->waitFor(named("paired"), 30s, promptsFrom_);
      if (!at) return Error("never paired");
      return std::to_string(node_->arrival(*at));
    }
    if (op == "unpair" && w.size() == 2) {
      engine::Command c;
      c.Command = "unpair";
      c.PeerID = w[1];
      TRY(node_->command(c));
      return std::string("ok");
    }
    return Error("unknown command");
  }

 private:
  Result<std::string> acceptNextPrompt() {
    if (acceptor_.joinable()) acceptor_.join();
    promptsFrom_ = node_->eventCount();
    acceptor_ = std::thread([this, from = promptsFrom_] {
      auto at = node_->waitFor(named("pair_prompt"), 30s, from);
      if (!at) return;
      engine::Command c;
      c.Command = "pair_decision";
      c.RequestID = textOf(node_->event(*at), "request_id");
      c.Accept = true;
      (void)node_->command(c);
    });
    return std::string("ok");
  }

  std::unique_ptr<BenchNode> node_;
  std::unique_ptr<EchoServer> echo_;
  std::shared_ptr<BenchClipboard> clipboard_;
  InjectedPositions injected_;
  size_t promptsFrom_ = 0;
  std::thread acceptor_;
};

Result<void> writeLine(Writer& out, std::string_view line) { return out.write(std::string(line) + "\n"); }

}  // namespace

Result<std::unique_ptr<PeerProcess>> PeerProcess::start(std::vector<std::string> args,
                                                        std::vector<std::pair<std::string, std::string>> env) {
  const std::string self = TRY(executablePath());
  args.insert(args.begin(), "peer");
  std::unique_ptr<PeerProcess> peer(new PeerProcess(TRY(Process::start({.program = self,
                                                                         .args = std::move(args),
                                                                         .addedEnv = std::move(env),
                                                                         .input = Stdio::kPipe,
                                                                         .output = Stdio::kPipe,
                                                                         .errors = Stdio::kInherit}))));
  peer->hello_ = TRY(peer->lines_.next());
  if (peer->hello_.rfind("error ", 0) == 0) return Error("peer: " + peer->hello_.substr(6));
  return peer;
}

Result<std::unique_ptr<PeerProcess>> PeerProcess::startNode(const PeerOptions& o) {
  // A computer of its own: its own roaming folder and machine identifier.
  std::vector<std::pair<std::string, std::string>> env{{"XDG_CONFIG_HOME", o.folder + "/roaming"},
                                                       {"VREL_WIN_MACHINE_ID", "vrel-bench-b"}};
  // The agent that the node starts finds its computer the same way.
  if (!o.desktopHost.empty()) env.emplace_back(win::kDesktopHostVariable, o.desktopHost);
  if (!o.agentProgram.empty()) env.emplace_back(kAgentVariable, o.agentProgram);
  return start({"node", o.folder, o.host, o.peerHost, std::to_string(o.discoveryPort)}, std::move(env));
}

Result<std::unique_ptr<PeerProcess>> PeerProcess::startIdle() { return start({"idle"}, {}); }

PeerProcess::~PeerProcess() {
  (void)ask("quit");
  process_.input()->close();
  if (!process_.wait(Deadline::after(systemClock(), 10s))) (void)process_.kill();
}

Result<std::string> PeerProcess::ask(const std::string& line) {
  TRY(process_.input()->write(line + "\n"));
  std::string answer = TRY(lines_.next());
  if (answer.rfind("error ", 0) == 0) return Error(fmt::format("peer {}: {}", line.substr(0, line.find(' ')), answer.substr(6)));
  return answer;
}

Result<Usage> PeerProcess::usage() { return Usage::parse(TRY(ask("usage"))); }

int runPeer(std::span<const std::string> args) {
  auto input = PipeReader::adopt(UniqueFd(::dup(STDIN_FILENO)));
  auto output = PipeWriter::adopt(UniqueFd(::dup(STDOUT_FILENO)));
  if (!input || !output) return 2;
  LineReader lines(**input, 1 << 20);
  std::unique_ptr<PeerNode> peer;
  if (!args.empty() && args[0] == "node" && args.size() == 5) {
    NodeOptions options{.folder = args[1], .name = "bench-b", .host = args[2], .peerHost = args[3],
                        .discoveryPort = std::stoi(args[4]), .clipboard = nullptr};
    auto clipboard = std::make_shared<BenchClipboard>();
    if (const char* agent = std::getenv(kAgentVariable)) {
      options.agentProgram = agent;
      if (const char* host = std::getenv(win::kDesktopHostVariable)) options.desktopHost = host;
    } else {
      options.clipboard = clipboard;
    }
    auto node = BenchNode::create(options);
    if (!node) return writeLine(**output, "error " + node.error().text()) ? 1 : 1;
    auto echo = EchoServer::start((*node)->engine().identity(), options.host);
    if (!echo) return writeLine(**output, "error " + echo.error().text()) ? 1 : 1;
    peer = std::make_unique<PeerNode>(std::move(*node), std::move(*echo), std::move(clipboard));
    if (!writeLine(**output, peer->hello())) return 1;
  } else if (!args.empty() && args[0] == "idle") {
    if (!writeLine(**output, "idle")) return 1;
  } else {
    (void)writeLine(**output, "error usage: peer node <folder> <host> <peer host> <discovery port> | peer idle");
    return 2;
  }
  for (;;) {
    auto line = lines.next();
    if (!line) return 0;
    const std::vector<std::string> w = words(*line);
    if (w.empty()) continue;
    Result<std::string> answer = std::string("ok");
    if (w[0] == "quit") {
      (void)writeLine(**output, "ok");
      return 0;
    }
    if (w[0] == "usage") {
      answer = Usage::ofThisProcess().text();
    } else if (w[0] == "peak") {
      answer = std::to_string(peakResidentBytes());
    } else if (peer) {
      answer = peer->handle(w);
    } else {
      answer = Error("unknown command");
    }
    if (!writeLine(**output, answer ? *answer : "error " + answer.error().text())) return 1;
  }
}

}  // namespace vrel::bench
