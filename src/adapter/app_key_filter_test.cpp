#include "adapter/app_key_filter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "adapter/crossing_test_support.h"
#include "adapter/tags.h"
#include "win/errors.h"

namespace vrel::adapter {
namespace {

inline constexpr uint8_t kA = 0x41;
inline constexpr uint8_t kB = 0x42;
inline constexpr uint8_t kC = 0x43;
inline constexpr uint8_t kD = 0x44;
inline constexpr uint16_t kScanD = 0x20;

struct KeySeen {
  win::DWORD vk;
  bool down;
  bool injected;
  bool operator==(const KeySeen&) const = default;
};

std::vector<KeySeen> keysSeen(win::Driver& driver) {
  std::vector<KeySeen> out;
  for (const auto& seen : driver.localInput()) {
    if (seen.message < win::WM_KEYDOWN || seen.message > win::WM_SYSKEYUP) continue;
    const bool injected = (seen.flags & win::LLKHF_INJECTED) != 0;
    if (injected) {
      EXPECT_EQ(seen.extraInfo, vrelKeyboardExtraInfo);
    }
    out.push_back({seen.vkCode, seen.message == win::WM_KEYDOWN || seen.message == win::WM_SYSKEYDOWN, injected});
  }
  return out;
}

appkeys::Rule rule(std::string program, std::vector<uint16_t> keys, std::map<uint16_t, uint16_t> replacements = {},
                   bool enabled = true) {
  appkeys::Rule r;
  r.Executable = std::move(program);
  r.Keys = std::move(keys);
  r.Replacements = std::move(replacements);
  r.Enabled = enabled;
  return r;
}

class ApplicationKeyFilter : public TwoComputers {
 protected:
  win::HWND showProgram(std::u16string_view image, win::DWORD pid) {
    win::HWND window = showProgramOnA(image, pid, {0, 0, 800, 600});
    settleFilter();
    return window;
  }
  void setRules(const std::vector<appkeys::Rule>& rules) {
    auto set = mouseA->SetApplicationKeyRules(rules);
    ASSERT_TRUE(set) << set.error().text();
  }
  // The thread of the filter's keyboard hook, 0 without one.
  win::DWORD filterThread() {
    for (const auto& h : driverA().hooks()) {
      if (h.type == win::WH_KEYBOARD_LL && h.threadId != mouseA->state().hookThread) return h.threadId;
    }
    return 0;
  }
  // Lets the filter take the foreground events raised so far.
  void settleFilter() {
    if (win::DWORD thread = filterThread(); thread != 0) {
      ASSERT_TRUE(driverA().waitIdle(thread));
    }
  }
  void vk(uint8_t key, bool down) {
    ASSERT_TRUE(driverA().keyVk(key, down));
    ASSERT_TRUE(driverA().settle());
  }
  void tapVk(uint8_t key) {
    vk(key, true);
    vk(key, false);
  }
  void crossRight() {
    placeA(1910, 500);
    push(20, 0);
    ASSERT_TRUE(mouseA->state().remoteActive);
  }
  std::vector<KeySeen> takeKeys() {
    auto seen = keysSeen(driverA());
    driverA().clearLocalInput();
    return seen;
  }
};

TEST_F(ApplicationKeyFilter, BlocksAndReplacesKeysOfTheForegroundProgram) {
  showProgram(u"C:\\Games\\game.exe", 501);
  setRules({rule("game.exe", {kA, 91, kC}, {{kA, kB}, {kC, win::VK_LEFT}})});
  driverA().clearLocalInput();
  driverA().clearInjected();

  // One tap of B for the press; the auto-repeat and the release of A are swallowed with nothing else.
  vk(kA, true);
  vk(kA, true);
  vk(kA, false);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kB, true, true}, {kB, false, true}}));
  auto injected = driverA().injected();
  ASSERT_EQ(injected.size(), 2u);
  for (const auto& r : injected) {
    EXPECT_EQ(r.input.ki.wVk, kB);
    EXPECT_EQ(r.input.ki.wScan, 0);
    EXPECT_EQ(r.input.ki.dwExtraInfo, vrelKeyboardExtraInfo);
    EXPECT_EQ(r.input.ki.dwFlags & win::KEYEVENTF_EXTENDEDKEY, 0u);
  }
  EXPECT_EQ(injected[0].input.ki.dwFlags & win::KEYEVENTF_KEYUP, 0u);
  EXPECT_NE(injected[1].input.ki.dwFlags & win::KEYEVENTF_KEYUP, 0u);
  driverA().clearInjected();

  tapVk(91);  // blocked with nothing in its place
  EXPECT_TRUE(takeKeys().empty());
  EXPECT_TRUE(driverA().injected().empty());

  tapVk(kC);  // an arrow in its place, flagged extended
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{win::VK_LEFT, true, true}, {win::VK_LEFT, false, true}}));
  injected = driverA().injected();
  ASSERT_EQ(injected.size(), 2u);
  EXPECT_NE(injected[0].input.ki.dwFlags & win::KEYEVENTF_EXTENDEDKEY, 0u);
  EXPECT_NE(injected[1].input.ki.dwFlags & win::KEYEVENTF_EXTENDEDKEY, 0u);

  tapVk(kD);  // not in the rule
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kD, true, false}, {kD, false, false}}));
}

TEST_F(ApplicationKeyFilter, FollowsTheForegroundProgram) {
  win::HWND other = showProgram(u"C:\\Windows\\notepad.exe", 502);
  setRules({rule("game.exe", {kA})});
  driverA().clearLocalInput();
  tapVk(kA);
  EXPECT_EQ(takeKeys().size(), 2u);

  showProgram(u"D:\\Jeux\\GAME.EXE", 503);  // names compare without letter case
  tapVk(kA);
  EXPECT_TRUE(takeKeys().empty());

  ASSERT_TRUE(driverA().setForeground(other));
  settleFilter();
  tapVk(kA);
  EXPECT_EQ(takeKeys().size(), 2u);
}

TEST_F(ApplicationKeyFilter, AKeyDownAtStartPassesUntilPressedAgain) {
  showProgram(u"C:\\Games\\game.exe", 504);
  vk(kA, true);
  setRules({rule("game.exe", {kA}, {{kA, kB}})});
  driverA().clearLocalInput();
  vk(kA, true);  // auto-repeat of the old press
  vk(kA, false);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kA, true, false}, {kA, false, false}}));
  vk(kA, true);
  vk(kA, false);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kB, true, true}, {kB, false, true}}));
}

TEST_F(ApplicationKeyFilter, RulesChangeWhileTheThreadRuns) {
  showProgram(u"C:\\Games\\game.exe", 505);
  setRules({rule("game.exe", {kA}, {}, false)});
  EXPECT_EQ(filterThread(), 0u);  // nothing enabled starts no thread

  setRules({rule("game.exe", {kA})});
  win::DWORD thread = filterThread();
  ASSERT_NE(thread, 0u);
  driverA().clearLocalInput();
  tapVk(kA);
  tapVk(kD);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kD, true, false}, {kD, false, false}}));

  setRules({rule("game.exe", {kD})});
  tapVk(kA);
  tapVk(kD);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kA, true, false}, {kA, false, false}}));

  setRules({rule("game.exe", {kD}, {}, false)});  // the thread stays and blocks nothing
  EXPECT_EQ(filterThread(), thread);
  tapVk(kD);
  EXPECT_EQ(takeKeys().size(), 2u);

  auto refused = mouseA->SetApplicationKeyRules({rule("game.exe", {10})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), appkeys::kErrKey);
  EXPECT_EQ(filterThread(), thread);

  ASSERT_TRUE(mouseA->Close());
  EXPECT_EQ(filterThread(), 0u);
}

TEST_F(ApplicationKeyFilter, StepsAsideWhileTheKeyboardDrivesThePeerAndForgetsOnEachChange) {
  showProgram(u"C:\\Games\\game.exe", 506);
  setRules({rule("game.exe", {kA}, {{kA, kB}})});
  start("right");
  driverA().clearLocalInput();

  // A held while crossing: the typing guard keeps the keyboard here, the epoch turns odd.
  vk(kA, true);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kB, true, true}, {kB, false, true}}));
  crossRight();
  ASSERT_TRUE(mouseA->state().localKeyboardRetained);
  EXPECT_EQ(mouseA->state().appKeyEpoch % 2, 1u);
  vk(kA, true);  // the press from before the change, repeated and released, passes
  vk(kA, false);
  key(kScanD, false, true);
  key(kScanD, false, false);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kA, true, false}, {kA, false, false}, {kD, true, false},
                                              {kD, false, false}}));

  // Held across the return: its next repeat counts as a new press.
  vk(kA, true);
  ASSERT_TRUE(mouseA->ReturnLocal(500));
  leaveB();
  EXPECT_EQ(mouseA->state().appKeyEpoch % 2, 0u);
  takeKeys();
  vk(kA, true);
  vk(kA, false);
  EXPECT_EQ(takeKeys(), (std::vector<KeySeen>{{kB, true, true}, {kB, false, true}}));
}

TEST_F(ApplicationKeyFilter, AFilterThatEndedIsReportedOnceThenStartsAnew) {
  showProgram(u"C:\\Games\\game.exe", 507);
  setRules({rule("game.exe", {kA})});
  win::DWORD thread = filterThread();
  ASSERT_NE(thread, 0u);
  a->failCall("GetMessageW", win::ERROR_INVALID_HANDLE);
  ASSERT_TRUE(a->postThreadMessage(thread, win::WM_NULL, 0, 0));
  ASSERT_TRUE(eventually([&] { return filterThread() == 0; }));

  auto ended = mouseA->SetApplicationKeyRules({rule("game.exe", {kA})});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "le filtre clavier s’est arrêté ; réessaie");
  setRules({rule("game.exe", {kA})});
  EXPECT_NE(filterThread(), 0u);
  driverA().clearLocalInput();
  tapVk(kA);
  EXPECT_TRUE(takeKeys().empty());
}

TEST(AppKeyExtended, TheKeysTappedWithTheExtendedFlag) {
  for (uint16_t k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const bool expected = (k >= 0x21 && k <= 0x28) || (k >= 0x2C && k <= 0x2E) || k == 0x5D || k == 0x6F;
    EXPECT_EQ(appKeyExtended(k), expected);
  }
}

// The desktop's foreground calls, with the process name query held while `wedged`: the filter
// thread stops answering as one stuck in a system call would. It owns the desktop, as a
// program's platform would, and counts the foreground hooks still in place.
class WedgingForeground final : public win::Foreground {
 public:
  WedgingForeground(std::shared_ptr<win::Desktop> desktop, std::shared_ptr<std::atomic<int>> eventHooks)
      : desktop_(std::move(desktop)), d_(*desktop_), eventHooks_(std::move(eventHooks)) {}
  void wedge(bool on) {
    std::lock_guard lock(mu_);
    wedged_ = on;
    cv_.notify_all();
  }
  win::HWND getForegroundWindow() override { return d_.getForegroundWindow(); }
  Result<void> setForegroundWindow(win::HWND h) override { return d_.setForegroundWindow(h); }
  win::WindowThreadProcess getWindowThreadProcessId(win::HWND h) override { return d_.getWindowThreadProcessId(h); }
  win::HKL getKeyboardLayout(win::DWORD t) override { return d_.getKeyboardLayout(t); }
  win::HWND windowFromPoint(win::POINT p) override { return d_.windowFromPoint(p); }
  win::DWORD getCurrentProcessId() override { return d_.getCurrentProcessId(); }
  Result<std::u16string> queryFullProcessImageName(win::DWORD pid) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !wedged_; });
    return d_.queryFullProcessImageName(pid);
  }
  Result<void> setPriorityClass(win::DWORD priorityClass) override { return d_.setPriorityClass(priorityClass); }
  Result<win::HWINEVENTHOOK> setWinEventHook(win::DWORD lo, win::DWORD hi, win::HINSTANCE m, win::WINEVENTPROC p,
                                             win::DWORD proc, win::DWORD thread, win::DWORD flags) override {
    auto hook = d_.setWinEventHook(lo, hi, m, std::move(p), proc, thread, flags);
    if (hook) ++*eventHooks_;
    return hook;
  }
  Result<void> unhookWinEvent(win::HWINEVENTHOOK h) override {
    auto removed = d_.unhookWinEvent(h);
    if (removed) --*eventHooks_;
    return removed;
  }
  bool showWindow(win::HWND h, int c) override { return d_.showWindow(h, c); }
  bool showWindowAsync(win::HWND h, int c) override { return d_.showWindowAsync(h, c); }
  bool isIconic(win::HWND h) override { return d_.isIconic(h); }
  bool isWindowVisible(win::HWND h) override { return d_.isWindowVisible(h); }
  Result<void> setLayeredWindowAttributes(win::HWND h, win::DWORD key, uint8_t alpha, win::DWORD flags) override {
    return d_.setLayeredWindowAttributes(h, key, alpha, flags);
  }
  Result<std::u16string> getClassName(win::HWND h) override { return d_.getClassName(h); }
  Result<win::HWND> getParent(win::HWND h) override { return d_.getParent(h); }
  Result<void> getGUIThreadInfo(win::DWORD t, win::GUITHREADINFO& info) override { return d_.getGUIThreadInfo(t, info); }
  Result<std::u16string> getWindowsDirectory() override { return d_.getWindowsDirectory(); }

 private:
  const std::shared_ptr<win::Desktop> desktop_;
  win::Desktop& d_;
  const std::shared_ptr<std::atomic<int>> eventHooks_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool wedged_ = false;
};

class WedgedFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    win::ForeignWindow w;
    w.processId = 601;
    w.imageName = u"C:\\Games\\game.exe";
    ASSERT_TRUE(desktop->driver().setForeground(desktop->driver().createWindow(w)));
  }
  void TearDown() override {
    if (foreground) foreground->wedge(false);
  }
  Platform platform() {
    Platform p = platformOf(*desktop);
    return Platform{p.messages,    p.hooks, p.rawInput, p.input, p.cursorHiding, *foreground, p.shell,
                    p.namedEvents, p.computer, foreground};
  }
  // Runs `call` on a task and moves the clock until it has returned.
  template <typename F>
  auto underClock(F call) {
    auto answer = std::async(std::launch::async, call);
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (clock.pendingTimers() > 0) clock.advance(100ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return answer.get();
  }

  std::shared_ptr<win::Desktop> desktop = win::Desktop::create();
  std::shared_ptr<std::atomic<int>> eventHooks = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<WedgingForeground> foreground = std::make_shared<WedgingForeground>(desktop, eventHooks);
  ManualClock clock;
  AppKeyEpoch epoch = std::make_shared<std::atomic<uint64_t>>(0);
};

TEST_F(WedgedFilter, AnUnansweredHandOverFailsInTimeAndTheThreadEndsOnceItWakes) {
  auto filter = AppKeyFilter::start(platform(), epoch, {rule("game.exe", {kA})}, clock);
  ASSERT_TRUE(filter) << filter.error().text();
  auto stopped = (*filter)->stopped();
  win::DWORD thread = (*filter)->threadId();

  foreground->wedge(true);
  MonoTime asked = clock.now();
  auto updated = underClock([&] { return (*filter)->update({rule("game.exe", {kD})}); });
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().text(), "le filtre clavier s’est arrêté ; réessaie");
  EXPECT_GE(clock.now() - asked, kAppKeyAckTimeout);
  EXPECT_FALSE(underClock([&] { return (*filter)->stop(); }));  // the end is bounded too

  filter->reset();  // forgotten; it was told to end
  foreground->wedge(false);
  EXPECT_EQ(waitFirst({stopped.get()}, Deadline::after(systemClock(), 5s)), 0u);
  ASSERT_TRUE(desktop->driver().waitIdle(thread));
  EXPECT_TRUE(desktop->driver().hooks().empty());
}

TEST_F(WedgedFilter, AStartThatDoesNotAnswerFailsInTimeAndTheThreadKeepsItsDesktopUntilItEnds) {
  foreground->wedge(true);
  auto filter = underClock([&] { return AppKeyFilter::start(platform(), epoch, {rule("game.exe", {kA})}, clock); });
  ASSERT_FALSE(filter);
  EXPECT_EQ(filter.error().text(), kErrKeyFilterStopped);

  // The owner lets go of the desktop while the forgotten thread still sleeps in a call on it.
  std::weak_ptr<WedgingForeground> calls = foreground;
  std::weak_ptr<win::Desktop> computer = desktop;
  foreground.reset();
  desktop.reset();
  ASSERT_FALSE(computer.expired());
  if (auto held = calls.lock()) held->wedge(false);
  // Once awake it installs its hooks, takes the quit it was sent, removes them and lets go.
  EXPECT_TRUE(eventually([&] { return computer.expired(); }, std::chrono::seconds(5)));
  EXPECT_EQ(*eventHooks, 0);
}

TEST_F(WedgedFilter, HookFailuresAtStartAreTheUsersReasons) {
  struct Case {
    const char* call;
    std::string prefix;
  };
  for (const Case& c : {Case{"SetWinEventHook", "suivi de l’application active : "},
                        Case{"SetWindowsHookExW", "filtre clavier Windows : "}}) {
    SCOPED_TRACE(c.call);
    desktop->failCall(c.call, win::ERROR_ACCESS_DENIED);
    auto filter = AppKeyFilter::start(platform(), epoch, {rule("game.exe", {kA})}, clock);
    ASSERT_FALSE(filter);
    EXPECT_EQ(filter.error().text(), c.prefix + win::systemError(win::ERROR_ACCESS_DENIED).text());
    EXPECT_EQ(win::errorCode(filter.error()), win::ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(eventually([&] { return desktop->driver().hooks().empty(); }));
}

TEST_F(WedgedFilter, AThreadThatEndedIsReportedAndARefusedPostIsTakenBack) {
  auto filter = AppKeyFilter::start(platform(), epoch, {rule("game.exe", {kA})}, clock);
  ASSERT_TRUE(filter) << filter.error().text();
  desktop->failCall("PostThreadMessageW", win::ERROR_NOT_ENOUGH_QUOTA);
  auto refused = (*filter)->update({rule("game.exe", {kD})});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "réglage du filtre clavier : " + win::systemError(win::ERROR_NOT_ENOUGH_QUOTA).text());
  ASSERT_TRUE((*filter)->update({rule("game.exe", {kD})}));  // the place in the hand-over was freed

  desktop->failCall("GetMessageW", win::ERROR_INVALID_HANDLE);
  (void)desktop->postThreadMessage((*filter)->threadId(), win::WM_NULL, 0, 0);  // wakes its loop
  EXPECT_EQ(waitFirst({(*filter)->stopped().get()}, Deadline::after(systemClock(), 5s)), 0u);
  auto ended = (*filter)->update({rule("game.exe", {kA})});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), kErrKeyFilterStopped);
}

}  // namespace
}  // namespace vrel::adapter
