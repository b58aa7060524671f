#include "clipboardproto/update.h"

#include <gtest/gtest.h>

#include <cctype>

#include "clipboardproto/frame.h"

namespace vrel::clipboardproto {
namespace {

const std::string kOrigin(32, 'a');

Update updateOf(std::string text, std::uint64_t revision = 1) {
  std::string hash = HashText(text);
  return Update{.Origin = kOrigin, .Revision = revision, .Hash = std::move(hash), .Text = std::move(text)};
}

TEST(ClipboardUpdate, HashIsLowerCaseHexSha256) {
  EXPECT_EQ(HashText(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HashText("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ClipboardUpdate, AcceptsEmptyAndLargestTexts) {
  EXPECT_TRUE(ValidateUpdate(updateOf("")));
  EXPECT_TRUE(ValidateUpdate(updateOf(std::string(MaxTextBytes, 'x'))));
  EXPECT_TRUE(ValidateUpdate(updateOf("Grüße, 世界", 18446744073709551615u)));
  // Only the origin's length is checked, not its characters.
  Update anyOrigin = updateOf("x");
  anyOrigin.Origin = std::string(32, '?');
  EXPECT_TRUE(ValidateUpdate(anyOrigin));
}

TEST(ClipboardUpdate, RefusesTheFirstRuleBroken) {
  const auto with = [](Update u, auto change) {
    change(u);
    return u;
  };
  std::string upperHash = HashText("x");
  for (char& c : upperHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    Update update;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"origin of 31 characters", with(updateOf("x"), [](Update& u) { u.Origin.pop_back(); }), kErrOriginLength},
      {"origin of 33 characters", with(updateOf("x"), [](Update& u) { u.Origin += "a"; }), kErrOriginLength},
      {"origin before revision", with(updateOf("x", 0), [](Update& u) { u.Origin.clear(); }), kErrOriginLength},
      {"revision 0", updateOf("x", 0), kErrZeroRevision},
      {"invalid UTF-8", updateOf("a\xff"), kErrTextNotUtf8},
      {"a surrogate", updateOf("\xed\xa0\x80"), kErrTextNotUtf8},
      {"one byte over 4 MiB, hash matching", updateOf(std::string(MaxTextBytes + 1, 'x')), kErrTextTooLarge},
      {"upper-case hash", with(updateOf("x"), [&](Update& u) { u.Hash = upperHash; }), kErrHashMismatch},
      {"hash of another text", with(updateOf("x"), [](Update& u) { u.Hash = HashText("y"); }), kErrHashMismatch},
      {"empty hash", with(updateOf(""), [](Update& u) { u.Hash.clear(); }), kErrHashMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = ValidateUpdate(c.update);
    ASSERT_FALSE(valid);
    EXPECT_EQ(valid.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vrel::clipboardproto
