#include "clipboardhistory/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vrel::clipboardhistory {
namespace {

const WallTime kNow = WallTime{} + std::chrono::seconds(1'765'000'000);

Entry text(std::string id, std::string body, Duration age = 1min) {
  return Entry{.ID = std::move(id), .At = kNow - age, .Kind = std::string(kKindText), .Text = std::move(body)};
}

Entry image(std::string id, size_t base64Bytes) {
  return Entry{.ID = std::move(id), .At = kNow - 1min, .Kind = std::string(kKindImage),
               .ImageB64 = std::string(base64Bytes, 'A')};
}

std::vector<std::string> ids(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.ID);
  return out;
}

TEST(Weight, CountsTextImagePaddedFormatsAndPaths) {
  Entry e{.Formats = {{"text.txt", "abcd"}, {"text.html", "ab"}},
          .Kind = std::string(kKindFormats),
          .Text = "xy",
          .Paths = {"/a/b", "/c"},
          .ImageB64 = "QUJD"};
  // 2 + 4 + (8 + 4) + (4 + 2): representation names do not count.
  EXPECT_EQ(weight(e), 24u);
}

TEST(Prune, AppliesEachRule) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    int64_t days;
    std::vector<std::string> kept;
  };
  std::vector<Entry> many;
  for (int i = 0; i < 201; ++i) many.push_back(text("t" + std::to_string(i), "text " + std::to_string(i)));
  std::vector<std::string> first200;
  for (int i = 0; i < 200; ++i) first200.push_back("t" + std::to_string(i));

  const std::vector<Case> cases = {
      {"an entry older than the retention goes", {text("new", "a"), text("old", "b", 24h * 7 + 1s)}, 7, {"new"}},
      {"an entry exactly at the cut-off stays", {text("new", "a"), text("edge", "b", 24h * 7)}, 7, {"new", "edge"}},
      {"one day keeps only the last day", {text("a", "a", 23h), text("b", "b", 25h)}, 1, {"a"}},
      {"the 201st entry goes", many, 7, first200},
      {"the same text twice in a row keeps the newer", {text("new", "same"), text("old", "same")}, 7, {"new"}},
      {"the same text with another in between stays",
       {text("a", "same"), text("b", "other"), text("c", "same")}, 7, {"a", "b", "c"}},
      {"a repeat of a dropped entry's text compares with the kept one",
       {text("a", "same"), text("gone", "other", 24h * 30), text("c", "same")}, 7, {"a"}},
      {"files with the same paths are not text repeats",
       {Entry{.ID = "f1", .At = kNow, .Kind = "files", .Paths = {"/x"}},
        Entry{.ID = "f2", .At = kNow, .Kind = "files", .Paths = {"/x"}}}, 7, {"f1", "f2"}},
      {"a heavy entry goes while lighter older ones stay",
       {image("heavy85", 85u << 20), image("heavy50", 50u << 20), text("small", "s")}, 7, {"heavy85", "small"}},
      {"exactly 128 MiB in all stays", {image("a", 64u << 20), image("b", 64u << 20)}, 7, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = c.entries;
    Pruned pruned = prune(entries, c.days, kNow);
    EXPECT_EQ(ids(entries), c.kept);
    EXPECT_EQ(entries.size() + pruned.size(), c.entries.size());
    // Undone, the list is the one it was, in its order.
    restore(entries, std::move(pruned));
    EXPECT_EQ(entries, c.entries);
  }
}

}  // namespace
}  // namespace vrel::clipboardhistory
