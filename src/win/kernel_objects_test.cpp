#include "win/kernel_objects.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/process.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

// The helper processes of these tests are this test binary run with these variables.
constexpr const char* kHelperRole = "VREL_WIN_TEST_EVENT_ROLE";
constexpr const char* kHelperNameSpace = "VREL_WIN_TEST_EVENT_NAMESPACE";
constexpr const char* kHelperEvent = "VREL_WIN_TEST_EVENT_NAME";

std::string testNameSpace() { return "vrel-" + std::to_string(::getuid()) + "-test-" + std::to_string(::getpid()); }

// The namespace's registry lock outlives its events; the test's namespace goes with the test.
class RemoveTestNameSpace : public ::testing::Environment {
 public:
  void TearDown() override { ::shm_unlink(("/" + testNameSpace() + ".lock").c_str()); }
};
const auto* const kRemoveTestNameSpace = ::testing::AddGlobalTestEnvironment(new RemoveTestNameSpace);

TEST(NamedEvents, NameFromTheWindowsName) {
  EXPECT_EQ(sharedObjectName("vrel-1000", u"Local\\VrelDariro.KeyboardRemote.4242"),
            "/vrel-1000.Local_005cVrelDariro.KeyboardRemote.4242");
  EXPECT_EQ(sharedObjectName("ns", u"a/b é_"), "/ns.a_002fb_0020_00e9_005f");
  EXPECT_EQ(sharedObjectName("ns", std::u16string(300, u'x')), "");
}

TEST(NamedEvents, ManualAndAutoReset) {
  SharedNamedEvents events(testNameSpace());
  HANDLE manual = events.createEvent(true, false, u"Local\\manual").value();
  HANDLE automatic = events.createEvent(false, true, u"Local\\auto").value();
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_TIMEOUT);
  ASSERT_TRUE(events.setEvent(manual));
  ASSERT_TRUE(events.setEvent(manual));
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_OBJECT_0);
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_OBJECT_0);  // stays set
  ASSERT_TRUE(events.resetEvent(manual));
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_TIMEOUT);

  EXPECT_EQ(events.waitForSingleObject(automatic, 0).value(), WAIT_OBJECT_0);  // created set
  EXPECT_EQ(events.waitForSingleObject(automatic, 0).value(), WAIT_TIMEOUT);   // the wait reset it

  // A second create opens the same object and keeps its state and mode.
  HANDLE again = events.createEvent(false, false, u"Local\\manual").value();
  ASSERT_TRUE(events.setEvent(again));
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_OBJECT_0);
  EXPECT_EQ(events.waitForSingleObject(manual, 0).value(), WAIT_OBJECT_0);
  for (HANDLE h : {manual, automatic, again}) ASSERT_TRUE(events.closeHandle(h));
  EXPECT_EQ(errorCode(events.closeHandle(manual).error()), ERROR_INVALID_HANDLE);
}

TEST(NamedEvents, AccessRightsAndLifetime) {
  SharedNamedEvents events(testNameSpace());
  EXPECT_EQ(errorCode(events.openEvent(SYNCHRONIZE, false, u"Local\\missing").error()), ERROR_FILE_NOT_FOUND);
  HANDLE owner = events.createEvent(true, false, u"Local\\rights").value();
  HANDLE waitOnly = events.openEvent(SYNCHRONIZE, false, u"Local\\rights").value();
  HANDLE setOnly = events.openEvent(EVENT_MODIFY_STATE, false, u"Local\\rights").value();
  EXPECT_EQ(errorCode(events.setEvent(waitOnly).error()), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(events.waitForSingleObject(setOnly, 0).error()), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(events.setEvent(setOnly));
  EXPECT_EQ(events.waitForSingleObject(waitOnly, 0).value(), WAIT_OBJECT_0);
  ASSERT_TRUE(events.closeHandle(owner));
  ASSERT_TRUE(events.closeHandle(setOnly));
  // One handle left keeps the object.
  EXPECT_TRUE(events.openEvent(SYNCHRONIZE, false, u"Local\\rights"));
  ASSERT_TRUE(events.closeHandle(waitOnly));
}

TEST(NamedEvents, LastHandleClosedEndsTheObject) {
  SharedNamedEvents events(testNameSpace());
  HANDLE h = events.createEvent(true, true, u"Local\\gone").value();
  ASSERT_TRUE(events.closeHandle(h));
  EXPECT_EQ(errorCode(events.openEvent(SYNCHRONIZE, false, u"Local\\gone").error()), ERROR_FILE_NOT_FOUND);
  HANDLE fresh = events.createEvent(true, false, u"Local\\gone").value();
  EXPECT_EQ(events.waitForSingleObject(fresh, 0).value(), WAIT_TIMEOUT);
  ASSERT_TRUE(events.closeHandle(fresh));
}

TEST(NamedEvents, WaitWakesWhenAnotherThreadSets) {
  SharedNamedEvents events(testNameSpace());
  HANDLE h = events.createEvent(false, false, u"Local\\wake").value();
  auto started = std::chrono::steady_clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(events.setEvent(h));
  });
  EXPECT_EQ(events.waitForSingleObject(h, 5000).value(), WAIT_OBJECT_0);
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(events.waitForSingleObject(h, 20).value(), WAIT_TIMEOUT);
  ASSERT_TRUE(events.closeHandle(h));
}

TEST(NamedEvents, FailureInjection) {
  SharedNamedEvents events(testNameSpace());
  events.failCall("CreateEventW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(events.createEvent(true, false, u"Local\\f").error()), ERROR_ACCESS_DENIED);
  HANDLE h = events.createEvent(true, false, u"Local\\f").value();
  events.failCall("WaitForSingleObject", ERROR_INVALID_HANDLE);
  EXPECT_FALSE(events.waitForSingleObject(h, 0));
  EXPECT_TRUE(events.waitForSingleObject(h, 0));
  ASSERT_TRUE(events.closeHandle(h));
  EXPECT_THROW(events.failCall("CreateEventA", ERROR_ACCESS_DENIED), std::invalid_argument);
}

Result<ExitStatus> runHelper(const std::string& role, const std::string& name) {
  ProcessOptions options;
  options.program = TRY(executablePath());
  options.args = {"--gtest_filter=NamedEventsHelper.Run"};
  options.addedEnv = {{kHelperRole, role}, {kHelperNameSpace, testNameSpace()}, {kHelperEvent, name}};
  options.errors = Stdio::kInherit;
  auto child = TRY(Process::start(options));
  return child.wait(Deadline::after(systemClock(), std::chrono::seconds(20)));
}

TEST(NamedEvents, SetInOneProcessSeenInAnother) {
  SharedNamedEvents events(testNameSpace());
  // The watchdog's readiness: an auto-reset event that the child opens for setting only.
  std::u16string name = u"Local\\VrelSyncVeskWatchdog-42-00112233445566778899aabbccddeeff";
  HANDLE ready = events.createEvent(false, false, name).value();
  auto status = runHelper("set", utf16::toUtf8(name));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_EQ(events.waitForSingleObject(ready, 2000).value(), WAIT_OBJECT_0);
  ASSERT_TRUE(events.closeHandle(ready));
}

TEST(NamedEvents, HandlesOfADeadProcessAreDropped) {
  SharedNamedEvents events(testNameSpace());
  // The helper creates and sets the event and ends without closing its handle.
  auto status = runHelper("create-and-leave", "Local\\left");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  std::string left = "/dev/shm" + sharedObjectName(testNameSpace(), u"Local\\left");
  EXPECT_TRUE(std::filesystem::exists(left));
  {
    // A process's first creation in the namespace removes what only dead processes held, beside
    // its own work.
    SharedNamedEvents later(testNameSpace());
    HANDLE other = later.createEvent(true, false, u"Local\\other").value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::filesystem::exists(left) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(left));
    ASSERT_TRUE(later.closeHandle(other));
  }
  EXPECT_EQ(errorCode(events.openEvent(SYNCHRONIZE, false, u"Local\\left").error()), ERROR_FILE_NOT_FOUND);
  HANDLE h = events.createEvent(true, false, u"Local\\left").value();
  EXPECT_EQ(events.waitForSingleObject(h, 0).value(), WAIT_TIMEOUT);
  ASSERT_TRUE(events.closeHandle(h));
}

TEST(NamedMutexes, OwnedByOneThreadAtATime) {
  SharedNamedEvents objects(testNameSpace());
  const std::u16string name = u"Global\\VrelDariroNativeKeyboardRepair";
  HANDLE mine = objects.createMutex(false, name).value();
  HANDLE again = objects.createMutex(false, name).value();  // the same mutex
  ASSERT_EQ(objects.waitForSingleObject(mine, 0).value(), WAIT_OBJECT_0);
  ASSERT_EQ(objects.waitForSingleObject(again, 0).value(), WAIT_OBJECT_0);  // its owner takes it again
  auto other = [&](auto fn) { std::thread(fn).join(); };
  other([&] {
    EXPECT_EQ(objects.waitForSingleObject(mine, 30).value(), WAIT_TIMEOUT);
    EXPECT_EQ(errorCode(objects.releaseMutex(mine).error()), ERROR_NOT_OWNER);
  });
  ASSERT_TRUE(objects.releaseMutex(mine));
  other([&] { EXPECT_EQ(objects.waitForSingleObject(mine, 0).value(), WAIT_TIMEOUT); });  // taken twice
  ASSERT_TRUE(objects.releaseMutex(again));
  EXPECT_EQ(errorCode(objects.releaseMutex(mine).error()), ERROR_NOT_OWNER);

  // A waiter is woken by the release, and takes it from a thread that ended owning it.
  ASSERT_EQ(objects.waitForSingleObject(mine, 0).value(), WAIT_OBJECT_0);
  std::thread waiter([&] {
    EXPECT_EQ(objects.waitForSingleObject(mine, INFINITE).value(), WAIT_OBJECT_0);
    // Ends owning it.
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(objects.releaseMutex(mine));
  waiter.join();
  EXPECT_EQ(objects.waitForSingleObject(mine, 5000).value(), WAIT_ABANDONED);
  EXPECT_EQ(objects.waitForSingleObject(mine, 0).value(), WAIT_OBJECT_0);
  ASSERT_TRUE(objects.releaseMutex(mine));
  ASSERT_TRUE(objects.releaseMutex(mine));

  // Events and mutexes share the names.
  EXPECT_EQ(errorCode(objects.createEvent(true, false, name).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.openEvent(SYNCHRONIZE, false, name).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.setEvent(mine).error()), ERROR_INVALID_HANDLE);
  HANDLE event = objects.createEvent(true, false, u"Local\\an-event").value();
  EXPECT_EQ(errorCode(objects.createMutex(false, u"Local\\an-event").error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.releaseMutex(event).error()), ERROR_INVALID_HANDLE);
  for (HANDLE h : {mine, again, event}) ASSERT_TRUE(objects.closeHandle(h));

  // Only its maker owns a mutex made with an initial owner.
  HANDLE owned = objects.createMutex(true, u"Local\\owned").value();
  other([&] { EXPECT_EQ(objects.waitForSingleObject(owned, 0).value(), WAIT_TIMEOUT); });
  ASSERT_TRUE(objects.releaseMutex(owned));
  ASSERT_TRUE(objects.closeHandle(owned));
}

TEST(NamedMutexes, AbandonedWhenItsOwnerProcessDied) {
  SharedNamedEvents objects(testNameSpace());
  HANDLE mutex = objects.createMutex(false, u"Global\\repair").value();
  auto status = runHelper("take-mutex-and-end", "Global\\repair");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_EQ(objects.waitForSingleObject(mutex, 5000).value(), WAIT_ABANDONED);
  ASSERT_TRUE(objects.releaseMutex(mutex));
  ASSERT_TRUE(objects.closeHandle(mutex));
}

TEST(NamedSections, SharedMemoryBetweenProcesses) {
  SharedNamedEvents objects(testNameSpace());
  const std::u16string name = u"Local\\VrelSyncVeskHeldKeys-42-00112233445566778899aabbccddeeff";
  HANDLE mine = objects.createFileMapping(64, name).value();
  std::span<std::byte> view = objects.mapViewOfFile(mine, FILE_MAP_WRITE).value();
  ASSERT_EQ(view.size(), 64u);
  EXPECT_TRUE(std::ranges::all_of(view, [](std::byte b) { return b == std::byte{0}; }));
  view[0] = std::byte{'A'};

  // The helper sees what this process wrote, writes its own and ends without unmapping.
  auto status = runHelper("write-section", utf16::toUtf8(name));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_EQ(view[1], std::byte{'B'});

  // A second create opens the same memory, whatever size it asks for.
  HANDLE again = objects.createFileMapping(4096, name).value();
  std::span<std::byte> second = objects.mapViewOfFile(again, FILE_MAP_READ).value();
  EXPECT_EQ(second.size(), 64u);
  EXPECT_EQ(second[1], std::byte{'B'});

  // Views keep the memory, but the name goes with the last handle, as on Windows.
  ASSERT_TRUE(objects.closeHandle(mine));
  HANDLE reopened = objects.openFileMapping(FILE_MAP_READ, name).value();
  ASSERT_TRUE(objects.closeHandle(reopened));
  ASSERT_TRUE(objects.closeHandle(again));
  EXPECT_EQ(errorCode(objects.openFileMapping(FILE_MAP_READ, name).error()), ERROR_FILE_NOT_FOUND);
  view[2] = std::byte{'C'};
  EXPECT_EQ(second[2], std::byte{'C'});
  // The name then makes a new section.
  HANDLE fresh = objects.createFileMapping(64, name).value();
  std::span<std::byte> third = objects.mapViewOfFile(fresh, FILE_MAP_READ).value();
  EXPECT_EQ(third[1], std::byte{0});
  ASSERT_TRUE(objects.unmapViewOfFile(third.data()));
  ASSERT_TRUE(objects.closeHandle(fresh));
  ASSERT_TRUE(objects.unmapViewOfFile(second.data()));
  ASSERT_TRUE(objects.unmapViewOfFile(view.data()));
  EXPECT_EQ(errorCode(objects.unmapViewOfFile(view.data()).error()), ERROR_INVALID_ADDRESS);
}

TEST(NamedSections, RightsKindsAndFailures) {
  SharedNamedEvents objects(testNameSpace());
  HANDLE section = objects.createFileMapping(16, u"Local\\section").value();
  HANDLE reader = objects.openFileMapping(FILE_MAP_READ, u"Local\\section").value();
  EXPECT_EQ(errorCode(objects.mapViewOfFile(reader, FILE_MAP_WRITE).error()), ERROR_ACCESS_DENIED);
  std::span<std::byte> view = objects.mapViewOfFile(reader, FILE_MAP_READ).value();
  ASSERT_TRUE(objects.unmapViewOfFile(view.data()));

  // Sections are no waitable objects and share the names of events and mutexes.
  EXPECT_EQ(errorCode(objects.waitForSingleObject(section, 0).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.setEvent(section).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.openEvent(SYNCHRONIZE, false, u"Local\\section").error()), ERROR_INVALID_HANDLE);
  HANDLE event = objects.createEvent(true, false, u"Local\\an-event").value();
  EXPECT_EQ(errorCode(objects.createFileMapping(16, u"Local\\an-event").error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.mapViewOfFile(event, FILE_MAP_READ).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(objects.openFileMapping(FILE_MAP_READ, u"Local\\none").error()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errorCode(objects.createFileMapping(0, u"Local\\empty").error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(objects.createFileMapping(16, u"").error()), ERROR_INVALID_PARAMETER);

  objects.failCall("MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(errorCode(objects.mapViewOfFile(section, FILE_MAP_WRITE).error()), ERROR_NOT_ENOUGH_MEMORY);
  objects.failCall("OpenFileMappingW", ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorCode(objects.openFileMapping(FILE_MAP_READ, u"Local\\section").error()), ERROR_ACCESS_DENIED);
  for (HANDLE h : {section, reader, event}) ASSERT_TRUE(objects.closeHandle(h));
}

// The other process of the tests above; skipped in a normal run.
TEST(NamedEventsHelper, Run) {
  const char* role = std::getenv(kHelperRole);
  if (role == nullptr) GTEST_SKIP() << "only run as a helper process";
  SharedNamedEvents events(std::getenv(kHelperNameSpace));
  std::u16string name = utf16::fromUtf8(std::getenv(kHelperEvent));
  if (std::string(role) == "set") {
    HANDLE h = events.openEvent(EVENT_MODIFY_STATE, false, name).value();
    ASSERT_TRUE(events.setEvent(h));
    ASSERT_TRUE(events.closeHandle(h));
  } else if (std::string(role) == "write-section") {
    HANDLE h = events.openFileMapping(FILE_MAP_WRITE, name).value();
    std::span<std::byte> view = events.mapViewOfFile(h, FILE_MAP_WRITE).value();
    ASSERT_EQ(view[0], std::byte{'A'});
    view[1] = std::byte{'B'};
    std::_Exit(0);  // its handle and view go with it
  } else if (std::string(role) == "take-mutex-and-end") {
    HANDLE h = events.createMutex(false, name).value();
    ASSERT_EQ(events.waitForSingleObject(h, 0).value(), WAIT_OBJECT_0);
    std::_Exit(0);
  } else {
    HANDLE h = events.createEvent(true, true, name).value();
    ASSERT_TRUE(events.setEvent(h));
    std::_Exit(0);  // ends without closing, as a crash would
  }
}

}  // namespace
}  // namespace vrel::win
