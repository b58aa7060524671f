#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

// A movable block holding `bytes`, as a program prepares it for the clipboard.
HGLOBAL blockOf(Desktop& d, std::string_view bytes) {
  HGLOBAL h = d.globalAlloc(GMEM_MOVEABLE, bytes.size()).value();
  std::byte* p = d.globalLock(h).value();
  std::memcpy(p, bytes.data(), bytes.size());
  EXPECT_EQ(d.globalUnlock(h).value(), false);
  return h;
}

std::string bytesOf(Desktop& d, HGLOBAL h) {
  size_t size = d.globalSize(h).value();
  std::byte* p = d.globalLock(h).value();
  std::string out(reinterpret_cast<const char*>(p), size);
  (void)d.globalUnlock(h);
  return out;
}

HWND ownWindow(Desktop& d) {
  return d.createWindowEx(0, u"STATIC", u"VrelClipboardAgent", 0, 0, 0, 0, 0, HWND_MESSAGE, HINSTANCE{}).value();
}

std::vector<UINT> enumerated(Desktop& d) {
  std::vector<UINT> formats;
  for (UINT f = d.enumClipboardFormats(0).value(); f != 0; f = d.enumClipboardFormats(f).value()) formats.push_back(f);
  return formats;
}

TEST(Clipboard, ChangesNeedTheClipboardOpenByTheCaller) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  HGLOBAL text = blockOf(*d, "x");
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
  };
  std::vector<Case> cases{
      {"set", [&]() -> Result<void> { TRY(d->setClipboardData(CF_TEXT, text)); return ok(); }},
      {"empty", [&] { return d->emptyClipboard(); }},
      {"close", [&] { return d->closeClipboard(); }},
      {"get", [&]() -> Result<void> { TRY(d->getClipboardData(CF_TEXT)); return ok(); }},
      {"enumerate", [&]() -> Result<void> { TRY(d->enumClipboardFormats(0)); return ok(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.call();
    ASSERT_FALSE(r);
    EXPECT_EQ(errorCode(r.error()), ERROR_CLIPBOARD_NOT_OPEN);
  }
  // Open on another thread of the program does not count for this one.
  std::thread([&] { ASSERT_TRUE(d->openClipboard(window)); }).join();
  EXPECT_EQ(errorCode(d->emptyClipboard().error()), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(d->driver().clipboard().sequence, 1u);
  // The block stayed the program's: it may and must free it.
  EXPECT_TRUE(d->globalFree(text));
  EXPECT_TRUE(d->driver().globalMemory().faults.empty());
}

TEST(Clipboard, EmptyThenSetPublishesInOrderWithTheOpenerAsOwner) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  UINT marker = d->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value();
  DWORD before = d->getClipboardSequenceNumber();
  ASSERT_TRUE(d->openClipboard(window));
  ASSERT_TRUE(d->openClipboard(window));  // the holder may open it again
  ASSERT_TRUE(d->emptyClipboard());
  HGLOBAL text = blockOf(*d, std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(d->setClipboardData(CF_UNICODETEXT, text).value(), text);
  ASSERT_TRUE(d->setClipboardData(marker, blockOf(*d, "m")));
  ASSERT_TRUE(d->setClipboardData(CF_HDROP, blockOf(*d, "d")));
  // The number moved with each change while the clipboard is still open.
  EXPECT_EQ(d->getClipboardSequenceNumber(), before + 4);
  EXPECT_EQ(enumerated(*d), (std::vector<UINT>{CF_UNICODETEXT, marker, CF_HDROP}));
  // Setting a format again replaces it in place.
  ASSERT_TRUE(d->setClipboardData(marker, blockOf(*d, "n")));
  EXPECT_EQ(enumerated(*d), (std::vector<UINT>{CF_UNICODETEXT, marker, CF_HDROP}));
  EXPECT_EQ(bytesOf(*d, d->getClipboardData(marker).value()), "n");
  EXPECT_EQ(d->getClipboardData(CF_UNICODETEXT).value(), text);
  auto missing = d->getClipboardData(CF_DIB);
  ASSERT_FALSE(missing);
  EXPECT_EQ(errorCode(missing.error()), ERROR_SUCCESS);
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(errorCode(d->closeClipboard().error()), ERROR_CLIPBOARD_NOT_OPEN);

  EXPECT_EQ(d->getClipboardOwner(), window);
  EXPECT_EQ(d->getWindowThreadProcessId(window).processId, d->getCurrentProcessId());
  EXPECT_EQ(d->countClipboardFormats().value(), 3);
  EXPECT_TRUE(d->isClipboardFormatAvailable(marker));
  EXPECT_FALSE(d->isClipboardFormatAvailable(CF_DIB));
  ClipboardContent content = d->driver().clipboard();
  EXPECT_EQ(content.text(), "hi");
  EXPECT_EQ(content.formats[1].name, u"VrelDariroClipboardOriginV1");
  EXPECT_EQ(content.ownerProcess, d->getCurrentProcessId());
  EXPECT_EQ(d->driver().globalMemory().programBlocks(), 0u);
  EXPECT_TRUE(d->driver().globalMemory().faults.empty());
}

TEST(Clipboard, SetWithoutEmptyAddsBesideAnotherProgramsContent) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("copied")}, OtherProgram{4242, u"C:\\Tools\\copy.exe"}));
  HWND otherOwner = d->getClipboardOwner();
  EXPECT_EQ(d->getWindowThreadProcessId(otherOwner).processId, 4242u);
  EXPECT_EQ(d->queryFullProcessImageName(4242).value(), u"C:\\Tools\\copy.exe");
  HWND window = ownWindow(*d);
  ASSERT_TRUE(d->openClipboard(window));
  ASSERT_TRUE(d->setClipboardData(CF_HDROP, blockOf(*d, "d")));
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(d->getClipboardOwner(), otherOwner);
  ClipboardContent content = d->driver().clipboard();
  ASSERT_EQ(content.formats.size(), 2u);
  EXPECT_EQ(content.text(), "copied");
  EXPECT_EQ(content.formats[1].format, CF_HDROP);
}

TEST(Clipboard, OpenerWithoutWindowCannotSetAfterEmptying) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->openClipboard(kNoWindow));
  ASSERT_TRUE(d->emptyClipboard());
  HGLOBAL h = blockOf(*d, "x");
  EXPECT_EQ(errorCode(d->setClipboardData(CF_TEXT, h).error()), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(d->getClipboardOwner(), kNoWindow);
  EXPECT_TRUE(d->globalFree(h));  // refused, so still the program's
  EXPECT_EQ(errorCode(d->openClipboard(HWND{0x999}).error()), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Clipboard, DelayedRenderingAndForeignHandlesAreRefused) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->openClipboard(ownWindow(*d)));
  EXPECT_EQ(errorCode(d->setClipboardData(CF_TEXT, HGLOBAL{}).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(d->setClipboardData(CF_TEXT, HGLOBAL{0x4444}).error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(errorCode(d->setClipboardData(0, blockOf(*d, "x")).error()), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(d->driver().globalMemory().faults.size(), 1u);  // the unknown handle
}

TEST(Clipboard, TakenBlocksBelongToTheClipboard) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  ASSERT_TRUE(d->openClipboard(window));
  ASSERT_TRUE(d->emptyClipboard());
  HGLOBAL taken = blockOf(*d, "first");
  ASSERT_TRUE(d->setClipboardData(CF_TEXT, taken));
  HGLOBAL kept = blockOf(*d, "not given");
  // A block the clipboard took is never freed by its giver.
  auto freed = d->globalFree(taken);
  ASSERT_FALSE(freed);
  EXPECT_EQ(errorCode(freed.error()), ERROR_INVALID_HANDLE);
  EXPECT_EQ(bytesOf(*d, d->getClipboardData(CF_TEXT).value()), "first");  // still intact
  // Nor handed over twice.
  EXPECT_EQ(errorCode(d->setClipboardData(CF_OEMTEXT, taken).error()), ERROR_INVALID_HANDLE);

  GlobalMemoryState memory = d->driver().globalMemory();
  EXPECT_EQ(memory.programBlocks(), 1u);  // `kept`
  ASSERT_EQ(memory.faults.size(), 2u);
  EXPECT_NE(memory.faults[0].find("GlobalFree"), std::string::npos);
  EXPECT_NE(memory.faults[0].find("the clipboard owns this block"), std::string::npos);

  // Replacing the format frees the replaced block; emptying frees the rest.
  ASSERT_TRUE(d->setClipboardData(CF_TEXT, blockOf(*d, "second")));
  ASSERT_TRUE(d->emptyClipboard());
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_TRUE(d->globalFree(kept));
  memory = d->driver().globalMemory();
  EXPECT_TRUE(memory.blocks.empty());
  // A free after the clipboard let it go is a free of a freed block.
  EXPECT_FALSE(d->globalFree(taken));
  EXPECT_NE(d->driver().globalMemory().faults.back().find("already freed by the clipboard"), std::string::npos);
}

TEST(Clipboard, ReadersGetTheClipboardsBlocks) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->driver().copy(std::vector{ClipboardData{CF_DIB, {}, {std::byte{1}, std::byte{2}, std::byte{3}}}}));
  ASSERT_TRUE(d->openClipboard(ownWindow(*d)));
  HGLOBAL h = d->getClipboardData(CF_DIB).value();
  EXPECT_EQ(d->getClipboardData(CF_DIB).value(), h);  // the same block each time
  EXPECT_EQ(d->globalSize(h).value(), 3u);
  EXPECT_EQ(bytesOf(*d, h), "\x01\x02\x03");
  EXPECT_FALSE(d->globalFree(h));  // the reader may not free it
  ASSERT_TRUE(d->closeClipboard());
  GlobalMemoryState memory = d->driver().globalMemory();
  EXPECT_EQ(memory.programBlocks(), 0u);
  EXPECT_EQ(memory.faults.size(), 1u);
  // When another program copies, the old block goes.
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("new")}));
  EXPECT_TRUE(d->driver().globalMemory().blocks.empty());
}

TEST(Clipboard, AnotherProgramHoldsItOpen) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  ASSERT_TRUE(d->driver().holdClipboard());
  auto refused = d->openClipboard(window);
  ASSERT_FALSE(refused);
  EXPECT_EQ(errorCode(refused.error()), ERROR_ACCESS_DENIED);
  EXPECT_NE(d->driver().clipboard().openThread, 0u);
  // Another program's copy fails the same way while the holder keeps it.
  EXPECT_FALSE(d->driver().copy(std::vector{clipboardText("x")}, OtherProgram{5000, u"C:\\b.exe"}));
  d->driver().releaseClipboard();
  ASSERT_TRUE(d->openClipboard(window));
  // While we hold it, the others' copy and hold fail.
  EXPECT_FALSE(d->driver().copy(std::vector{clipboardText("x")}));
  EXPECT_FALSE(d->driver().holdClipboard());
  ASSERT_TRUE(d->closeClipboard());

  // A hold for a while ends by itself; a caller retrying gets through.
  ASSERT_TRUE(d->driver().holdClipboard(std::chrono::milliseconds(30)));
  EXPECT_FALSE(d->openClipboard(window));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool opened = false;
  while (!opened && std::chrono::steady_clock::now() < until) {
    opened = d->openClipboard(window).has_value();
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(opened);
  ASSERT_TRUE(d->closeClipboard());

  // A copy given patience waits for the clipboard: for a hold for a while to end, for a
  // holder to close it; past its patience it fails.
  constexpr std::chrono::seconds kPatience{10};
  ASSERT_TRUE(d->driver().holdClipboard(std::chrono::milliseconds(30)));
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("after the hold")}, OtherProgram{5000, u"C:\\b.exe"}, kPatience));
  EXPECT_EQ(d->driver().clipboard().text(), "after the hold");
  ASSERT_TRUE(d->openClipboard(window));
  auto copying = std::async(std::launch::async, [&] {
    return d->driver().copy(std::vector{clipboardText("after the close")}, OtherProgram{5000, u"C:\\b.exe"}, kPatience);
  });
  EXPECT_EQ(copying.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ASSERT_TRUE(d->closeClipboard());
  ASSERT_TRUE(copying.get());
  EXPECT_EQ(d->driver().clipboard().text(), "after the close");
  ASSERT_TRUE(d->driver().holdClipboard());
  EXPECT_FALSE(d->driver().copy(std::vector{clipboardText("x")}, OtherProgram{5000, u"C:\\b.exe"}, std::chrono::milliseconds(20)));
  d->driver().releaseClipboard();
}

TEST(Clipboard, EndingReleasesWhatAThreadOrProgramHeld) {
  auto d = Desktop::create();
  std::thread([&] {
    HWND window = ownWindow(*d);
    ASSERT_TRUE(d->openClipboard(window));
    ASSERT_TRUE(d->emptyClipboard());
  }).join();
  // The thread ended with the clipboard open: it is closed, and its window no longer owns it.
  EXPECT_EQ(d->driver().clipboard().openThread, 0u);
  EXPECT_EQ(d->getClipboardOwner(), kNoWindow);

  ASSERT_TRUE(d->driver().holdClipboard(std::nullopt, OtherProgram{4300, u"C:\\x.exe"}));
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("held")}, OtherProgram{4300, u"C:\\x.exe"}));
  d->driver().endProcess(4300);
  ClipboardContent content = d->driver().clipboard();
  EXPECT_EQ(content.openThread, 0u);
  EXPECT_EQ(content.owner, kNoWindow);
  EXPECT_EQ(content.text(), "held");  // the content outlives its owner
  EXPECT_FALSE(d->queryFullProcessImageName(4300));
}

TEST(Clipboard, SequenceNumbers) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  DWORD start = d->getClipboardSequenceNumber();
  EXPECT_NE(start, 0u);
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("a"), clipboardHtml("<b>a</b>")}));
  EXPECT_EQ(d->getClipboardSequenceNumber(), start + 3);  // empty, then each set
  // Opening, reading and closing change nothing.
  ASSERT_TRUE(d->openClipboard(window));
  ASSERT_TRUE(d->getClipboardData(CF_UNICODETEXT));
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(d->getClipboardSequenceNumber(), start + 3);

  // The 32-bit number wraps past 0, which only a refused access reads.
  d->driver().setClipboardSequence(0xFFFFFFFE);
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("b")}));
  EXPECT_EQ(d->getClipboardSequenceNumber(), 1u);
  d->failCall("GetClipboardSequenceNumber", ERROR_ACCESS_DENIED);
  EXPECT_EQ(d->getClipboardSequenceNumber(), 0u);
  EXPECT_EQ(d->getClipboardSequenceNumber(), 1u);
}

TEST(Clipboard, RegisteredFormats) {
  auto d = Desktop::create();
  UINT origin = d->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value();
  UINT alternative = d->registerClipboardFormat(u"Vrel.Clipboard.FileAlternative.v1").value();
  EXPECT_GE(origin, kFirstRegisteredFormat);
  EXPECT_LE(alternative, 0xFFFFu);
  EXPECT_NE(origin, alternative);
  struct Case {
    std::u16string name;
    UINT expected;
  };
  for (const Case& c : std::vector<Case>{{u"vreldarirocliPBOARDORIGINV1", origin},
                                         {u"VRELDARIROCLIPBOARDORIGINV1", origin},
                                         {u"vrel.clipboard.filealternative.v1", alternative}}) {
    SCOPED_TRACE(utf16::toUtf8(c.name));
    EXPECT_EQ(d->registerClipboardFormat(c.name).value(), c.expected);
  }
  EXPECT_EQ(d->getClipboardFormatName(origin).value(), u"VrelDariroClipboardOriginV1");  // as first given
  EXPECT_EQ(errorCode(d->getClipboardFormatName(CF_UNICODETEXT).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(d->getClipboardFormatName(0xFFFE).error()), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorCode(d->registerClipboardFormat(u"").error()), ERROR_INVALID_NAME);
  EXPECT_EQ(errorCode(d->registerClipboardFormat(std::u16string(256, u'x')).error()), ERROR_INVALID_PARAMETER);

  // Window classes share the table: a class and a format of one name have one atom.
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.lpszClassName = u"PNG";
  wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
  ATOM atom = d->registerClassEx(wc).value();
  EXPECT_EQ(d->registerClipboardFormat(u"png").value(), atom);

  // A format another program sets by name is the one this program registers.
  ASSERT_TRUE(d->driver().copy(std::vector{ClipboardData{0, u"HTML Format", {std::byte{'x'}}}}));
  EXPECT_TRUE(d->isClipboardFormatAvailable(d->registerClipboardFormat(u"HTML Format").value()));
}

TEST(Clipboard, UnicodeTextIsSynthesisedFromAnsiText) {
  auto d = Desktop::create();
  std::vector<std::byte> ansi;
  for (char c : std::string("caf\xE9 \x80\0junk", 11)) ansi.push_back(static_cast<std::byte>(c));
  ASSERT_TRUE(d->driver().copy(std::vector{ClipboardData{CF_TEXT, {}, ansi}}));
  EXPECT_TRUE(d->isClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(d->openClipboard(ownWindow(*d)));
  EXPECT_EQ(enumerated(*d), (std::vector<UINT>{CF_TEXT, CF_UNICODETEXT}));
  HGLOBAL h = d->getClipboardData(CF_UNICODETEXT).value();
  EXPECT_EQ(d->globalSize(h).value(), 14u);  // six units and the NUL
  ASSERT_TRUE(d->closeClipboard());
  ClipboardContent content = d->driver().clipboard();
  EXPECT_EQ(content.text(), "café €");
  EXPECT_TRUE(content.formats[1].synthesized);

  // A program that sets Unicode text itself gets no synthesis, and nothing is synthesised
  // while the writer still has the clipboard open.
  ASSERT_TRUE(d->openClipboard(ownWindow(*d)));
  ASSERT_TRUE(d->emptyClipboard());
  ASSERT_TRUE(d->setClipboardData(CF_TEXT, blockOf(*d, std::string("a\0", 2))));
  EXPECT_FALSE(d->isClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(d->setClipboardData(CF_UNICODETEXT, blockOf(*d, std::string("b\0\0\0", 4))));
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_EQ(d->driver().clipboard().text(), "b");
  EXPECT_EQ(d->countClipboardFormats().value(), 2);
}

TEST(Clipboard, InjectedFailures) {
  auto d = Desktop::create();
  HWND window = ownWindow(*d);
  UINT marker = d->registerClipboardFormat(u"marker").value();
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardText("t")}));
  // Busy for two attempts, then free: a caller that retries gets through on the third.
  d->failCall("OpenClipboard", ERROR_ACCESS_DENIED, 2);
  EXPECT_FALSE(d->openClipboard(window));
  EXPECT_FALSE(d->openClipboard(window));
  ASSERT_TRUE(d->openClipboard(window));
  for (const char* call : {"EmptyClipboard", "SetClipboardData", "GetClipboardData", "EnumClipboardFormats",
                           "CountClipboardFormats", "RegisterClipboardFormatW", "GetClipboardFormatNameW"}) {
    SCOPED_TRACE(call);
    d->failCall(call, ERROR_NOT_ENOUGH_MEMORY);
  }
  HGLOBAL h = blockOf(*d, "m");
  EXPECT_FALSE(d->emptyClipboard());
  EXPECT_FALSE(d->setClipboardData(marker, h));
  EXPECT_FALSE(d->getClipboardData(CF_UNICODETEXT));
  EXPECT_FALSE(d->enumClipboardFormats(0));
  EXPECT_FALSE(d->countClipboardFormats());
  EXPECT_FALSE(d->registerClipboardFormat(u"other"));
  EXPECT_FALSE(d->getClipboardFormatName(marker));
  d->failCall("IsClipboardFormatAvailable", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(d->isClipboardFormatAvailable(CF_UNICODETEXT));
  d->failCall("GetClipboardOwner", ERROR_ACCESS_DENIED);
  EXPECT_EQ(d->getClipboardOwner(), kNoWindow);
  d->failCall("CloseClipboard", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(d->closeClipboard());
  ASSERT_TRUE(d->closeClipboard());
  // The failed calls changed nothing.
  EXPECT_EQ(d->driver().clipboard().text(), "t");
  EXPECT_TRUE(d->globalFree(h));
}

}  // namespace
}  // namespace vrel::win
