// The Windows desktop's clipboard and global memory, on the system's own clipboard. Under Wine
// they need an X display (scripts/test-windows runs them under Xvfb).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "win/code_page.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_test_support.h"

namespace vrel::win {
namespace {

constexpr UINT kDragQueryCount = 0xFFFFFFFF;

// A movable block holding `bytes`, as a program hands data to the clipboard.
HGLOBAL blockOf(SystemDesktop& desktop, std::span<const std::byte> bytes) {
  const HGLOBAL memory = desktop.globalAlloc(GMEM_MOVEABLE, bytes.size()).value();
  std::byte* first = desktop.globalLock(memory).value();
  std::memcpy(first, bytes.data(), bytes.size());
  EXPECT_FALSE(desktop.globalUnlock(memory).value());
  return memory;
}

// The bytes of the clipboard's block for `format`; the clipboard is open.
std::vector<std::byte> bytesOf(SystemDesktop& desktop, UINT format) {
  const HGLOBAL memory = desktop.getClipboardData(format).value();
  const size_t size = desktop.globalSize(memory).value();
  const std::byte* first = desktop.globalLock(memory).value();
  std::vector<std::byte> bytes(first, first + size);
  (void)desktop.globalUnlock(memory);
  return bytes;
}

std::u16string textOf(std::span<const std::byte> bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text.substr(0, text.find(u'\0'));
}

// A message-only window of the system's "STATIC" class, the agent's kind of clipboard owner.
class OwnerWindow {
 public:
  explicit OwnerWindow(SystemDesktop& desktop) : desktop_(desktop) {
    hwnd_ = desktop.createWindowEx(0, u"STATIC", u"VrelClipboardTest", 0, 0, 0, 0, 0, HWND_MESSAGE, HINSTANCE{}).value();
  }
  ~OwnerWindow() {
    if (hwnd_ != kNoWindow) (void)desktop_.destroyWindow(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }
  void destroy() {
    ASSERT_TRUE(desktop_.destroyWindow(hwnd_));
    hwnd_ = kNoWindow;
  }

 private:
  SystemDesktop& desktop_;
  HWND hwnd_{};
};

TEST(SystemClipboard, TextARegisteredFormatAndAFileDropComeBackAsPut) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  OwnerWindow owner(desktop);
  const UINT format = desktop.registerClipboardFormat(u"Vrel.Clipboard.SystemTest.v1").value();
  EXPECT_GE(format, 0xC000u);
  EXPECT_EQ(desktop.registerClipboardFormat(u"VREL.CLIPBOARD.SYSTEMTEST.V1").value(), format);
  EXPECT_EQ(desktop.getClipboardFormatName(format).value(), u"Vrel.Clipboard.SystemTest.v1");

  // Outside the Basic Multilingual Plane too: surrogate pairs cross the boundary whole.
  const std::u16string text = u"Résumé – été 😀 𝄞";
  const std::u16string path = u"C:\\users\\Public\\Résumé – été 😀.txt";
  const std::vector<std::byte> ours{std::byte{1}, std::byte{0}, std::byte{0xFF}, std::byte{0x7F}};
  const std::vector<std::byte> drop = encodeFileDrop(std::vector{path}).value();

  const DWORD before = desktop.getClipboardSequenceNumber();
  ASSERT_TRUE(desktop.openClipboard(owner.hwnd()));
  ASSERT_TRUE(desktop.emptyClipboard());
  const DWORD emptied = desktop.getClipboardSequenceNumber();
  EXPECT_NE(emptied, before);
  const HGLOBAL textBlock = blockOf(desktop, unicodeTextBytes(text));
  EXPECT_EQ(desktop.setClipboardData(CF_UNICODETEXT, textBlock).value(), textBlock);
  EXPECT_NE(desktop.getClipboardSequenceNumber(), emptied);
  ASSERT_TRUE(desktop.setClipboardData(format, blockOf(desktop, ours)));
  ASSERT_TRUE(desktop.setClipboardData(CF_HDROP, blockOf(desktop, drop)));
  // Delayed rendering is refused: nothing of ours would answer WM_RENDERFORMAT.
  EXPECT_EQ(errorCode(desktop.setClipboardData(CF_TEXT, HGLOBAL{}).error()), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(desktop.closeClipboard());
  const DWORD written = desktop.getClipboardSequenceNumber();
  EXPECT_NE(written, emptied);

  EXPECT_EQ(desktop.getClipboardOwner(), owner.hwnd());
  for (UINT f : {UINT{CF_UNICODETEXT}, format, UINT{CF_HDROP}}) EXPECT_TRUE(desktop.isClipboardFormatAvailable(f)) << f;
  EXPECT_GE(desktop.countClipboardFormats().value(), 3);
  EXPECT_EQ(errorCode(desktop.enumClipboardFormats(0).error()), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(errorCode(desktop.getClipboardData(CF_UNICODETEXT).error()), ERROR_CLIPBOARD_NOT_OPEN);

  // Read back by an opener without a window, as any reader may.
  ASSERT_TRUE(desktop.openClipboard(kNoWindow));
  std::vector<UINT> listed;
  for (UINT f = desktop.enumClipboardFormats(0).value(); f != 0; f = desktop.enumClipboardFormats(f).value()) {
    listed.push_back(f);
  }
  // Ours in the order they were set; the system may add the text formats it makes from ours.
  auto at = [&](UINT f) { return std::find(listed.begin(), listed.end(), f) - listed.begin(); };
  EXPECT_LT(at(CF_UNICODETEXT), at(format));
  EXPECT_LT(at(format), at(CF_HDROP));
  EXPECT_LT(at(CF_HDROP), static_cast<std::ptrdiff_t>(listed.size()));

  EXPECT_EQ(textOf(bytesOf(desktop, CF_UNICODETEXT)), text);
  const std::vector<std::byte> read = bytesOf(desktop, format);
  ASSERT_GE(read.size(), ours.size());
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), read.begin()));

  // Our drop block, read by the system's own drag-query function.
  const HDROP files = desktop.getClipboardData(CF_HDROP).value();
  EXPECT_EQ(desktop.dragQueryFile(files, kDragQueryCount, {}).value(), 1u);
  EXPECT_EQ(desktop.dragQueryFile(files, 0, {}).value(), path.size());
  std::u16string named(path.size() + 1, u'\0');
  EXPECT_EQ(desktop.dragQueryFile(files, 0, named).value(), path.size());
  EXPECT_EQ(named.substr(0, path.size()), path);

  const UINT absent = desktop.registerClipboardFormat(u"Vrel.Clipboard.SystemTest.Absent").value();
  EXPECT_FALSE(desktop.isClipboardFormatAvailable(absent));
  EXPECT_EQ(errorCode(desktop.getClipboardData(absent).error()), ERROR_SUCCESS);
  ASSERT_TRUE(desktop.closeClipboard());
  EXPECT_EQ(desktop.getClipboardSequenceNumber(), written);  // reading changes nothing

  ASSERT_TRUE(desktop.openClipboard(owner.hwnd()));
  ASSERT_TRUE(desktop.emptyClipboard());
  ASSERT_TRUE(desktop.closeClipboard());
  EXPECT_FALSE(desktop.isClipboardFormatAvailable(CF_UNICODETEXT));
  owner.destroy();
  EXPECT_EQ(desktop.getClipboardOwner(), kNoWindow);
}

TEST(SystemClipboard, FormatNamesAndMisuse) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  // A predefined format has no name of its own; Wine 8 sets no code for it.
  EXPECT_FALSE(desktop.getClipboardFormatName(CF_UNICODETEXT));
  const std::u16string longest(255, u'x');
  EXPECT_EQ(desktop.getClipboardFormatName(desktop.registerClipboardFormat(longest).value()).value(), longest);
  EXPECT_EQ(errorCode(desktop.registerClipboardFormat(longest + u"x").error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(desktop.registerClipboardFormat(u"").error()), ERROR_INVALID_NAME);
  EXPECT_EQ(errorCode(desktop.closeClipboard().error()), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(errorCode(desktop.emptyClipboard().error()), ERROR_CLIPBOARD_NOT_OPEN);
}

// While another thread holds the clipboard open, opening it is refused at once: the callers
// wait and try again themselves.
TEST(SystemClipboard, AnotherThreadHoldingItOpenRefusesAccess) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  std::mutex mu;
  std::condition_variable changed;
  bool holding = false, release = false;
  std::jthread holder([&] {
    OwnerWindow owner(desktop);
    const bool opened = desktop.openClipboard(owner.hwnd()).has_value();
    {
      std::unique_lock lock(mu);
      holding = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    if (opened) (void)desktop.closeClipboard();
  });
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return holding; });
  }
  const auto refused = desktop.openClipboard(kNoWindow);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  changed.notify_all();
  holder.join();
  ASSERT_FALSE(refused);
  EXPECT_EQ(errorCode(refused.error()), ERROR_ACCESS_DENIED) << refused.error().text();
  ASSERT_TRUE(desktop.openClipboard(kNoWindow));
  EXPECT_TRUE(desktop.openClipboard(kNoWindow));  // the same thread may open it again
  EXPECT_TRUE(desktop.closeClipboard());
}

TEST(SystemGlobalMemory, LockSizeUnlockAndFree) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  const HGLOBAL zeroed = desktop.globalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10).value();
  EXPECT_EQ(desktop.globalSize(zeroed).value(), 10u);
  std::byte* first = desktop.globalLock(zeroed).value();
  EXPECT_TRUE(std::all_of(first, first + 10, [](std::byte b) { return b == std::byte{0}; }));
  EXPECT_EQ(desktop.globalLock(zeroed).value(), first);
  EXPECT_TRUE(desktop.globalUnlock(zeroed).value());  // still locked once
  EXPECT_FALSE(desktop.globalUnlock(zeroed).value());
  EXPECT_EQ(errorCode(desktop.globalUnlock(zeroed).error()), ERROR_NOT_LOCKED);
  EXPECT_TRUE(desktop.globalFree(zeroed));

  // A movable block of no bytes is allocated discarded.
  const HGLOBAL empty = desktop.globalAlloc(GMEM_MOVEABLE, 0).value();
  EXPECT_EQ(desktop.globalSize(empty).value(), 0u);
  EXPECT_EQ(errorCode(desktop.globalLock(empty).error()), ERROR_DISCARDED);
  EXPECT_TRUE(desktop.globalFree(empty));

  const HGLOBAL fixed = desktop.globalAlloc(0, 4).value();
  EXPECT_NE(desktop.globalLock(fixed).value(), nullptr);
  EXPECT_TRUE(desktop.globalFree(fixed));

  EXPECT_EQ(errorCode(desktop.globalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4).error()), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace vrel::win
