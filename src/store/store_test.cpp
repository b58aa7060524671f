#include "store/store.h"

#include <future>

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/json.h"
#include "base/testing_platform.h"
#include "store/store_test_support.h"

namespace vrel::store {
namespace {

using StoreOpen = StoreFolder;
using StorePairs = StoreFolder;
using StoreSaves = StoreFolder;

json::Value parsed(const std::string& text) {
  auto v = json::parse(text, json::kStrict);
  EXPECT_TRUE(v) << v.error().text();
  return v ? *v : json::Value();
}

const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* found = v.find(key);
  return found ? *found : missing;
}

TEST_F(StoreOpen, EmptyFolderWritesTheDefaultsAtOnce) {
  auto store = openOk();
  ASSERT_TRUE(store);
  EXPECT_EQ(readState(), R"({
  "schema": 7,
  "config": {
    "allow_remote_control": true,
    "preferred_edge": "right",
    "prevent_mac_sleep": false,
    "prevent_display_sleep": false,
    "start_at_login": false,
    "mouse_scale": 1,
    "scroll_scale": 1,
    "transfer_limit_mib": 0,
    "clipboard_cache_gib": 20,
    "clipboard_rename_prompt": false,
    "clipboard_confirm_mb": 0,
    "keyboard_profile": "fr-azerty",
    "device_keyboard": {
      "revision": 0,
      "layout": null,
      "bindings": null
    },
    "clipboard_text": true,
    "clipboard_history": false,
    "clipboard_history_days": 7,
    "clipboard_history_hotkey": "CTRL+SHIFT+V",
    "sharing_hotkey_enabled": true,
    "crossing_key": "HID:2B",
    "sharing_hotkey": "F14",
    "screen_offset": 0,
    "screen_local_scale": 1,
    "screen_remote_scale": 1
  },
  "pairs": {}
}
)");
  expectMode(statePath, 0600);
  EXPECT_FALSE(std::filesystem::exists(statePath + ".tmp"));
}

TEST_F(StoreOpen, CreatesMissingFoldersPrivate) {
  dir /= "a/b";
  statePath = (dir / "state.json").string();
  ASSERT_TRUE(openOk());
  expectMode(dir, 0700);
}

TEST_F(StoreOpen, RefusesAnEmptyFolderPath) {
  auto store = Store::OpenProtected("", protector, clock);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "state directory is required");
}

TEST_F(StoreOpen, AFolderOrFileInTheWayStopsTheOpen) {
  std::filesystem::create_directory(statePath);
  auto unreadable = open();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().text().starts_with("read state: ")) << unreadable.error().text();

  std::ofstream(dir / "file") << "x";
  auto blocked = Store::OpenProtected(dir / "file" / "data", protector, clock);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("create state directory: ")) << blocked.error().text();
}

TEST_F(StoreOpen, BadFilesFailToDecodeAndStayAsTheyAre) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"damaged", R"({"schema": 7, "config": {)"},
      {"array", "[]"},
      {"unknown top-level key", R"({"schema": 7, "colour": 1})"},
      {"unknown config key", R"({"config": {"colour": 1}})"},
      {"unknown plan key", R"({"config": {"last_sharing": {"mode": "local", "colour": 1}}})"},
      {"unknown pair key", R"({"pairs": {"x": {"device_id": "x", "colour": 1}}})"},
      {"unknown library key", R"({"keyboard_library": {"x": [{"name": "", "colour": 1}]}})"},
      {"unknown profile key", R"({"config": {"device_keyboard": {"colour": 1}}})"},
      {"retired key outside config", R"({"magic_keyboard_model": "x"})"},
      {"wrong type", R"({"config": {"mouse_scale": "1"}})"},
      {"negative revision", R"({"clipboard_revision": -1})"},
      {"config not an object", R"({"config": 3})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeState(c.text);
    auto store = open();
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().text().starts_with("decode state: ")) << store.error().text();
    EXPECT_EQ(readState(), c.text);
  }
}

TEST_F(StoreOpen, TheTemporaryFileOfAKilledSaveGoesEvenWhenTheOpenFails) {
  writeState(R"({"schema": 7, "config": {)");
  std::ofstream(statePath + ".tmp") << R"({"schema": 7, "con)";
  ASSERT_FALSE(open());
  EXPECT_FALSE(std::filesystem::exists(statePath + ".tmp"));
  EXPECT_EQ(readState(), R"({"schema": 7, "config": {)");
}

TEST_F(StoreOpen, RetiredSettingsAreDroppedAndTheFileRewritten) {
  writeState(R"({"schema": 7, "config": {"magic_keyboard_model": "a", "desktop_shortcut": true,
      "magic_keyboard_handoff": 1, "magic_keyboard_connection": null, "desktop_shortcut_enabled": false,
      "mouse_scale": 1.5}})");
  auto store = openOk();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->MouseScale(), 1.5);
  auto text = readState();
  EXPECT_EQ(text.find("magic_keyboard"), std::string::npos);
  EXPECT_EQ(text.find("desktop_shortcut"), std::string::npos);
}

TEST_F(StoreOpen, OlderSchemasAreMigrated) {
  struct Case {
    const char* name;
    std::string config;
    int64_t schema;  // 0: left out
    bool clipboardText;
    bool hotkeyEnabled;
    const char* hotkey;
    double localScale;
  };
  const std::string stored =
      R"("clipboard_text": false, "sharing_hotkey_enabled": false, "sharing_hotkey": "F13", "screen_local_scale": 2)";
  const Case cases[] = {
      {"no schema", stored, 0, false, false, "F13", 2},
      {"1", stored, 1, true, true, "F14", 1},
      {"2", stored, 2, false, true, "F14", 1},
      {"3", stored, 3, false, false, "F13", 1},
      {"4", stored, 4, false, false, "F13", 1},
      {"5", stored, 5, false, false, "F13", 2},
      {"6", stored, 6, false, false, "F13", 2},
      {"7", stored, 7, false, false, "F13", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string schema = c.schema ? "\"schema\": " + std::to_string(c.schema) + ", " : "";
    writeState("{" + schema + "\"config\": {" + c.config + "}}");
    auto store = openOk();
    ASSERT_TRUE(store);
    auto config = store->Configuration();
    EXPECT_EQ(config.ClipboardText, c.clipboardText);
    EXPECT_EQ(config.SharingHotkeyEnabled, c.hotkeyEnabled);
    EXPECT_EQ(config.SharingHotkey, c.hotkey);
    EXPECT_EQ(config.ScreenLocalScale, c.localScale);
    EXPECT_EQ(member(parsed(readState()), "schema").numberLiteral(), "7");
  }
}

TEST_F(StoreOpen, NewerOrBadSchemasAreRefused) {
  for (int64_t schema : {8, 0, -3}) {
    SCOPED_TRACE(schema);
    std::string text = R"({"schema": )" + std::to_string(schema) + "}";
    writeState(text);
    auto store = open();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "unsupported state schema " + std::to_string(schema));
    EXPECT_EQ(readState(), text);
  }
}

TEST_F(StoreOpen, NullMapsReadAsEmpty) {
  writeState(R"({"pairs": null, "keyboard_library": null, "config": {"keyboard_overrides": null,
      "device_keyboard": {"layout": null, "bindings": null}}})");
  auto store = openOk();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->Pairs().empty());
  EXPECT_EQ(member(parsed(readState()), "pairs"), json::Value::object({}));
}

TEST_F(StoreOpen, LoadedSettingsAreRepaired) {
  writeState(R"({"config": {"preferred_edge": "middle", "mouse_scale": 0, "clipboard_confirm_mb": -5,
      "keyboard_profile": "qwerty", "keyboard_overrides": {"windows>darwin:0x04": 300, "windows>linux:0x05": 6},
      "crossing_key": "HID:29"}})");
  auto store = openOk();
  ASSERT_TRUE(store);
  auto config = store->Configuration();
  EXPECT_EQ(config.PreferredEdge, "right");
  EXPECT_EQ(config.MouseScale, 1);
  EXPECT_EQ(config.ClipboardConfirmMB, 0);
  EXPECT_EQ(config.KeyboardProfile, "fr-azerty");
  EXPECT_EQ(config.KeyboardOverrides, (keymap::Overrides{{"windows>linux:0x05", 6}}));
  EXPECT_EQ(config.CrossingKey, "HID:29");
}

TEST_F(StoreOpen, BadSavedKeyboardListsStopTheOpen) {
  struct Case {
    const char* name;
    std::string config;
    std::string prefix;
  };
  const Case cases[] = {
      {"device keyboard", R"("device_keyboard": {"layout": {"3": {"label": "x"}}})", "invalid saved device keyboard: "},
      {"corrections", R"("keyboard_rules": [{"direction": "windows>nowhere"}])", "invalid saved keyboard corrections: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = R"({"config": {)" + c.config + "}}";
    writeState(text);
    auto store = open();
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().text().starts_with(c.prefix)) << store.error().text();
    EXPECT_EQ(readState(), text);
  }
}

std::string pairsFile(const std::string& key, const std::string& deviceID, const std::string& secret) {
  return R"({"pairs": {")" + key + R"(": {"device_id": ")" + deviceID +
         R"(", "name": "Bureau", "platform": "linux", "fingerprint_sha256": " )" + std::string(64, 'F') +
         R"( ", "secret": ")" + secret +
         R"(", "paired_at": "2026-01-02T03:04:05.5Z", "last_connected": "0001-01-01T00:00:00Z"}}})";
}

TEST_F(StorePairs, PlainSecretsAreAdoptedAndSealedOnDisk) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  writeState(pairsFile(id, "0123456789ABCDEF0123456789ABCDEF", std::string(43, 'A')));
  auto store = openOk();
  ASSERT_TRUE(store);
  auto pair = store->Pair(id);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->Secret, std::string(43, 'A'));
  EXPECT_FALSE(pair->LastConnected);
  auto first = member(member(member(parsed(readState()), "pairs"), id), "secret");
  ASSERT_NE(first.asString(), nullptr);
  EXPECT_TRUE(first.asString()->starts_with("sealed:v1:pair: " + std::string(64, 'F') + " |"));

  // Sealed anew at every save: the next save writes a different sealed text for the same secret.
  ASSERT_TRUE(store->NextClipboardRevision());
  auto file = parsed(readState());
  auto second = member(member(member(file, "pairs"), id), "secret");
  EXPECT_NE(*second.asString(), *first.asString());
  EXPECT_EQ(*member(member(member(file, "pairs"), id), "last_connected").asString(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(*member(member(member(file, "pairs"), id), "paired_at").asString(), "2026-01-02T03:04:05.5Z");

  // The sealed form opens again on the next start.
  store.reset();
  auto reopened = openOk();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Pair(id)->Secret, std::string(43, 'A'));
}

// Times that no WallTime holds stay as the file has them through every save; a time in
// lower-case letters reads and is written back in the system's own form.
TEST_F(StorePairs, StoredTimesAreKeptThroughSaves) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string text = pairsFile(id, id, std::string(43, 'A'));
  const auto replace = [&](const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
  };
  replace("2026-01-02T03:04:05.5Z", "0005-03-01t00:00:00z");
  replace(R"("last_connected": "0001-01-01T00:00:00Z")", R"("last_connected": "9999-12-31T23:59:59.999999999-23:59")");
  replace(R"({"pairs")", R"({"keyboard_library": {"pc": [{"name": "", "created": "2026-12-14t13:36:10.5z", )"
                         R"("profile": {}}, {"name": "", "created": "3000-01-01T00:00:00Z", "profile": {}}]}, "pairs")");
  writeState(text);
  auto store = openOk();
  ASSERT_TRUE(store);
  const auto expectKept = [&] {
    const json::Value file = parsed(readState());
    const json::Value& pair = member(member(file, "pairs"), id);
    EXPECT_EQ(*member(pair, "paired_at").asString(), "0005-03-01t00:00:00z");
    EXPECT_EQ(*member(pair, "last_connected").asString(), "9999-12-31T23:59:59.999999999-23:59");
    const json::Value& snapshots = member(member(file, "keyboard_library"), "pc");
    ASSERT_NE(snapshots.asArray(), nullptr);
    ASSERT_EQ(snapshots.asArray()->size(), 2u);
    EXPECT_EQ(*member((*snapshots.asArray())[0], "created").asString(), "2026-12-14T13:36:10.5Z");
    EXPECT_EQ(*member((*snapshots.asArray())[1], "created").asString(), "3000-01-01T00:00:00Z");
  };
  expectKept();
  ASSERT_TRUE(store->NextClipboardRevision());
  expectKept();

  // A last connection beyond the years held is later than any now: it stays as it is.
  ASSERT_TRUE(store->MarkConnected(id, clock.wallNow()));
  expectKept();

  // A pair stored anew is written with the time it is given.
  Pair again = *store->Pair(id);
  again.LastConnected = clock.wallNow();
  ASSERT_TRUE(store->PutPair(again));
  EXPECT_EQ(*member(member(member(parsed(readState()), "pairs"), id), "last_connected").asString(),
            formatTime(clock.wallNow()));
}

// The nearest instant held for a time before 1678 lies centuries back: a connection now is
// recorded over it.
TEST_F(StorePairs, AConnectionIsRecordedOverATimeBeforeTheYearsHeld) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string text = pairsFile(id, id, std::string(43, 'A'));
  const std::string never = R"("last_connected": "0001-01-01T00:00:00Z")";
  text.replace(text.find(never), never.size(), R"("last_connected": "0005-03-01T00:00:00Z")");
  writeState(text);
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->MarkConnected(id, clock.wallNow()));
  EXPECT_EQ(store->Pair(id)->LastConnected, clock.wallNow());
  EXPECT_EQ(*member(member(member(parsed(readState()), "pairs"), id), "last_connected").asString(),
            formatTime(clock.wallNow()));
}

TEST_F(StorePairs, StoredPairsAreCheckedAgainstTheirKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string id = "0123456789abcdef0123456789abcdef";
  const Case cases[] = {
      {"other id", pairsFile(id, "ffffffffffffffffffffffffffffffff", std::string(43, 'A')),
       "invalid pair \"" + id + "\": device id mismatch"},
      {"short secret", pairsFile(id, id, "AAAA"), "invalid pair \"" + id + "\": pair secret is invalid"},
      {"padded secret", pairsFile(id, id, std::string(43, 'A') + "="),
       "invalid pair \"" + id + "\": pair secret is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeState(c.text);
    auto store = open();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), c.error);
    EXPECT_EQ(readState(), c.text);
  }
}

TEST_F(StorePairs, ASealedSecretTheVaultCannotOpenStopsTheOpen) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string text = pairsFile(id, id, "sealed:v1:pair:x|1|secret");
  writeState(text);
  auto store = open();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "invalid protected pairing value");
  EXPECT_EQ(readState(), text);
}

TEST_F(StorePairs, PutPairTrimsAndLowerCasesTheIdButPairOnlyLowerCases) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->PutPair(validPair("  0123456789ABCDEF0123456789ABCDEF \t")));
  auto pair = store->Pair("0123456789ABCDEF0123456789ABCDEF");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->DeviceID, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(pair->PairedAt, clock.wallNow());
  EXPECT_FALSE(store->Pair(" 0123456789abcdef0123456789abcdef"));
  auto file = parsed(readState());
  EXPECT_NE(member(file, "pairs").find("0123456789abcdef0123456789abcdef"), nullptr);
}

TEST_F(StorePairs, PutPairRefusesAnInvalidPair) {
  struct Case {
    const char* name;
    Pair pair;
    std::string_view error;
  };
  auto with = [](auto change) {
    Pair p = validPair();
    change(p);
    return p;
  };
  const Case cases[] = {
      {"blank id", with([](Pair& p) { p.DeviceID = "  "; }), kErrDeviceIdMismatch},
      {"no name", with([](Pair& p) { p.Name = ""; }), kErrInvalidDeviceName},
      {"long name", with([](Pair& p) { p.Name = std::string(65, 'n'); }), kErrInvalidDeviceName},
      {"platform", with([](Pair& p) { p.Platform = "macos"; }), kErrUnsupportedPlatform},
      {"fingerprint", with([](Pair& p) { p.Fingerprint = std::string(62, 'a'); }), kErrInvalidFingerprint},
      {"fingerprint not hex", with([](Pair& p) { p.Fingerprint = std::string(64, 'g'); }), kErrInvalidFingerprint},
      {"secret", with([](Pair& p) { p.Secret = "not base64!"; }), kErrInvalidSecret},
  };
  auto store = openOk();
  ASSERT_TRUE(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto put = store->PutPair(c.pair);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().text(), c.error);
  }
  EXPECT_TRUE(store->Pairs().empty());
  // 64 characters, not bytes.
  EXPECT_TRUE(store->PutPair(with([](Pair& p) {
    p.Name.clear();
    for (int i = 0; i < 64; ++i) p.Name += "é";
  })));
}

TEST_F(StorePairs, RemovePairOfAnUnknownIdSucceedsAndSaves) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->PutPair(validPair()));
  std::filesystem::remove(statePath);
  EXPECT_TRUE(store->RemovePair("ffffffffffffffffffffffffffffffff"));
  EXPECT_TRUE(std::filesystem::exists(statePath));
  EXPECT_TRUE(store->RemovePair(" 0123456789ABCDEF0123456789ABCDEF "));
  EXPECT_TRUE(store->Pairs().empty());
}

TEST_F(StorePairs, MarkConnectedRecordsAtMostOncePerMinute) {
  auto store = openOk();
  ASSERT_TRUE(store);
  const std::string id = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(store->PutPair(validPair(id)));
  const WallTime first = clock.wallNow();
  struct Step {
    const char* name;
    Duration after;  // from the first connection
    Duration expected;
  };
  const Step steps[] = {
      {"first connection", 0s, 0s},
      {"59 s later", 59s, 0s},
      {"earlier", -5s, 0s},
      {"60 s later", 60s, 60s},
      {"30 s after that", 90s, 60s},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(store->MarkConnected(" " + id + " ", first + s.after));
    EXPECT_EQ(store->Pair(id)->LastConnected, first + s.expected);
  }
  auto unknown = store->MarkConnected("ffffffffffffffffffffffffffffffff", first);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "paired device not found");
}

TEST_F(StorePairs, ClearPairsForNewHostKeepsTheOtherSettings) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->PutPair(validPair()));
  auto config = store->Configuration();
  config.AutoShare = true;
  config.LastSharing = SharingPlan{"remote", "0123456789abcdef0123456789abcdef", "left"};
  ASSERT_TRUE(store->SetConfiguration(config));
  ASSERT_TRUE(store->ClearPairsForNewHost());
  EXPECT_TRUE(store->Pairs().empty());
  EXPECT_FALSE(store->Configuration().LastSharing);
  EXPECT_TRUE(store->Configuration().AutoShare);
  auto file = parsed(readState());
  EXPECT_EQ(member(file, "pairs"), json::Value::object({}));
  EXPECT_EQ(member(file, "config").find("last_sharing"), nullptr);
}

TEST_F(StoreSaves, ClipboardRevisionWrapsToOneAndSurvivesAFailedSave) {
  writeState(R"({"clipboard_revision": 18446744073709551614})");
  auto store = openOk();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->NextClipboardRevision().value(), 18446744073709551615u);
  EXPECT_EQ(store->NextClipboardRevision().value(), 1u);
  EXPECT_EQ(member(parsed(readState()), "clipboard_revision").numberLiteral(), std::to_string(kClipboardRevisionBlock));
  // The revisions the saved state covers need no save; the first one past them does.
  breakSaves();
  for (uint64_t revision = 2; revision <= kClipboardRevisionBlock; ++revision) {
    ASSERT_EQ(store->NextClipboardRevision().value(), revision);
  }
  auto failed = store->NextClipboardRevision();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("write temporary state: ")) << failed.error().text();
  repairSaves();
  EXPECT_EQ(store->NextClipboardRevision().value(), kClipboardRevisionBlock + 2);
  EXPECT_EQ(member(parsed(readState()), "clipboard_revision").numberLiteral(),
            std::to_string(2 * kClipboardRevisionBlock + 1));
}

TEST_F(StoreSaves, ClipboardRevisionsNeverRepeatAfterARestart) {
  auto store = openOk();
  ASSERT_TRUE(store);
  for (uint64_t revision = 1; revision <= 3; ++revision) EXPECT_EQ(store->NextClipboardRevision().value(), revision);
  store.reset();
  auto reopened = openOk();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->NextClipboardRevision().value(), kClipboardRevisionBlock + 1);
}

TEST_F(StoreSaves, ReadersDoNotWaitWhileTheFileIsWritten) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->PutPair(validPair()));
  std::promise<void> sealing, release;
  std::shared_future<void> released = release.get_future().share();
  protector.onSeal = [&, once = true]() mutable {
    if (!std::exchange(once, false)) return;
    sealing.set_value();
    released.wait();
  };
  auto revision = std::async(std::launch::async, [&] { return store->NextClipboardRevision(); });
  sealing.get_future().wait();

  auto read = std::async(std::launch::async, [&] {
    return std::pair{store->MouseScale(), store->Pair(validPair().DeviceID).has_value()};
  });
  const bool readDuringSave = read.wait_for(10s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(readDuringSave);
  EXPECT_EQ(read.get(), std::pair(1.0, true));
  EXPECT_EQ(revision.get().value(), 1u);
}

TEST_F(StoreSaves, FailedSavesPutBackWhatTheyMustAndLeaveTheFile) {
  auto store = openOk();
  ASSERT_TRUE(store);
  Pair kept = validPair("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(store->PutPair(kept));
  auto config = store->Configuration();
  config.AutoShare = true;
  config.LastSharing = SharingPlan{"local", "", ""};
  ASSERT_TRUE(store->SetConfiguration(config));
  const std::string before = readState();
  breakSaves();

  auto changed = config;
  changed.MouseScale = 2;
  EXPECT_FALSE(store->SetConfiguration(changed));
  EXPECT_EQ(store->MouseScale(), 1);

  // A pair whose save failed must not be used, and one it replaced stays.
  Pair replacement = kept;
  replacement.Name = "Autre";
  EXPECT_FALSE(store->PutPair(replacement));
  EXPECT_EQ(store->Pair(kept.DeviceID)->Name, "Bureau");
  EXPECT_FALSE(store->PutPair(validPair("ffffffffffffffffffffffffffffffff")));
  EXPECT_FALSE(store->Pair("ffffffffffffffffffffffffffffffff"));

  EXPECT_FALSE(store->ClearPairsForNewHost());
  EXPECT_EQ(store->Pairs().size(), 1u);
  EXPECT_TRUE(store->Configuration().LastSharing);

  // Kept in memory by these: the next good save writes them.
  EXPECT_FALSE(store->MarkConnected(kept.DeviceID, clock.wallNow()));
  EXPECT_TRUE(store->Pair(kept.DeviceID)->LastConnected);
  EXPECT_FALSE(store->RemovePair(kept.DeviceID));
  EXPECT_TRUE(store->Pairs().empty());

  EXPECT_EQ(readState(), before);
}

TEST_F(StoreSaves, SealAndCommitFailuresLeaveNoTemporaryFile) {
  auto store = openOk();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->PutPair(validPair()));

  protector.failSeal = true;
  auto sealed = store->NextClipboardRevision();
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().text(), "seal refused");
  protector.failSeal = false;

  std::filesystem::remove(statePath);
  std::filesystem::create_directories(statePath + "/inside");
  auto committed = store->NextClipboardRevision();
  ASSERT_FALSE(committed);
  EXPECT_TRUE(committed.error().text().starts_with("commit state: ")) << committed.error().text();
  EXPECT_FALSE(std::filesystem::exists(statePath + ".tmp"));
}

}  // namespace
}  // namespace vrel::store
