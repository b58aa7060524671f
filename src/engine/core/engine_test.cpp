#include "engine/engine.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/format.h"
#include "engine/core/engine_test_support.h"
#include "identity/pinning.h"
#include "net/tls.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"

namespace vrel::engine {
namespace {

using testing::EventLog;
using testing::Running;
using testing::logged;
using testing::named;
using testing::nameOf;
using testing::storedPair;
using testing::textOf;

const json::Value& at(const Event& e, std::string_view key) {
  static const json::Value null;
  const json::Value* v = ev::find(e, key);
  return v != nullptr ? *v : null;
}

const json::Value& member(const json::Value& object, std::string_view key) {
  static const json::Value null;
  const json::Value* v = object.find(key);
  return v != nullptr ? *v : null;
}

std::vector<std::string> keysOf(const json::Value& object) {
  std::vector<std::string> keys;
  for (const json::Member& m : *object.asObject()) keys.push_back(m.key);
  return keys;
}

class EngineRun : public testing::EngineFolders {
 protected:
  void storedBeforeStart(const std::function<void(Engine&)>& prepare,
                         std::vector<std::pair<std::string, std::string>> edits);
};

TEST_F(EngineRun, PlatformMustBeExact) {
  EventLog log;
  Config config = configFor("poste", log);
  config.Platform = "Windows";
  auto made = Engine::New(config);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "unsupported platform \"Windows\"");
  EXPECT_FALSE(std::filesystem::exists(root / "poste"));
}

TEST_F(EngineRun, ReadyThenSnapshotWithStoredSettingsThenOrderedStop) {
  EventLog log;
  auto engine = newEngine(configFor("poste", log));
  ASSERT_TRUE(engine);
  store::Configuration settings = engine->store().Configuration();
  settings.PreferredEdge = "left";
  settings.AutoShare = true;
  ASSERT_TRUE(engine->store().SetConfiguration(settings));
  // The first-run guide's pages would come between the events counted here.
  std::ofstream(root / "poste" / kFirstRunFinished).flush();

  Running running(*engine);
  const int ready = log.waitFor(named("engine_ready"));
  ASSERT_GE(ready, 0);
  ASSERT_GE(log.waitFor(named("snapshot")), 0);
  auto events = log.events();
  const Event& readyEvent = events[ready];
  const Event& snapshot = events[ready + 1];
  ASSERT_EQ(nameOf(snapshot), "snapshot");

  EXPECT_EQ(textOf(readyEvent, "version"), "0.6.37-preview");
  const json::Value& local = at(readyEvent, "local");
  EXPECT_EQ(keysOf(local), (std::vector<std::string>{"address", "id", "name", "os_name", "platform", "screen_height",
                                                      "screen_width"}));
  EXPECT_EQ(*member(local, "id").asString(), engine->identity().ID);
  EXPECT_EQ(*member(local, "name").asString(), "poste");
  EXPECT_EQ(member(local, "screen_width").numberLiteral(), "1920");
  EXPECT_EQ(member(local, "screen_height").numberLiteral(), "1080");
  const json::Value& features = at(readyEvent, "features");
  EXPECT_EQ(keysOf(features).size(), 13u);
  EXPECT_EQ(member(features, "mouse").asBool(), true);
  EXPECT_EQ(member(features, "source_feel").asBool(), true);
  EXPECT_EQ(member(features, "clipboard").asBool(), false);  // no clipboard controller in this build

  const json::Value& config = at(snapshot, "config");
  EXPECT_EQ(keysOf(config).size(), 28u);
  EXPECT_EQ(*member(config, "edge").asString(), "left");
  EXPECT_EQ(member(config, "auto_share").asBool(), true);
  EXPECT_EQ(member(config, "auto_share_ready").asBool(), false);  // no plan remembered
  EXPECT_TRUE(member(config, "app_key_rules").isNull());
  EXPECT_EQ(member(config, "device_keyboard").type(), json::Value::Type::kObject);
  EXPECT_EQ(at(snapshot, "peers").asArray()->size(), 0u);
  EXPECT_EQ(keysOf(at(snapshot, "session")), std::vector<std::string>{"state"});
  EXPECT_EQ(*member(at(snapshot, "session"), "state").asString(), "idle");
  const json::Value& group = at(snapshot, "group");
  EXPECT_EQ(keysOf(group), (std::vector<std::string>{"controller", "focus", "layout", "running"}));
  EXPECT_TRUE(member(group, "layout").isNull());
  // No profile file yet: an empty list, not a missing key.
  ASSERT_NE(ev::find(snapshot, "screen_profiles"), nullptr);
  EXPECT_EQ(ev::find(snapshot, "screen_profiles")->asArray()->size(), 0u);
  EXPECT_TRUE(engine->listenAddress().has_value());

  const size_t before = log.events().size();
  EXPECT_TRUE(running.stop());
  events = log.events();
  ASSERT_EQ(events.size(), before + 2);
  EXPECT_EQ(nameOf(events[before]), "sharing");
  EXPECT_EQ(at(events[before], "armed").asBool(), false);
  EXPECT_EQ(textOf(events[before + 1], "state"), "idle");

  const auto start = std::chrono::steady_clock::now();
  engine->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(EngineRun, TwoEnginesFindEachOther) {
  EventLog logA, logB;
  Config a = configFor("alpha", logA);
  Config b = configFor("beta", logB);
  b.ListenAddress = "127.0.0.2:0";
  testing::findEachOther(a, b);
  auto engineA = newEngine(a);
  auto engineB = newEngine(b);
  ASSERT_TRUE(engineA && engineB);
  // A knows B under another name: the stored name wins and the advertisement counts as paired.
  ASSERT_TRUE(engineA->store().PutPair(storedPair(engineB->identity(), "Bureau de Béa")));

  Running runA(*engineA), runB(*engineB);
  const std::string idB = engineB->identity().ID;
  const int found = logA.waitFor([&](const Event& e) {
    return nameOf(e) == "peer" && textOf(e, "kind") == "found" && *member(at(e, "peer"), "id").asString() == idB;
  });
  ASSERT_GE(found, 0);
  ASSERT_EQ(logA.waitFor(named("snapshot"), 10s, found + 1), found + 1);
  const auto events = logA.events();
  const json::Value& peer = at(events[found], "peer");
  EXPECT_EQ(*member(peer, "name").asString(), "Bureau de Béa");
  EXPECT_EQ(member(peer, "paired").asBool(), true);
  EXPECT_EQ(member(peer, "online").asBool(), true);
  EXPECT_EQ(*member(peer, "address").asString(), "127.0.0.2");
  EXPECT_EQ(member(peer, "screen_width").numberLiteral(), "1920");

  const Event& snapshot = events[found + 1];
  ASSERT_EQ(nameOf(snapshot), "snapshot");
  const auto& peers = *at(snapshot, "peers").asArray();
  ASSERT_EQ(peers.size(), 1u);  // listed once, online
  EXPECT_EQ(member(peers[0], "online").asBool(), true);
  EXPECT_GE(logB.waitFor([&](const Event& e) { return nameOf(e) == "peer" && textOf(e, "kind") == "found"; }), 0);

  EXPECT_TRUE(runA.stop());
  EXPECT_TRUE(runB.stop());
}

TEST_F(EngineRun, ABurstOfDiscoveryChangesSharesOneSnapshotAfterItsPeerEvents) {
  EventLog log;
  auto engine = newEngine(configFor("poste", log));
  ASSERT_TRUE(engine);
  Running running(*engine);
  const int ready = log.waitFor(named("snapshot"));
  ASSERT_GE(ready, 0);
  const size_t from = static_cast<size_t>(ready) + 1;
  for (int i = 0; i < 30; ++i) {
    discovery::Peer peer;
    peer.DeviceID = fmt::format("{:032x}", i + 1);
    peer.Name = "Poste " + std::to_string(i);
    peer.Platform = "windows";
    peer.Address = "10.0.0." + std::to_string(i + 1) + ":39482";
    engine->discoveryEvent(discovery::Event{i % 3 == 2 ? discovery::EventKind::kLost : discovery::EventKind::kFound, peer});
  }
  const int snapshot = log.waitFor(named("snapshot"), 5s, from);
  ASSERT_GE(snapshot, 0);
  std::this_thread::sleep_for(300ms);
  const auto events = log.events();
  size_t peers = 0, snapshots = 0;
  for (size_t i = from; i < events.size(); ++i) {
    peers += nameOf(events[i]) == "peer";
    snapshots += nameOf(events[i]) == "snapshot";
    if (nameOf(events[i]) == "peer") {
      EXPECT_LT(i, static_cast<size_t>(snapshot));
    }
  }
  EXPECT_EQ(peers, 30u);
  EXPECT_EQ(snapshots, 1u);
}

TEST_F(EngineRun, ListenerThatCannotOpenIsFatal) {
  auto taken = net::TcpListener::listen("127.0.0.1:0");
  ASSERT_TRUE(taken);
  EventLog log;
  Config config = configFor("poste", log);
  config.ListenAddress = (*taken)->address().toString();
  auto engine = newEngine(config);
  ASSERT_TRUE(engine);

  Running running(*engine);
  auto result = running.wait();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("open local-network listener: ")) << result.error().text();
  EXPECT_LT(log.waitFor(named("engine_ready"), std::chrono::milliseconds(0)), 0);
  const auto start = std::chrono::steady_clock::now();
  engine->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(EngineRun, DiscoveryEndingStopsTheEngine) {
  EventLog log;
  Config config = configFor("poste", log);
  // The discovery port is taken: discovery ends at once with its error.
  auto taken = net::UdpSocket::listen("127.0.0.1:" + std::to_string(config.testDiscoveryPort));
  ASSERT_TRUE(taken);
  auto engine = newEngine(config);
  ASSERT_TRUE(engine);

  Running running(*engine);
  auto result = running.wait();
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().is(kCancelled));
  auto events = log.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(nameOf(events[events.size() - 2]), "sharing");
  EXPECT_EQ(textOf(events.back(), "state"), "idle");
}

// Starts the engine once so that its data folder exists, lets `prepare` change its store,
// then replaces each of `edits` (a text and its replacement) in the state file.
void EngineRun::storedBeforeStart(const std::function<void(Engine&)>& prepare,
                                  std::vector<std::pair<std::string, std::string>> edits) {
  {
    EventLog first;
    auto engine = newEngine(configFor("poste", first));
    ASSERT_TRUE(engine);
    prepare(*engine);
  }
  const std::filesystem::path path = root / "poste" / "state.json";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : edits) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  std::ofstream(path, std::ios::trunc) << text;
}

TEST_F(EngineRun, AStoredCrossingKeyTheAdapterRefusesGivesWayToTheDefault) {
  // Print Screen: a valid key name without a Windows scan code.
  ASSERT_NO_FATAL_FAILURE(storedBeforeStart([](Engine&) {}, {{R"("crossing_key": "HID:2B")", R"("crossing_key": "HID:46")"}}));
  EventLog log;
  auto engine = newEngine(configFor("poste", log));
  ASSERT_TRUE(engine);
  EXPECT_GE(log.waitFor(logged("warning", "Touche de passage HID:46 refusée : Touche de passage non prise en charge ; "
                                          "touche HID:2B rétablie"),
                        std::chrono::milliseconds(0)), 0);
  EXPECT_EQ(engine->store().Configuration().CrossingKey, "HID:2B");
  Running running(*engine);
  EXPECT_GE(log.waitFor(named("engine_ready")), 0);
}

TEST_F(EngineRun, StoredTimesOfAnyYearTheWriterCouldHaveWrittenOpen) {
  std::string peerID;
  ASSERT_NO_FATAL_FAILURE(storedBeforeStart(
      [&](Engine& engine) {
        store::Pair pair = storedPair(engine.identity(), "bureau");
        pair.DeviceID = peerID = std::string(32, 'b');
        pair.PairedAt = WallTime{} + std::chrono::seconds(1'765'000'000);
        ASSERT_TRUE(engine.store().PutPair(pair));
      },
      {{R"("paired_at": "2025-12-06T05:46:40Z")", R"("paired_at": "0005-03-01T00:00:00Z")"},
       {R"("last_connected": "0001-01-01T00:00:00Z")", R"("last_connected": "9999-12-31T23:59:59.999999999Z")"}}));
  EventLog log;
  auto engine = newEngine(configFor("poste", log));
  ASSERT_TRUE(engine);
  Running running(*engine);
  EXPECT_GE(log.waitFor(named("engine_ready")), 0);
  auto pair = engine->store().Pair(peerID);
  ASSERT_TRUE(pair);
  ASSERT_TRUE(pair->PairedAt && pair->LastConnected);
  EXPECT_EQ(formatTime(*pair->PairedAt), "1678-01-01T00:00:00Z");
  EXPECT_EQ(formatTime(*pair->LastConnected), "2261-12-31T23:59:59.999999999Z");
  // The start saved the state: the times stay as they were written.
  std::ifstream in(root / "poste" / "state.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("paired_at": "0005-03-01T00:00:00Z")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("last_connected": "9999-12-31T23:59:59.999999999Z")"), std::string::npos) << text;
}

TEST_F(EngineRun, MissingFeaturesOnlyWarn) {
  {
    EventLog first;
    auto engine = newEngine(configFor("poste", first));
    ASSERT_TRUE(engine);
    store::Configuration settings = engine->store().Configuration();
    appkeys::Rule rule;
    rule.Executable = "game.exe";
    rule.Keys = {0x5B};
    rule.Enabled = true;
    settings.AppKeyRules = {rule};
    ASSERT_TRUE(engine->store().SetConfiguration(settings));
  }
  EventLog log;
  Config config = configFor("poste", log);
  config.ClipboardAgent = "/opt/vrel/clipboard-agent";
  auto engine = newEngine(config);
  ASSERT_TRUE(engine);
  EXPECT_LT(log.waitFor([](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "message").starts_with("Blocage des touches");
  }, std::chrono::milliseconds(0)), 0);
  // The stored rule is in force: the Windows key is swallowed while game.exe has the foreground.
  win::Driver& driver = desktops.back()->driver();
  ASSERT_NO_FATAL_FAILURE(testing::focusGameBehindKeyFilter(driver));
  driver.clearLocalInput();
  ASSERT_TRUE(driver.keyVk(0x5B, true));
  ASSERT_TRUE(driver.keyVk(0x5B, false));
  ASSERT_TRUE(driver.keyVk(0x41, true));
  ASSERT_TRUE(driver.keyVk(0x41, false));
  std::vector<win::DWORD> seen;
  for (const auto& input : driver.localInput()) seen.push_back(input.vkCode);
  EXPECT_EQ(seen, (std::vector<win::DWORD>{0x41, 0x41}));
  EXPECT_LT(log.waitFor([](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "message").starts_with("Historique chiffré indisponible");
  }, std::chrono::milliseconds(0)), 0);
  // The named agent program is missing (the cleaned reason drops its path): the clipboard stays
  // reported, without an agent.
  EXPECT_GE(log.waitFor([](const Event& e) {
    return nameOf(e) == "log" && textOf(e, "level") == "warning" &&
           textOf(e, "message").starts_with("Presse-papiers indisponible : start: ");
  }, std::chrono::milliseconds(0)), 0);

  Running running(*engine);
  const int ready = log.waitFor(named("engine_ready"));
  ASSERT_GE(ready, 0);
  EXPECT_EQ(member(at(log.events()[ready], "features"), "clipboard").asBool(), true);
  EXPECT_TRUE(running.stop());
}

TEST_F(EngineRun, FolderFromAnotherComputerWarnsAndForgetsPairs) {
  EventLog first, second, log;
  auto other = newEngine(configFor("autre", second));
  {
    auto engine = newEngine(configFor("poste", first));
    ASSERT_TRUE(engine && other);
    ASSERT_TRUE(engine->store().PutPair(storedPair(other->identity(), "Autre poste")));
  }
  ::setenv("VREL_WIN_MACHINE_ID", "another-machine", 1);
  auto engine = newEngine(configFor("poste", log));
  ASSERT_TRUE(engine);
  EXPECT_GE(log.waitFor(logged("warning", "Identité Vrel copiée depuis un autre ordinateur : nouvelle identité créée, "
                                          "appairages à refaire ; réglages conservés"),
                        std::chrono::milliseconds(0)),
            0);
  EXPECT_TRUE(engine->store().Pairs().empty());
}

TEST_F(EngineRun, WhatKilledSavesAndReceptionsLeftGoesAtStartAndNothingElse) {
  EventLog first, log;
  ASSERT_TRUE(newEngine(configFor("poste", first)));
  const std::filesystem::path folder = root / "poste";
  const std::vector<std::string> leftovers = {"state.json.tmp", "identity.json.tmp", ".screen-profiles.json.tmp-a1B2c3",
                                              ".desktop-group.json.tmp-Zz9Yy8", ".clipboard-history-Qq7Rr6"};
  const std::vector<std::string> others = {".screen-profiles.json.tmp-a1B2", ".clipboard-history.sealed.tmp-a1B2c3",
                                           ".clipboard-history-a1B2", "notes.tmp"};
  for (const auto& name : leftovers) std::ofstream(folder / name) << "half";
  for (const auto& name : others) std::ofstream(folder / name) << "someone else's";
  // Receptions killed midway, in each receive folder, beside finished copies.
  const std::vector<std::string> staging = {"Clipboard Transfers/.incoming-123", "Files Received/.incoming-4",
                                            "Drag Transfers/.incoming-4294967295"};
  const std::vector<std::string> kept = {"Clipboard Transfers/copy-123", "Clipboard Transfers/.incoming-x1",
                                         "Files Received/.incoming-"};
  for (const auto& name : staging) {
    std::filesystem::create_directories(folder / name / "Docs");
    std::ofstream(folder / name / ".file-77.part") << "half";
    std::ofstream(folder / name / "Docs" / "a.txt") << "whole";
  }
  for (const auto& name : kept) std::filesystem::create_directories(folder / name);
  // A staging name that is a link goes as a link; what it names stays.
  std::filesystem::create_directories(root / "elsewhere");
  std::ofstream(root / "elsewhere" / "keep.txt") << "mine";
  std::filesystem::create_directory_symlink(root / "elsewhere", folder / "Files Received" / ".incoming-9");

  ASSERT_TRUE(newEngine(configFor("poste", log)));
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  for (const auto& name : staging) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "Files Received" / ".incoming-9"));
  EXPECT_TRUE(std::filesystem::exists(root / "elsewhere" / "keep.txt"));
}

// Beside the engine, another whose identity it can pair with.
class EngineState : public testing::OneEngine {
 protected:
  void SetUp() override {
    OneEngine::SetUp();
    other = newEngine(configFor("autre", otherLog));
    ASSERT_TRUE(other);
  }
  void TearDown() override {
    other.reset();
    OneEngine::TearDown();
  }

  EventLog otherLog;
  std::unique_ptr<Engine> other;
};

TEST_F(EngineState, OfflinePairListedWithoutAddress) {
  ASSERT_TRUE(engine->store().PutPair(storedPair(other->identity(), "Autre poste")));
  engine->emitSnapshot();
  const Event snapshot = log.events().back();
  const auto& peers = *at(snapshot, "peers").asArray();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(keysOf(peers[0]), (std::vector<std::string>{"id", "name", "online", "paired", "platform"}));
  EXPECT_EQ(*member(peers[0], "name").asString(), "Autre poste");
  EXPECT_EQ(member(peers[0], "online").asBool(), false);
}

TEST_F(EngineState, PairedDiscoveryIdentityComparesWholeFingerprint) {
  const identity::Identity& id = other->identity();
  ASSERT_TRUE(engine->store().PutPair(storedPair(id, "Autre poste")));
  std::string upper = hex::encode(id.Fingerprint);
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  std::string changed = id.Fingerprint;
  changed.back() = static_cast<char>(changed.back() ^ 1);
  struct Case {
    const char* name;
    std::string deviceID, fingerprint;
    bool want;
  };
  const Case cases[] = {
      {"lower-case hex", id.ID, hex::encode(id.Fingerprint), true},
      {"upper-case hex", id.ID, upper, true},
      {"31 bytes", id.ID, hex::encode(id.Fingerprint.substr(0, 31)), false},
      {"last byte differs", id.ID, hex::encode(changed), false},
      {"not hex", id.ID, std::string(64, 'z'), false},
      {"not paired", engine->identity().ID, hex::encode(engine->identity().Fingerprint), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine->pairedDiscoveryIdentity(c.deviceID, c.fingerprint), c.want);
  }
}

TEST_F(EngineState, SessionEventRecordsConnectionAtMostOncePerMinute) {
  const WallTime now = systemClock().wallNow();
  struct Case {
    const char* name;
    std::string state;
    std::chrono::seconds ago;
    bool records;
  };
  const Case cases[] = {
      {"30 s ago", "connected_local", 30s, false},
      {"61 s ago", "connected_local", 61s, true},
      {"61 s ago, remote active", "remote_active", 61s, true},
      {"61 s ago, connecting", "connecting", 61s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::Pair pair = storedPair(other->identity(), "Autre poste");
    pair.LastConnected = now - c.ago;
    ASSERT_TRUE(engine->store().PutPair(pair));
    engine->emitSession("target", pair.DeviceID, "", c.state);
    const Event session = log.events().back();
    EXPECT_EQ(keysOf(ev::object(session)), (std::vector<std::string>{"event", "name", "peer_id", "role", "state"}));
    EXPECT_EQ(textOf(session, "state"), c.state);
    bool recorded = false;
    for (int i = 0; i < 100 && !recorded; ++i) {
      recorded = *engine->store().Pair(pair.DeviceID)->LastConnected != *pair.LastConnected;
      if (!recorded && c.records) std::this_thread::sleep_for(10ms);
    }
    if (!c.records) std::this_thread::sleep_for(50ms);
    recorded = *engine->store().Pair(pair.DeviceID)->LastConnected != *pair.LastConnected;
    EXPECT_EQ(recorded, c.records);
  }
}

TEST(PeerHost, HostPartOrEmpty) {
  EXPECT_EQ(peerHost("192.168.1.20:39482"), "192.168.1.20");
  EXPECT_EQ(peerHost("[fe80::1]:39482"), "fe80::1");
  EXPECT_EQ(peerHost("192.168.1.20"), "");
}

TEST(PlainSharingHotkey, NoModifierHeld) {
  const uint16_t f14 = 105;
  EXPECT_TRUE(plainSharingHotkey(f14, "F14", {}));
  EXPECT_TRUE(plainSharingHotkey(f14, "F14", {{225, false}, {4, true}}));
  EXPECT_FALSE(plainSharingHotkey(f14, "F14", {{225, true}}));
  EXPECT_FALSE(plainSharingHotkey(58, "F14", {}));
  EXPECT_FALSE(plainSharingHotkey(f14, "not a key", {}));
}

}  // namespace
}  // namespace vrel::engine
