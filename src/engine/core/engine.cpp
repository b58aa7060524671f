#include "engine/engine.h"

#include <algorithm>

#include <fmt/format.h>

#include "adapter/capabilities.h"
#include "appkeys/rule.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "clipboardhistory/history.h"
#include "clipboardproto/staging.h"
#include "engine/core/migration.h"
#include "engine/group/group_layout.h"
#include "engine/settings/screen_profiles.h"
#include "engine/transfer/receive_space.h"
#include "keymap/hotkey.h"
#include "vault/machine_binding.h"
#include "win/program_desktop.h"
#include "win/user_storage.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kMigratedWarning =
    "Identité Vrel copiée depuis un autre ordinateur : nouvelle identité créée, appairages à refaire ; "
    "réglages conservés";

// Fills the blanks of the node's flags; the platform and the data folder can fail.
Result<void> complete(Config& config) {
  if (!config.Emit) config.Emit = [](const Event&) {};
  if (config.Platform.empty()) config.Platform = "windows";
  if (config.Platform != "darwin" && config.Platform != "windows" && config.Platform != "linux") {
    return Error("unsupported platform " + quote(config.Platform));
  }
  if (config.DataDirectory.empty()) {
    auto roaming = TRY(win::roamingConfigFolder());
    config.DataDirectory = pathText(utf8Path(roaming) / kDefaultFolderName);
  }
  if (config.ListenAddress.empty()) config.ListenAddress = kDefaultListenAddress;
  return ok();
}

}  // namespace

void removeCrashLeftovers(const std::string& dataDirectory) {
  for (std::string_view file : {kScreenProfilesFileName, kGroupFileName}) {
    removeReplaceLeftovers(pathText(utf8Path(dataDirectory) / file));
  }
  // A history save killed before its rename leaves a file as large as the history.
  removeReplaceLeftovers(pathText(utf8Path(dataDirectory) / clipboardhistory::kFileName),
                         clipboardhistory::kTemporaryPrefix);
  // A reception killed midway would count against the quota for good.
  for (std::string_view folder : {kClipboardTransfersFolder, kFilesReceivedFolder, kDragTransfersFolder}) {
    clipboardproto::removeStagingLeftovers(pathText(utf8Path(dataDirectory) / folder));
  }
}

Engine::Engine(Config config)
    : config_(std::move(config)),
      // An incoming connection or a clipboard send starts on a thread started ahead.
      tasks_(
          [this](std::string_view name, std::string_view) {
            log("error", fmt::format("Composant {} récupéré après une erreur interne", name));
            if (!name.starts_with("clipboard_") && !name.starts_with("files_") && !name.starts_with("keyboard_")) {
              stopSession("récupération après erreur interne");
            }
          },
          TaskLauncher::Threads::kOneReady) {}

Result<std::unique_ptr<Engine>> Engine::New(Config config) {
  TRY(complete(config));
  std::unique_ptr<Engine> engine(new Engine(std::move(config)));
  TRY(engine->construct());
  return engine;
}

Result<void> Engine::construct() {
  auto vault = vault::NewVault(config_.DataDirectory, [this](std::string_view message) { log("warning", message); });
  if (!vault) return wrap(vault.error(), "protection des appairages");
  vault_.emplace(std::move(*vault));
  identityProtector_ = std::make_unique<vault::ProtectorOf<identity::Protector>>(*vault_);
  storeProtector_ = std::make_unique<vault::ProtectorOf<store::Protector>>(*vault_);

  auto host = TRY(loadHostIdentityAndState(*identityProtector_, *storeProtector_,
                                           HostSettings{config_.DataDirectory, config_.DeviceName, config_.Platform},
                                           vault::CurrentMachineBinding));
  identity_.emplace(std::move(host.identity));
  store_ = std::move(host.store);
  if (host.migrated) log("warning", kMigratedWarning);
  removeCrashLeftovers(config_.DataDirectory);

  win::ProgramDesktop& desktop = config_.testDesktop != nullptr ? *config_.testDesktop : win::processDesktop();
  auto mouse = adapter::NewPlatform(desktop, [this](const std::string& level, const std::string& message) {
    adapterLog(level, message);
  });
  if (!mouse) return wrap(mouse.error(), "initialize native mouse layer");
  mouse_ = std::move(*mouse);
  if (config_.testAdapter) mouse_ = config_.testAdapter(std::move(mouse_));

  const store::Configuration settings = store_->Configuration();
  if (auto* keys = dynamic_cast<adapter::ApplicationKeys*>(mouse_.get())) {
    if (auto set = keys->SetApplicationKeyRules(settings.AppKeyRules); !set) {
      log("warning", "Blocage des touches indisponible : " + safeReason(set.error()));
    }
  } else if (std::ranges::any_of(settings.AppKeyRules, [](const appkeys::Rule& r) { return r.Enabled; })) {
    // Without a key filter in the adapter, enabled rules cannot take effect.
    log("warning", "Blocage des touches indisponible : " + std::string(kErrNoKeyFilter));
  }

  openClipboardHistory(settings);

  if (auto set = applyStoredCrossingKey(settings); !set) {
    release("");
    return wrap(set.error(), "configure crossing key");
  }

  openClipboardController(settings);

  if (auto started = startDiscovery(); !started) {
    release("");
    return started.error();
  }
  return ok();
}

Result<void> Engine::applyStoredCrossingKey(const store::Configuration& settings) {
  // An adapter without the capability keeps its own crossing key.
  auto* crossing = dynamic_cast<adapter::CrossingKeySource*>(mouse_.get());
  if (crossing == nullptr) return ok();
  auto set = crossing->SetCrossingKey(keymap::HotkeyUsage(settings.CrossingKey));
  if (set) return ok();
  // A key this computer cannot capture (a file from another build, say) must not keep the
  // node from ever starting: the default key takes its place, in the file too.
  const std::string refused = settings.CrossingKey;
  const std::string fallback = store::Configuration{}.CrossingKey;
  log("warning", fmt::format("Touche de passage {} refusée : {} ; touche {} rétablie", refused,
                             safeReason(set.error()), fallback));
  TRY(crossing->SetCrossingKey(keymap::HotkeyUsage(fallback)));
  store::Configuration repaired = store_->Configuration();
  repaired.CrossingKey = fallback;
  if (auto saved = store_->SetConfiguration(repaired); !saved) {
    log("warning", "Touche de passage non enregistrée : " + safeReason(saved.error()));
  }
  return ok();
}

int Engine::controlPort() const { return config_.testAdvertisedPort != 0 ? config_.testAdvertisedPort : kControlPort; }

Result<void> Engine::startDiscovery() {
  const adapter::Screen screen = mouse_->Screen();
  discovery::Config dc{
      .DeviceID = identity_->ID,
      .Name = identity_->Name,
      .Platform = identity_->Platform,
      .Fingerprint = identity_->Fingerprint,
      .ControlPort = controlPort(),
      .DiscoveryPort = config_.testDiscoveryPort,
      .Interval = config_.testDiscoveryInterval,
      .ScreenWidth = screen.Width,
      .ScreenHeight = screen.Height,
      .OnEvent = [this](const discovery::Event& event) { discoveryEvent(event); },
      .IsPaired = [this](std::string_view id, std::string_view fp) { return pairedDiscoveryIdentity(id, fp); },
      .testBindHost = config_.testDiscoveryBindHost,
      .testTargets = config_.testDiscoveryTargets,
      .testSocketReady = nullptr,
  };
  discovery_ = TRY(discovery::New(std::move(dc)));
  return ok();
}

Engine::~Engine() {
  if (!released_) release("");
  longRunning_.clear();  // joins: the listener is closed and the context cancelled by now
  // Guarded tasks (a target session still ending, say) use the closed adapter: wait for them
  // before destroying it. The adapter's own log tasks call back into the engine, so it goes
  // while every other member is still alive.
  tasks_.waitAll();
  // The agent's last log lines still reach the engine.
  clipboard_.reset();
  mouse_.reset();
}

Result<void> Engine::Run(const Context& stop) {
  {
    std::lock_guard lock(runMu_);
    engineCtx_ = std::make_unique<CancelSource>(stop);
  }
  const Context ctx = engineCtx_->context();

  auto listener = net::TcpListener::listen(config_.ListenAddress);
  if (!listener) {
    engineCtx_->cancel();
    release("");
    return wrap(listener.error(), "open local-network listener");
  }
  {
    std::lock_guard lock(runMu_);
    listener_ = std::move(*listener);
  }

  if (auto opened = openFirstRun(); !opened) {
    log("warning", std::string(kLogGuideUnavailable) + safeReason(opened.error()));
  }
  emit(Event{{"event", ev::text("engine_ready")},
             {"version", ev::text(kVersion)},
             {"local", ev::object(localMap())},
             {"features", ev::object(featureMap())}});
  emitSnapshot();

  // Room for both results: the one nobody reads does not block its task.
  auto results = std::make_shared<Channel<Result<void>>>(2);
  longRunning_.emplace_back([this, results, ctx] {
    results->trySend(runGuarded("discovery", [&] { return discovery_->Run(ctx); }));
  });
  longRunning_.emplace_back([this, results] {
    results->trySend(runGuarded("accept_loop", [&] { return acceptLoop(); }));
  });
  if (clipboard_) {
    safeGo("clipboard_loop", [this, ctx] { clipboardLoop(ctx); });
    safeGo("clipboard_history", [this, ctx] { historyLoop(ctx); });
  }
  beginStartupSharing();

  if (waitFirst({&ctx, results.get()}) == 0) {
    closeListener();
    release("arrêt de l’application");
    return ok();
  }
  Result<void> result = *results->tryReceive();
  engineCtx_->cancel();
  closeListener();
  release("arrêt après erreur");
  if (result || result.error().is(kCancelled) || result.error().is(kClosed)) return ok();
  return result;
}

void Engine::release(std::string_view reason) {
  if (!reason.empty()) stopSession(reason);
  if (mouse_) (void)mouse_->Close();
  if (clipboard_) (void)clipboard_->Close();
  released_ = true;
  closed_.close();
}

void Engine::closeListener() {
  std::lock_guard lock(runMu_);
  if (listener_) listener_->close();
}

void Engine::Close() {
  {
    std::lock_guard lock(runMu_);
    if (engineCtx_) engineCtx_->cancel();
    if (listener_) listener_->close();
  }
  waitFirst({&closed_}, Deadline::after(systemClock(), kCloseWait));
}

std::optional<net::SocketAddress> Engine::listenAddress() const {
  std::lock_guard lock(runMu_);
  if (!listener_) return std::nullopt;
  return listener_->address();
}

}  // namespace vrel::engine
