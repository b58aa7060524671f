#include "ui/feature/transfer_views.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vrel::ui {
namespace {

json::Value parsed(std::string_view text) { return json::parse(text, json::Mode{}).value(); }

json::Value transfer(std::string_view id, std::string_view status, std::string_view more = "") {
  return parsed(fmt::format(R"({{"event":"clipboard_transfer","id":"{}","status":"{}"{}}})", id, status, more));
}

TEST(FeatureText, NumbersAndByteSizes) {
  struct Number {
    const char* json;
    int64_t want;
  };
  const Number numbers[] = {
      {"42", 42},           {"-1", 0},        {"12.9", 12},  {"1e3", 1000},
      {"9223372036854775807", 9223372036854775807},         {"9223372036854775808", 0},
      {"1e300", 0},         {"-0.5", 0},      {"\"12\"", 0}, {"true", 0},
      {"null", 0},          {"[1]", 0},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.json);
    const json::Value value = parsed(n.json);
    EXPECT_EQ(featureNumber(&value), n.want);
  }
  EXPECT_EQ(featureNumber(nullptr), 0);

  struct Size {
    int64_t bytes;
    const char* want;
  };
  const Size sizes[] = {
      {-5, "0 octets"},          {0, "0 octets"},           {999, "999 octets"},
      {1000, "1.0 ko"},          {999'999, "1000.0 ko"},    {1'000'000, "1.0 Mo"},
      {999'999'999, "1000.0 Mo"}, {1'000'000'000, "1.00 Go"}, {1'234'567'890'123, "1234.57 Go"},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.bytes);
    EXPECT_EQ(featureByteSize(s.bytes), s.want);
  }
}

TEST(TransferViews, UpdatesAreReadAndIgnoredByTheirIdAndStatus) {
  ClipboardTransferViews views;
  EXPECT_FALSE(views.update(parsed(R"({"status":"transferring"})"))) << "no id";
  EXPECT_FALSE(views.update(transfer("t1", "paused"))) << "unknown status";
  EXPECT_FALSE(views.update(parsed(R"({"id":7,"status":"transferring"})"))) << "an id that is no text";
  EXPECT_TRUE(views.values.empty());
  EXPECT_EQ(views.sequence, 0u);

  ASSERT_TRUE(views.update(transfer("t1", "transferring",
                                    R"(,"direction":"receive","bytes_done":900,"bytes_total":500,"items":"3",)"
                                    R"("bytes_per_second":-4,"seconds_remaining":65.7,"message":"m")")));
  ClipboardTransferView view = views.values.at("t1");
  EXPECT_EQ(view.done, 500) << "done above a positive total is shown as the total";
  EXPECT_EQ(view.total, 500);
  EXPECT_EQ(view.items, 0);
  EXPECT_EQ(view.speed, 0);
  EXPECT_EQ(view.remaining, 65);
  EXPECT_EQ(view.direction, "receive");
  EXPECT_EQ(view.message, "m");

  views.values.at("t1").cancelRequested = true;
  ASSERT_TRUE(views.update(transfer("t1", "transferring", R"(,"bytes_done":900,"bytes_total":0)")));
  EXPECT_EQ(views.values.at("t1").done, 900) << "no total to hold it";
  EXPECT_TRUE(views.values.at("t1").cancelRequested) << "the cancel asked is kept";
  ASSERT_TRUE(views.update(transfer("t1", "failed", R"(,"message":"coupé")")));
  EXPECT_FALSE(views.update(transfer("t1", "transferring"))) << "an ended transfer never changes";
  EXPECT_FALSE(views.update(transfer("t1", "completed")));
  EXPECT_EQ(views.values.at("t1").status, "failed");
  EXPECT_EQ(views.values.at("t1").message, "coupé");
  EXPECT_EQ(views.sequence, 3u);
}

TEST(TransferViews, TheBoundRemovesOnlyTheOldestEndedView) {
  ClipboardTransferViews views;
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(views.update(transfer(fmt::format("a{:02}", i), "transferring")));
  EXPECT_EQ(views.values.size(), 17u) << "active views all stay";
  ASSERT_TRUE(views.update(transfer("a05", "completed")));
  EXPECT_EQ(views.values.size(), 16u);
  EXPECT_FALSE(views.values.contains("a05")) << "the only ended view goes at once";

  ASSERT_TRUE(views.update(transfer("a06", "cancelled")));
  ASSERT_TRUE(views.update(transfer("a07", "failed")));
  ASSERT_TRUE(views.update(transfer("n1", "preparing")));
  EXPECT_EQ(views.values.size(), 16u);
  EXPECT_FALSE(views.values.contains("a06")) << "the oldest ended view";
  EXPECT_TRUE(views.values.contains("a07"));
}

TEST(TransferViews, TheNewestActiveViewIsSelectedBeforeAnyEndedOne) {
  ClipboardTransferViews views;
  auto [none, noneActive] = views.selected();
  EXPECT_TRUE(none.id.empty());
  EXPECT_EQ(noneActive, 0);

  ASSERT_TRUE(views.update(transfer("b", "transferring")));
  ASSERT_TRUE(views.update(transfer("a", "preparing")));
  EXPECT_EQ(views.selected().first.id, "a");
  EXPECT_EQ(views.selected().second, 2);
  ASSERT_TRUE(views.update(transfer("b", "transferring")));
  EXPECT_EQ(views.selected().first.id, "b") << "the latest update";
  ASSERT_TRUE(views.update(transfer("b", "completed")));
  EXPECT_EQ(views.selected().first.id, "a") << "the running one before the newer ended one";
  EXPECT_EQ(views.selected().second, 1);
  ASSERT_TRUE(views.update(transfer("a", "failed")));
  EXPECT_EQ(views.selected().first.id, "a") << "the latest ended one";
  EXPECT_EQ(views.selected().second, 0);
}

}  // namespace
}  // namespace vrel::ui
