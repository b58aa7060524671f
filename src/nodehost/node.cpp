#include "nodehost/node.h"

#include <future>

#include <fmt/format.h>

#include "adapter/held_keys.h"
#include "base/console.h"
#include "base/process.h"
#include "base/task.h"
#include "engine/engine.h"
#include "nodehost/emitter.h"
#include "nodehost/main_guard.h"
#include "nodehost/parent_check.h"
#include "nodehost/ui_channel.h"
#include "nodehost/watchdog.h"
#include "win/program_desktop.h"

namespace vrel::nodehost {
namespace {

constexpr std::string_view kEngineTask = "engine_run";
constexpr std::string_view kReaderTask = "ui_reader";
constexpr std::string_view kParentTask = "parent_check";

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

engine::Event fatalEvent(std::string_view message) {
  return engine::Event{{"event", engine::ev::text("fatal")}, {"message", engine::ev::text(message)}};
}

}  // namespace

std::string deviceName(std::string_view flagName, const std::optional<std::string>& hostName) {
  if (!flagName.empty()) return std::string(flagName);
  if (hostName && !blank(*hostName)) return *hostName;
  return std::string(kDefaultDeviceName);
}

int runNode(const NodeFlags& flags, PipeReader& input, Writer& output) {
  return runNode(flags, input, output, launchWatchdog);
}

int runNode(const NodeFlags& flags, PipeReader& input, Writer& output, const WatchdogLaunch& launch) {
  // The watchdog starts beside the engine's build, and its program loads meanwhile; nothing runs
  // before it is ready. A start that fails on either side still waits for the other: a child
  // started for a node that is not going to run is stopped with it.
  std::future<Result<StartingWatchdog>> launched = std::async(std::launch::async, launch);
  Emitter emitter(output);
  const engine::EmitFunc emit = emitter.func();

  engine::Config config;
  config.DataDirectory = flags.dataDir;
  config.DeviceName = deviceName(flags.name, hostName());
  config.Platform = flags.platform;
  config.ListenAddress = flags.listen;
  config.MouseAgent = flags.mouseAgent;
  config.ClipboardAgent = flags.clipboardAgent;
  config.Emit = emit;
  auto built = engine::Engine::New(std::move(config));
  if (!built) {
    emit(fatalEvent(built.error().text()));
    return kExitFailed;
  }
  std::unique_ptr<engine::Engine> engine = std::move(*built);
  setCrashRelease([e = engine.get()] { (void)e->releaseInjected(); });
  // The engine goes with this function; a later crash has nothing to release.
  struct ReleaseScope {
    ~ReleaseScope() { setCrashRelease({}); }
  } releaseScope;

  // The keys an earlier node of this data folder left down go up once; this node's are kept
  // where the next one, and its own watchdog, find them.
  win::ProgramDesktop& desktop = win::processDesktop();
  std::shared_ptr<adapter::HeldKeys> held = adapter::heldKeysOf(&desktop);
  const std::string heldKeysFile = adapter::heldKeysFile(engine->config().DataDirectory);
  if (auto taken = adapter::takeOverHeldKeys(*held, desktop, heldKeysFile); !taken) {
    engine->log("warning", "Touches retenues non enregistrées : " + engine::safeReason(taken.error()));
  }
  Result<StartingWatchdog> watchdog = launched.get();
  Result<void> watched = watchdog ? ok() : Result<void>(watchdog.error());
  if (watchdog) {
    watchdog->keep(*held, heldKeysFile);
    watched = watchdog->ready();
  }
  if (!watched) {
    emit(fatalEvent(std::string(kWatchdogFailurePrefix) + watched.error().text()));
    return kExitFailed;
  }

  CancelSource stop(Context::background());
  // Without the handler the notifications end the process as their signals do.
  auto notifications = setConsoleCtrlHandler([&stop](uint32_t) {
    stop.cancel();
    return true;
  });

  Channel<Result<void>> engineDone(1);
  CommandQueue commands(kCommandQueuePlaces);
  Channel<std::optional<Error>> inputDone(1);
  LineReader lines(input, kMaxUICommandBytes, kReaderStartBytes);
  const CommandHandler handle = [&](const engine::Command& command) {
    handleAndReport([&](const engine::Command& c) { return engine->Handle(c); }, emit, command);
  };

  // An internal failure of a task ends it the way its own failure would.
  TaskLauncher tasks([&](std::string_view name, std::string_view what) {
    if (name == kEngineTask) {
      (void)engineDone.trySend(Error(fmt::format("{} panicked: {}", name, what)));
    } else if (name == kReaderTask) {
      (void)inputDone.trySend(Error(fmt::format("internal failure: {}", what)));
      commands.close();
    } else {
      stop.cancel();
    }
  });
  if (flags.parentPid > 1) {
    tasks.launch(std::string(kParentTask), [&] {
      watchParent(stop.context(), flags.parentPid, [] { return static_cast<int64_t>(parentProcessId()); },
                  [&] { stop.cancel(); });
    });
  }
  tasks.launch(std::string(kEngineTask), [&] { (void)engineDone.trySend(engine->Run(stop.context())); });
  tasks.launch(std::string(kReaderTask), [&] {
    (void)inputDone.trySend(readUICommands(stop.context(), lines, commands, handle, emit));
    commands.close();
  });

  std::optional<Result<void>> runResult = dispatchUICommands(stop.context(), commands, engineDone, handle);

  // The end sequence.
  std::optional<Error> readFailure;
  if (auto posted = inputDone.tryReceive()) readFailure = std::move(*posted);
  if (readFailure) emit(errorEvent(std::string(kReadFailurePrefix) + readFailure->text()));
  stop.cancel();
  if (!runResult) {
    auto taken = engineDone.receive(Context::background());
    runResult = taken ? std::move(*taken) : Result<void>(taken.error());
  }
  engine->Close();
  input.close();
  tasks.waitAll();

  if (!*runResult) {
    emit(fatalEvent(std::string(kEngineStoppedPrefix) + runResult->error().text()));
    return kExitFailed;
  }
  return readFailure ? kExitFailed : kExitOk;
}

}  // namespace vrel::nodehost
