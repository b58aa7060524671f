#include "clipboardhistory/entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"

namespace vrel::clipboardhistory {
namespace {

TEST(Summary, PreviewsAndAvailabilityByKind) {
  TempFolder folder;
  const std::string present = folder.path() + "/rapport.pdf";
  const std::string second = folder.path() + "/notes.txt";
  writeText(present, "x");
  writeText(second, "y");
  const std::string gone = folder.path() + "/gone.png";

  struct Case {
    std::string name;
    Entry entry;
    std::string preview;
    bool available;
  };
  const std::string eighty(80, 'a');
  const std::string eightyAccents = [] {
    std::string s;
    for (int i = 0; i < 81; ++i) s += "é";
    return s;
  }();
  const std::vector<Case> cases = {
      {"text on one line", {.Kind = "text", .Text = "ligne 1\r\nligne 2\nfin"}, "ligne 1  ligne 2 fin", true},
      {"80 characters stay whole", {.Kind = "text", .Text = eighty}, eighty, true},
      {"81 characters are cut to 80 and an ellipsis", {.Kind = "text", .Text = eighty + "b"}, eighty + "…", true},
      {"the cut counts characters, not bytes",
       {.Kind = "text", .Text = eightyAccents},
       eightyAccents.substr(0, 160) + "…",
       true},
      {"one file by its name", {.Kind = "files", .Paths = {present}}, "rapport.pdf", true},
      {"several files", {.Kind = "files", .Paths = {present, second}}, "rapport.pdf et autres fichiers", true},
      {"a deleted file", {.Kind = "files", .Paths = {gone}}, "gone.png", false},
      {"any deleted file of several", {.Kind = "files", .Paths = {present, gone}},
       "rapport.pdf et autres fichiers", false},
      {"an image by value", {.Kind = "image", .ImageB64 = "iVBO"}, "Image", true},
      {"a received image that is gone", {.Kind = "image", .Paths = {gone}}, "gone.png", false},
      {"formats by their text", {.Formats = {{"text.txt", "a\nb"}}, .Kind = "formats"}, "a b", true},
      {"formats without text", {.Formats = {{"image.png", "png"}}, .Kind = "formats"}, "Image / texte enrichi", true},
      {"formats by reference whose file is gone", {.Kind = "formats", .Paths = {gone}}, "Image / texte enrichi",
       false},
      {"another kind", {.Kind = "other"}, "Image", true},
      {"invalid bytes of a formats text read as U+FFFD",
       {.Formats = {{"text.txt", "y\xaf<\xdf\xa7\x9d\xe9\xf7\x1d"}}, .Kind = "formats"},
       "y\uFFFD<\u07E7\uFFFD\uFFFD\uFFFD ",
       true},
      {"every line end and control of a text reads as a blank",
       {.Kind = "text", .Text = "a\tb\vc\fd\u0085e\u2028f\u2029g\x7fh\x1bi\u009bj"},
       "a b c d e f g h i j",
       true},
      {"and of a formats text", {.Formats = {{"text.txt", "a\r\nb"}}, .Kind = "formats"}, "a  b", true},
      {"a file name ends at its first line end", {.Kind = "files", .Paths = {"/x/rapport\nfinal.pdf"}}, "rapport",
       false},
      {"whichever line end it is",
       {.Kind = "files", .Paths = {"/x/a\tb\rc", "/x/d\u2028e"}},
       "a b et autres fichiers",
       false},
      {"an image's name too", {.Kind = "image", .Paths = {"/x/photo\u2029.png"}}, "photo", false},
      {"a cut after invalid bytes falls between characters",
       {.Kind = "text", .Text = std::string(79, 'a') + "\xe9\xf7" + "b"},
       std::string(79, 'a') + "\uFFFD…",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Summary s = summarize(c.entry);
    EXPECT_EQ(s.Preview, c.preview);
    EXPECT_EQ(s.Available, c.available);
  }
}

TEST(Entry, FileFormRoundTripsAndReadsKeysInAnyCase) {
  const Entry e{.Formats = {{"text.txt", "é\n"}, {"image.png", std::string("\x89PNG\0", 5)}},
                .ID = "00112233445566778899aabbccddeeff",
                .At = WallTime{} + std::chrono::nanoseconds(1'765'000'000'123'456'789),
                .Kind = "formats"};
  const std::string text = *json::encode(e);
  EXPECT_EQ(text.find("\"text\""), std::string::npos) << "empty members are left out: " << text;
  EXPECT_EQ(*json::decode<Entry>(text, kFileMode), e);

  const auto read = json::decode<Entry>(
      R"({"ID":"ab","AT":"2026-01-02T03:04:05+01:00","Kind":"text","TEXT":"hi","later":1})", kFileMode);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->Text, "hi");
  EXPECT_EQ(read->At, WallTime{} + std::chrono::seconds(1'767'319'445));
}

TEST(Entry, ImageDecodesOnlyImages) {
  EXPECT_EQ(*(Entry{.Kind = "image", .ImageB64 = "QUJD"}.Image()), "ABC");
  EXPECT_FALSE((Entry{.Kind = "image", .ImageB64 = "QUJ"}.Image()));
  const auto other = Entry{.Kind = "text", .Text = "x"}.Image();
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), kErrNotImage);
}

}  // namespace
}  // namespace vrel::clipboardhistory
