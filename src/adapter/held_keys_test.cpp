#include "adapter/held_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "adapter/injection.h"
#include "adapter/injection_test_support.h"
#include "adapter/windows_mouse.h"
#include "base/testing_temp_folder.h"
#include "win/desktop.h"

namespace vrel::adapter {
namespace {

constexpr uint32_t kScan = win::KEYEVENTF_SCANCODE;
constexpr uint32_t kUp = win::KEYEVENTF_KEYUP;
constexpr uint32_t kExtended = win::KEYEVENTF_EXTENDEDKEY;

// Left Shift, K and Right Control by scan code, Alt by virtual key, and one Unicode unit.
const HeldKey kShift{0, 0x2A, kScan};
const HeldKey kK{0, 0x25, kScan};
const HeldKey kRightControl{0, 0x1D, kScan | kExtended};
const HeldKey kAlt{win::VK_MENU, 0, 0};
const HeldKey kUnicodeE{0, 0xE9, win::KEYEVENTF_UNICODE};

using Record = std::array<std::byte, kHeldKeysRecordBytes>;

}  // namespace

void PrintTo(const HeldKey& k, std::ostream* os) {
  *os << "{vk " << k.virtualKey << ", scan 0x" << std::hex << k.scan << ", flags " << k.flags << std::dec << "}";
}

namespace {

Sent releaseOf(const HeldKey& k) { return keySent(k.virtualKey, k.scan, k.flags | kUp); }

TEST(HeldKeysRecord, KeysComeBackAndForeignRecordsListNone) {
  Record record{};
  const std::vector<HeldKey> keys = {kShift, kK, kRightControl, kAlt, kUnicodeE};
  writeHeldKeys(record, keys);
  EXPECT_EQ(readHeldKeys(record), keys);
  writeHeldKeys(record, {});
  EXPECT_TRUE(readHeldKeys(record).empty());

  writeHeldKeys(record, keys);
  struct Case {
    std::string name;
    std::function<void(Record&)> spoil;
  };
  const std::vector<Case> cases = {
      {"zeroed", [](Record& r) { r.fill(std::byte{0}); }},
      {"another magic", [](Record& r) { r[0] = std::byte{'X'}; }},
      {"count beyond the room", [](Record& r) { std::memset(r.data() + 8, 0xFF, 4); }},
      {"a key with flags of no key", [](Record& r) { r[16 + 4] = std::byte{kUp}; }},
      {"an empty key", [](Record& r) { std::memset(r.data() + 16, 0, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record spoiled = record;
    c.spoil(spoiled);
    EXPECT_TRUE(readHeldKeys(spoiled).empty());
  }
  EXPECT_TRUE(readHeldKeys(std::span(record).first(kHeldKeysRecordBytes - 1)).empty());
}

TEST(HeldKeysRecord, ModifiersByScanCodeOrVirtualKey) {
  for (const HeldKey& k : {kShift, kRightControl, kAlt, HeldKey{0, 0x5B, kScan | kExtended},
                           HeldKey{win::VK_RSHIFT, 0, 0}, HeldKey{win::VK_LWIN, 0, kExtended}}) {
    EXPECT_TRUE(isModifier(k)) << k.virtualKey << "/" << k.scan;
  }
  for (const HeldKey& k : {kK, kUnicodeE, HeldKey{0, 0x2A, win::KEYEVENTF_UNICODE}, HeldKey{'K', 0, 0},
                           HeldKey{0, 0x5B, kScan}}) {
    EXPECT_FALSE(isModifier(k)) << k.virtualKey << "/" << k.scan;
  }
}

TEST(HeldKeysRelease, OthersFirstThenTheButtonsThenTheModifiers) {
  auto desktop = win::Desktop::create();
  releaseHeldKeys(*desktop, std::vector<HeldKey>{kShift, kK, kAlt, kUnicodeE}, [&] {
    (void)sendWindowsMouse(*desktop, 0, 0, 0, win::MOUSEEVENTF_LEFTUP);
  });
  EXPECT_EQ(takeSent(*desktop), (std::vector<Sent>{releaseOf(kK), releaseOf(kUnicodeE),
                                                  mouseSent(0, 0, 0, win::MOUSEEVENTF_LEFTUP), releaseOf(kShift),
                                                  releaseOf(kAlt)}));

  // A release that fails is tried once more; the rest still go.
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED, 1);
  releaseHeldKeys(*desktop, std::vector<HeldKey>{kK, kShift});
  EXPECT_EQ(takeSent(*desktop), (std::vector<Sent>{releaseOf(kK), releaseOf(kShift)}));
}

class HeldKeysSet : public testing::Test {
 protected:
  std::shared_ptr<win::Desktop> desktop = win::Desktop::create();
  HeldKeys held;
  Record shared{};

  void send(const HeldKey& k, bool down) {
    ASSERT_TRUE(held.send(*desktop, k.virtualKey, k.scan, k.flags | (down ? 0 : kUp)));
  }
};

TEST_F(HeldKeysSet, PressesAreListedUntilTheirReleaseWentOut) {
  held.mirrorTo(shared);
  send(kShift, true);
  send(kK, true);
  send(kK, true);  // an auto-repeat lists it once
  EXPECT_EQ(held.keys(), (std::vector<HeldKey>{kShift, kK}));
  EXPECT_EQ(readHeldKeys(shared), held.keys());

  // A press that did not go out is not listed; a release that did not keeps its key.
  desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED, 2);
  EXPECT_FALSE(held.send(*desktop, kAlt.virtualKey, kAlt.scan, kAlt.flags));
  EXPECT_FALSE(held.send(*desktop, kK.virtualKey, kK.scan, kK.flags | kUp));
  EXPECT_EQ(readHeldKeys(shared), (std::vector<HeldKey>{kShift, kK}));

  send(kK, false);
  send(kShift, false);
  EXPECT_TRUE(held.keys().empty());
  EXPECT_TRUE(readHeldKeys(shared).empty());

  // The press is listed before it goes out: the system sees it listed.
  std::vector<std::vector<HeldKey>> seen;
  desktop->driver().onInjected([&](const win::InjectedRecord&) { seen.push_back(readHeldKeys(shared)); });
  send(kAlt, true);
  EXPECT_EQ(seen, (std::vector<std::vector<HeldKey>>{{kAlt}}));
}

TEST_F(HeldKeysSet, TheDataFolderCopyIsReleasedOnceByTheNextNode) {
  TempFolder data;
  const std::string path = heldKeysFile(data.path());
  {
    Record left{};
    writeHeldKeys(left, std::vector<HeldKey>{kShift, kK});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(left.data()), left.size());
  }
  ASSERT_TRUE(takeOverHeldKeys(held, *desktop, heldKeysFile(data.path())));
  EXPECT_EQ(takeSent(*desktop), (std::vector<Sent>{releaseOf(kK), releaseOf(kShift)}));

  auto listed = [&] {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return readHeldKeys(std::as_bytes(std::span(bytes)));
  };
  EXPECT_TRUE(listed().empty());
  send(kAlt, true);
  (void)takeSent(*desktop);
  EXPECT_EQ(listed(), (std::vector<HeldKey>{kAlt}));

  // A later node of the folder releases what this one left, and only that.
  HeldKeys next;
  ASSERT_TRUE(takeOverHeldKeys(next, *desktop, heldKeysFile(data.path())));
  EXPECT_EQ(takeSent(*desktop), (std::vector<Sent>{releaseOf(kAlt)}));
  ASSERT_TRUE(takeOverHeldKeys(next, *desktop, heldKeysFile(data.path())));
  EXPECT_TRUE(takeSent(*desktop).empty());
}

TEST(HeldKeysFile, TheWatchdogForgetsTheCopyOnlyWhenItListsWhatItReleased) {
  TempFolder data;
  const std::string path = data.path() + "/" + std::string(kHeldKeysFileName);
  const auto write = [&](std::vector<HeldKey> keys) {
    Record record{};
    writeHeldKeys(record, keys);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), record.size());
  };
  const auto listed = [&] {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return readHeldKeys(std::as_bytes(std::span(bytes)));
  };
  write({kShift});
  forgetReleasedKeys(path, std::vector<HeldKey>{kShift, kK});  // a newer node's copy
  EXPECT_EQ(listed(), (std::vector<HeldKey>{kShift}));
  forgetReleasedKeys(path, std::vector<HeldKey>{kShift});
  EXPECT_TRUE(listed().empty());
  forgetReleasedKeys(data.path() + "/missing", std::vector<HeldKey>{kShift});
  EXPECT_FALSE(std::ifstream(data.path() + "/missing").is_open());
}

TEST(HeldKeysTarget, TheTargetsKeysAndChordsAreListedWhileDown) {
  auto desktop = win::Desktop::create();
  auto mouse = WindowsMouse::create(*desktop, nullptr, systemClock());
  ASSERT_TRUE(mouse) << mouse.error().text();
  std::shared_ptr<HeldKeys> shared = heldKeysOf(platformOf(*desktop).computer);
  HeldKeys& held = *shared;
  ASSERT_TRUE((*mouse)->Enter(0.5));
  ASSERT_TRUE((*mouse)->Key(0xE1, true, false));  // Left Shift
  ASSERT_TRUE((*mouse)->Key(0x0E, true, false));  // K
  EXPECT_EQ(held.keys(), (std::vector<HeldKey>{kShift, kK}));
  ASSERT_TRUE((*mouse)->Key(0x0E, false, false));
  EXPECT_EQ(held.keys(), (std::vector<HeldKey>{kShift}));

  // Control of an editing chord is listed while it is down; each key until its release went out.
  std::vector<std::vector<HeldKey>> seen;
  desktop->driver().onInjected([&](const win::InjectedRecord&) { seen.push_back(held.keys()); });
  ASSERT_TRUE((*mouse)->Action("copy"));
  desktop->driver().onInjected(nullptr);
  const HeldKey control{win::VK_CONTROL, 0, 0};
  const HeldKey c{'C', 0, 0};
  EXPECT_EQ(seen, (std::vector<std::vector<HeldKey>>{
                      {kShift, control}, {kShift, control, c}, {kShift, control, c}, {kShift, control}}));

  ASSERT_TRUE((*mouse)->ReleaseAll());
  EXPECT_TRUE(held.keys().empty());
  mouse->reset();
}

}  // namespace
}  // namespace vrel::adapter
