#include "clipboardagent/clipboard_access.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/utf16.h"
#include "clipboardagent/agent_test_support.h"
#include "win/constants.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::clipboardagent {
namespace {

using test_support::LineSink;
using test_support::markerData;

std::vector<std::byte> utf16Block(std::u16string units) {
  std::vector<std::byte> bytes(units.size() * 2);
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

// The primitives on a test's desktop, called from the test's thread as the agent's main thread.
class ClipboardAccessTest : public ::testing::Test {
 protected:
  ClipboardAccessTest()
      : desktop(win::Desktop::create()),
        output(std::make_shared<Output>(sink)),
        tracer(*desktop, output, systemClock()) {
    window = desktop->createWindowEx(0, u"STATIC", u"VrelClipboardAgent", 0, 0, 0, 0, 0, win::HWND_MESSAGE,
                                     win::HINSTANCE{})
                 .value();
    markerFormat = desktop->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value();
    access.emplace(*desktop, tracer, window, markerFormat, [this](Duration d) { waits.push_back(d); });
  }
  win::Driver& driver() { return desktop->driver(); }
  void copy(std::vector<win::ClipboardData> formats) { ASSERT_TRUE(driver().copy(formats)); }

  std::shared_ptr<win::Desktop> desktop;
  LineSink sink;
  std::shared_ptr<Output> output;
  Tracer tracer;
  win::HWND window{};
  win::UINT markerFormat = 0;
  std::vector<Duration> waits;
  std::optional<ClipboardAccess> access;
};

TEST_F(ClipboardAccessTest, OpenTriesEightTimesWithGrowingWaits) {
  ASSERT_TRUE(driver().holdClipboard());
  auto opened = access->openClipboard();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "presse-papiers Windows occupé: " + win::systemError(win::ERROR_ACCESS_DENIED).text());
  EXPECT_EQ(win::errorCode(opened.error()), win::ERROR_ACCESS_DENIED);
  const std::vector<Duration> expected{15ms, 25ms, 35ms, 45ms, 55ms, 65ms, 75ms, 85ms};
  EXPECT_EQ(waits, expected);

  // Free after some attempts: no more waits than the failures made.
  waits.clear();
  driver().releaseClipboard();
  desktop->failCall("OpenClipboard", win::ERROR_ACCESS_DENIED, 3);
  ASSERT_TRUE(access->openClipboard());
  EXPECT_EQ(waits, (std::vector<Duration>{15ms, 25ms, 35ms}));
  ASSERT_TRUE(desktop->closeClipboard());
}

TEST_F(ClipboardAccessTest, ReadsTextAndItsMarker) {
  struct Case {
    const char* name;
    std::vector<win::ClipboardData> formats;
    TextRead expected;
  };
  const std::u16string loneSurrogate{u'a', char16_t(0xD800), u'b', u'\0'};
  const Case cases[] = {
      {"text with its marker", {win::clipboardText("héllo"), markerData("vrel-clipboard-v1:x:1:y")}, {true, "héllo", "vrel-clipboard-v1:x:1:y"}},
      {"no marker", {win::clipboardText("abc")}, {true, "abc", ""}},
      {"no NUL: read to the end", {{win::CF_UNICODETEXT, {}, utf16Block(u"abc")}}, {true, "abc", ""}},
      {"NUL in the middle", {{win::CF_UNICODETEXT, {}, utf16Block(std::u16string(u"ab\0cd\0", 6))}}, {true, "ab", ""}},
      {"lone surrogate", {{win::CF_UNICODETEXT, {}, utf16Block(loneSurrogate)}}, {true, "a\xEF\xBF\xBD" "b", ""}},
      {"marker over 2048 bytes", {win::clipboardText("t"), markerData(std::string(1024, 'm'))}, {true, "t", ""}},
      {"marker of 2048 bytes", {win::clipboardText("t"), markerData(std::string(1023, 'm'))}, {true, "t", std::string(1023, 'm')}},
      {"no text", {markerData("m")}, {false, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.formats);
    auto read = access->readClipboard();
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->found, c.expected.found);
    EXPECT_EQ(read->text, c.expected.text);
    EXPECT_EQ(read->marker, c.expected.marker);
    EXPECT_EQ(driver().clipboard().openThread, 0u);  // closed again
  }
  EXPECT_TRUE(driver().globalMemory().faults.empty());
}

TEST_F(ClipboardAccessTest, TextOverTheLimitsAndFailedReads) {
  // 4 Mi units and the NUL fit the block limit; one more unit does not.
  copy({{win::CF_UNICODETEXT, {}, utf16Block(std::u16string(kMaxTextGlobalBytes / 2 + 1, u'a'))}});
  auto read = access->readClipboard();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(kClipboardTooLarge));
  EXPECT_EQ(read.error().text(), "taille clipboard invalide");

  // Within the block limit but over 4 MiB once in UTF-8.
  std::string euros;
  for (int i = 0; i < 1'500'000; ++i) euros += "€";  // 3 MB of UTF-16, 4.5 MB of UTF-8
  copy({win::clipboardText(euros)});
  read = access->readClipboard();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is(kClipboardTooLarge));
  EXPECT_EQ(read.error().text(), "texte clipboard invalide");

  copy({win::clipboardText("abc")});
  desktop->failCall("GetClipboardData", win::ERROR_ACCESS_DENIED);
  read = access->readClipboard();
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().is(kClipboardTooLarge));
  EXPECT_EQ(read.error().text(), "GetClipboardData: " + win::systemError(win::ERROR_ACCESS_DENIED).text());

  ASSERT_TRUE(driver().holdClipboard());
  read = access->readClipboard();
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().is(kClipboardTooLarge));
  EXPECT_TRUE(read.error().text().starts_with("presse-papiers Windows occupé: "));
  driver().releaseClipboard();
}

TEST_F(ClipboardAccessTest, WritesTextAndMarker) {
  ASSERT_TRUE(access->writeClipboard("héllo", "vrel-clipboard-v1:m"));
  win::ClipboardContent content = driver().clipboard();
  ASSERT_EQ(content.formats.size(), 2u);
  EXPECT_EQ(content.formats[0].format, win::CF_UNICODETEXT);
  EXPECT_EQ(content.text(), "héllo");
  EXPECT_EQ(content.formats[1].format, markerFormat);
  EXPECT_EQ(content.formats[1].bytes, utf16Block(std::u16string(u"vrel-clipboard-v1:m\0", 20)));
  EXPECT_EQ(content.owner, window);
  EXPECT_EQ(content.openThread, 0u);

  // An empty marker is written too, as a lone NUL.
  ASSERT_TRUE(access->writeClipboard("", ""));
  content = driver().clipboard();
  ASSERT_EQ(content.formats.size(), 2u);
  EXPECT_EQ(content.formats[1].bytes, utf16Block(std::u16string(1, u'\0')));

  const win::GlobalMemoryState memory = driver().globalMemory();
  EXPECT_EQ(memory.programBlocks(), 0u);
  EXPECT_TRUE(memory.faults.empty());
}

TEST_F(ClipboardAccessTest, RefusedAndFailedWritesFreeWhatTheClipboardDidNotTake) {
  copy({win::clipboardText("before")});
  const win::DWORD before = driver().clipboard().sequence;
  struct Case {
    const char* name;
    std::string text;
    std::string marker;
    const char* failCall;
    std::string error;
    bool touched;  // the clipboard changed
  };
  const std::string denied = win::systemError(win::ERROR_ACCESS_DENIED).text();
  const Case cases[] = {
      {"marker of 513 bytes", "t", std::string(513, 'm'), nullptr, "marqueur clipboard invalide", false},
      {"invalid UTF-8", "a\xff", "", nullptr, "texte clipboard invalide", false},
      {"over 4 MiB", std::string(kMaxTextBytes + 1, 'a'), "", nullptr, "texte clipboard invalide", false},
      {"no memory", "t", "m", "GlobalAlloc", "GlobalAlloc: " + win::systemError(win::ERROR_ACCESS_DENIED).text(), false},
      {"busy", "t", "m", "OpenClipboard", "presse-papiers Windows occupé: " + denied, false},
      {"empty fails", "t", "m", "EmptyClipboard", "EmptyClipboard: " + denied, false},
      {"text not set", "t", "m", "SetClipboardData", "SetClipboardData text: " + denied, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failCall != nullptr) desktop->failCall(c.failCall, win::ERROR_ACCESS_DENIED, std::string(c.failCall) == "OpenClipboard" ? 8 : 1);
    auto written = access->writeClipboard(c.text, c.marker);
    desktop->clearFailures();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), c.error);
    if (!c.touched) {
      EXPECT_EQ(driver().clipboard().sequence, before);
    }
    const win::GlobalMemoryState memory = driver().globalMemory();
    EXPECT_EQ(memory.programBlocks(), 0u);
    EXPECT_TRUE(memory.faults.empty());
    EXPECT_EQ(driver().clipboard().openThread, 0u);
  }
}

TEST_F(ClipboardAccessTest, BytesToAndFromGlobalMemory) {
  const std::string png = "\x89PNG\r\n\x1a\n-bytes";
  const win::HGLOBAL block = access->allocBytes(png).value();
  EXPECT_EQ(desktop->globalSize(block).value(), png.size());
  ASSERT_TRUE(access->openClipboard());
  ASSERT_TRUE(desktop->emptyClipboard());
  ASSERT_TRUE(desktop->setClipboardData(win::CF_DIB, block));
  EXPECT_EQ(access->globalBytes(win::CF_DIB, png.size()).value(), png);
  EXPECT_EQ(access->globalBytes(win::CF_DIB, png.size() - 1).error().text(), "clipboard image exceeds limit");
  EXPECT_EQ(win::errorCode(access->globalBytes(win::CF_HDROP, 100).error()), win::ERROR_SUCCESS);
  ASSERT_TRUE(desktop->closeClipboard());

  desktop->failCall("GlobalLock", win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(win::errorCode(access->allocBytes("abc").error()), win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(driver().globalMemory().programBlocks(), 0u);
  EXPECT_TRUE(driver().globalMemory().faults.empty());
}

}  // namespace
}  // namespace vrel::clipboardagent
