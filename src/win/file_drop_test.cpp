#include "win/file_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"

namespace vrel::win {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// A header with the given list offset and wide flag, then `list`.
std::vector<std::byte> block(uint32_t offset, int32_t wide, const std::vector<std::byte>& list) {
  DROPFILES header;
  header.pFiles = offset;
  header.fWide = wide;
  std::vector<std::byte> out(sizeof header + list.size());
  std::memcpy(out.data(), &header, sizeof header);
  std::copy(list.begin(), list.end(), out.begin() + sizeof header);
  return out;
}

TEST(FileDrop, EncodesTheShellLayout) {
  std::vector<std::u16string> one{u"C:\\a.txt"};
  auto encoded = encodeFileDrop(one).value();
  ASSERT_EQ(encoded.size(), 40u);  // 20 + 2 × (8 + 2)
  EXPECT_EQ(std::vector<std::byte>(encoded.begin(), encoded.begin() + 20),
            bytes({20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::byte>(encoded.begin() + 20, encoded.begin() + 24), bytes({'C', 0, ':', 0}));
  EXPECT_EQ(std::vector<std::byte>(encoded.end() - 4, encoded.end()), bytes({0, 0, 0, 0}));

  std::vector<std::u16string> many{u"C:\\a.txt", u"\\\\server\\share\\é\U0001F600.png", u"D:\\dossier"};
  EXPECT_EQ(parseFileDrop(encodeFileDrop(many).value()).value(), many);
  EXPECT_TRUE(parseFileDrop(encodeFileDrop({}).value()).value().empty());
  for (const std::u16string& bad : {std::u16string(), std::u16string(u"a\0b", 3)}) {
    std::vector<std::u16string> paths{bad};
    EXPECT_FALSE(encodeFileDrop(paths));
  }
}

TEST(FileDrop, MalformedBlocksAreErrors) {
  struct Case {
    const char* name;
    std::vector<std::byte> block;
    const char* error;
  };
  const std::vector<std::byte> path = bytes({'a', 0, 0, 0, 0, 0});
  std::vector<Case> cases{
      {"empty", {}, "file drop block shorter than its header"},
      {"short header", bytes({20, 0, 0, 0, 0, 0}), "file drop block shorter than its header"},
      {"offset inside the header", block(8, 1, path), "file drop list offset out of range"},
      {"offset past the end", block(27, 1, path), "file drop list offset out of range"},
      {"offset far past the end", block(0xFFFFFFFF, 1, path), "file drop list offset out of range"},
      {"no list at all", block(20, 1, {}), "file drop list not terminated"},
      {"path without its NUL", block(20, 1, bytes({'a', 0, 'b', 0})), "file drop list not terminated"},
      {"list without its end", block(20, 1, bytes({'a', 0, 0, 0})), "file drop list not terminated"},
      {"odd byte at the end", block(20, 1, bytes({'a', 0, 0, 0, 0})), "file drop list not terminated"},
      {"narrow list without its end", block(20, 0, bytes({'a', 0})), "file drop list not terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseFileDrop(c.block);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text(), c.error);
  }
  // A list may start after the header, and older programs list ANSI paths.
  EXPECT_EQ(parseFileDrop(block(24, 1, bytes({9, 9, 9, 9, 'b', 0, 0, 0, 0, 0}))).value(), std::vector<std::u16string>{u"b"});
  EXPECT_EQ(parseFileDrop(block(20, 0, bytes({'C', ':', '\\', 0xE9, 0, 'x', 0, 0}))).value(),
            (std::vector<std::u16string>{u"C:\\é", u"x"}));
}

TEST(FileDrop, DragQueryFileReadsABlock) {
  auto d = Desktop::create();
  std::vector<std::u16string> paths{u"C:\\Users\\léa\\photo.png", u"C:\\b"};
  ASSERT_TRUE(d->driver().copy(std::vector{clipboardFiles(paths).value()}));
  ASSERT_TRUE(d->openClipboard(kNoWindow));
  HDROP drop = d->getClipboardData(CF_HDROP).value();
  EXPECT_EQ(d->dragQueryFile(drop, 0xFFFFFFFF, {}).value(), 2u);
  EXPECT_EQ(d->dragQueryFile(drop, 0, {}).value(), 22u);
  std::array<char16_t, 23> full{};
  EXPECT_EQ(d->dragQueryFile(drop, 0, full).value(), 22u);
  EXPECT_EQ(std::u16string(full.data()), paths[0]);
  std::array<char16_t, 3> cut{};
  EXPECT_EQ(d->dragQueryFile(drop, 1, cut).value(), 2u);
  EXPECT_EQ(std::u16string(cut.data()), u"C:");
  EXPECT_EQ(d->dragQueryFile(drop, 2, {}).value(), 0u);
  ASSERT_TRUE(d->closeClipboard());

  // Another program's malformed drop is an error of the call, not a read past the block.
  ASSERT_TRUE(d->driver().copy(std::vector{ClipboardData{CF_HDROP, {}, block(20, 1, bytes({'a', 0}))}}));
  ASSERT_TRUE(d->openClipboard(kNoWindow));
  auto count = d->dragQueryFile(d->getClipboardData(CF_HDROP).value(), 0xFFFFFFFF, {});
  ASSERT_FALSE(count);
  EXPECT_EQ(errorCode(count.error()), ERROR_INVALID_DATA);
  EXPECT_EQ(count.error().text(), "file drop list not terminated");
  ASSERT_TRUE(d->closeClipboard());
  EXPECT_FALSE(d->driver().clipboard().files());
  EXPECT_EQ(errorCode(d->dragQueryFile(HGLOBAL{0x77}, 0, {}).error()), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace vrel::win
