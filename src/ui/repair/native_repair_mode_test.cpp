#include "ui/repair/native_repair_mode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "nativekeys/scancode_map.h"
#include "ui/repair/native_repair_registry.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using nativekeys::Snapshot;

// The mutexes of these tests live apart from those of a running program.
std::string testNameSpace() { return "vrel-" + std::to_string(::getuid()) + "-repair-test-" + std::to_string(::getpid()); }

class RemoveTestNameSpace : public ::testing::Environment {
 public:
  void TearDown() override { ::shm_unlink(("/" + testNameSpace() + ".lock").c_str()); }
};
const auto* const kRemoveTestNameSpace = ::testing::AddGlobalTestEnvironment(new RemoveTestNameSpace);

const std::string kCorrectedAlone{"\0\0\0\0\0\0\0\0\3\0\0\0\x56\0\x29\0\x29\0\x56\0\0\0\0\0", 24};

class NativeRepairModeTest : public ::testing::Test {
 protected:
  NativeRepairModeTest() {
    (void)registry_.regCloseKey(
        registry_.regCreateKeyEx(win::HKEY_LOCAL_MACHINE, kScancodeMapPath, 0, win::KEY_WRITE).value());
  }

  std::optional<std::string> map() {
    const Snapshot s = systemNativeRepair(registry_).readMap().value();
    if (!s.Present) return std::nullopt;
    return s.Data;
  }

  // Runs the mode as the program does; the box it shows is answered at once.
  bool run(std::vector<std::string> args) {
    desktop_->driver().scriptAnswers({win::IDOK});
    return handleNativeRepairMode(*desktop_, system_, args);
  }
  std::vector<win::ShownBox> boxes() { return desktop_->driver().shownBoxes(); }

  // Another elevated instance that holds the mutex on its own thread until `release` is set.
  void holdMutex(std::future<void> release) {
    std::promise<void> held;
    std::future<void> taken = held.get_future();
    holder_ = std::jthread([this, &held, release = std::move(release)]() mutable {
      const win::HANDLE mutex = mutexes_.createMutex(false, kRepairMutexName).value();
      EXPECT_EQ(mutexes_.waitForSingleObject(mutex, 5000).value(), win::WAIT_OBJECT_0);
      held.set_value();
      release.wait();
      EXPECT_TRUE(mutexes_.releaseMutex(mutex));
      EXPECT_TRUE(mutexes_.closeHandle(mutex));
    });
    taken.wait();
  }

  std::shared_ptr<win::Desktop> desktop_ = win::Desktop::create();
  win::SimulatedRegistry registry_{{.file = {}, .elevated = true}};
  win::SharedNamedEvents mutexes_{testNameSpace()};
  NativeRepairSystem system_{.mutexes = mutexes_, .registry = registry_};
  std::jthread holder_;
};

TEST_F(NativeRepairModeTest, OnlyTheRepairArgumentFirstSelectsTheMode) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--background"}, {"--background", "--repair-apple-iso", "enable", Snapshot{}.Fingerprint()}}) {
    EXPECT_FALSE(handleNativeRepairMode(*desktop_, system_, args));
  }
  EXPECT_TRUE(boxes().empty());
}

TEST_F(NativeRepairModeTest, ArgumentsAndFingerprintAreCheckedBeforeAnythingIsWritten) {
  const std::string absent = Snapshot{}.Fingerprint();
  std::string upper = absent;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"--repair-apple-iso"}, kMsgBadRepairArguments},
      {{"--repair-apple-iso", "enable"}, kMsgBadRepairArguments},
      {{"--repair-apple-iso", "repair", absent}, kMsgBadRepairArguments},
      {{"--repair-apple-iso", "enable", absent, "--background"}, kMsgBadRepairArguments},
      {{"--repair-apple-iso", "restore", absent.substr(2)}, kMsgBadFingerprint},
      {{"--repair-apple-iso", "enable", absent.substr(1) + "g"}, kMsgBadFingerprint},
      {{"--repair-apple-iso", "enable", absent.substr(0, 62) + "\n0"}, kMsgBadFingerprint},
      // Upper case reads as hexadecimal but names no map of ours.
      {{"--repair-apple-iso", "enable", upper}, std::string(kMsgRepairNotApplied) + kErrMapChangedSinceTest},
      {{"--repair-apple-iso", "restore", absent}, std::string(kMsgRepairNotApplied) + kErrNothingToRestore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(run(c.args));
    const win::ShownBox box = boxes().back();
    EXPECT_EQ(utf16::toUtf8(box.text), c.text);
    EXPECT_EQ(box.caption, u"Vrel Dariro");
    EXPECT_EQ(box.owner, win::kNoWindow);
    EXPECT_EQ(box.type, win::MB_ICONWARNING | win::MB_OK);
    EXPECT_EQ(map(), std::nullopt);
  }
  EXPECT_EQ(boxes().size(), cases.size());
}

TEST_F(NativeRepairModeTest, ASuccessWritesTheMapAndSaysSoOnTwoLines) {
  EXPECT_TRUE(run({"--repair-apple-iso", "enable", Snapshot{}.Fingerprint()}));
  EXPECT_EQ(map(), kCorrectedAlone);
  ASSERT_EQ(boxes().size(), 1u);
  const win::ShownBox box = boxes()[0];
  EXPECT_EQ(utf16::toUtf8(box.text),
            "Réglage enregistré. Redémarre Windows pour l’activer.\r\n"
            "Les autres remappages et les attributions des ordinateurs distants ont été conservés.");
  EXPECT_EQ(box.caption, u"Clavier local Windows");
  EXPECT_EQ(box.owner, win::kNoWindow);
  EXPECT_EQ(box.type, win::MB_ICONINFORMATION | win::MB_OK);

  EXPECT_TRUE(run({"--repair-apple-iso", "restore", Snapshot{.Present = true, .Data = kCorrectedAlone}.Fingerprint()}));
  EXPECT_EQ(map(), std::nullopt);
  EXPECT_EQ(boxes().back().caption, u"Clavier local Windows");
}

TEST_F(NativeRepairModeTest, AnotherInstanceHoldingTheMutexPastTheWaitRefuses) {
  std::promise<void> release;
  holdMutex(release.get_future());
  system_.mutexWaitMs = 100;  // the run waits 5 s; what counts is that the wait ends
  EXPECT_TRUE(run({"--repair-apple-iso", "enable", Snapshot{}.Fingerprint()}));
  EXPECT_EQ(utf16::toUtf8(boxes().back().text), std::string(kMsgRepairNotApplied) + kErrRepairRunning);
  EXPECT_EQ(map(), std::nullopt);
  release.set_value();
  holder_.join();
  // Released, the mutex is free again for the next run.
  ASSERT_TRUE(applyNativeRepair(system_, kActionEnable, Snapshot{}.Fingerprint()));
  EXPECT_EQ(map(), kCorrectedAlone);
}

TEST_F(NativeRepairModeTest, TheSecondOfTwoInstancesRunsAgainstTheNewMap) {
  std::promise<void> release;
  holdMutex(release.get_future());
  auto second = std::async(std::launch::async,
                           [&] { return applyNativeRepair(system_, kActionEnable, Snapshot{}.Fingerprint()); });
  // The first instance writes while it holds the mutex, then lets the second in.
  ASSERT_TRUE(systemNativeRepair(registry_).apply(kActionEnable, Snapshot{}.Fingerprint()));
  release.set_value();
  auto r = second.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), kErrMapChangedSinceTest);
  EXPECT_EQ(map(), kCorrectedAlone);
}

TEST_F(NativeRepairModeTest, AnAbandonedMutexCountsAsTaken) {
  std::thread([&] {
    const win::HANDLE mutex = mutexes_.createMutex(false, kRepairMutexName).value();
    EXPECT_EQ(mutexes_.waitForSingleObject(mutex, 5000).value(), win::WAIT_OBJECT_0);
  }).join();
  ASSERT_TRUE(applyNativeRepair(system_, kActionEnable, Snapshot{}.Fingerprint()));
  EXPECT_EQ(map(), kCorrectedAlone);
}

TEST_F(NativeRepairModeTest, MutexFailuresAreReturned) {
  for (const char* call : {"CreateMutexW", "WaitForSingleObject"}) {
    SCOPED_TRACE(call);
    mutexes_.failCall(call, win::ERROR_ACCESS_DENIED);
    auto r = applyNativeRepair(system_, kActionEnable, Snapshot{}.Fingerprint());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(win::errorCode(r.error()), win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(map(), std::nullopt);
  }
}

}  // namespace
}  // namespace vrel::ui
