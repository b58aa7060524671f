#include "clipboardagent/file_alternative.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "clipboardagent/bulk_test_support.h"
#include "clipboardagent/bulk.h"
#include "clipboardagent/text_projection.h"
#include "clipboardformats/jpeg_codec.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/driver.h"
#include "win/file_drop.h"

namespace vrel::clipboardagent {
namespace {

namespace fs = std::filesystem;
namespace cf = clipboardformats;
using test_support::BulkFixture;

std::string png(uint8_t alpha) {
  cf::Image image = cf::Image::blank(2, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = 0x20, p[1] = 0x40, p[2] = 0x80, p[3] = alpha;
    }
  }
  return cf::encodePNG(image).value();
}

// The bulk writer with its file alternative.
class FileAlternativeTest : public BulkFixture {
 protected:
  FileAlternativeTest() {
    alternative.emplace(*desktop, tracer, *access, formats.fileAlternative, exportFolder.path());
    bulk->setFileAlternative(&*alternative);
  }
  std::vector<fs::path> pasteFolders() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(exportFolder.path())) {
      if (e.path().filename().string().starts_with("paste-")) found.push_back(e.path());
    }
    return found;
  }
  // The clipboard's generated drop: its one path, after checking the marker format beside it.
  std::string droppedFile() {
    const win::ClipboardContent content = driver().clipboard();
    const auto* marker = content.find(formats.fileAlternative);
    EXPECT_TRUE(marker != nullptr && marker->bytes == std::vector<std::byte>{std::byte{1}});
    auto paths = content.files();
    if (!paths || paths->size() != 1) return "no drop";
    return utf16::toUtf8((*paths)[0]);
  }

  std::optional<FileAlternative> alternative;
};

TEST_F(FileAlternativeTest, TextFileWithItsByteOrderMarkAndTheTwoNewestFolders) {
  const auto joined = [](const FileBytes& bytes) { return std::string(bytes.lead) + std::string(bytes.rest); };
  EXPECT_EQ(joined(textFileBytes("abc")), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(joined(textFileBytes("\xEF\xBB\xBF" "abc")), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(joined(textFileBytes("")), "\xEF\xBB\xBF");

  std::vector<std::string> generated;
  for (std::string_view text : {"abc", "\xEF\xBB\xBF" "def", "ghi"}) {
    SCOPED_TRACE(text);
    auto prepared = alternative->prepare({}, textFileBytes(text), kTextFileName);
    ASSERT_TRUE(prepared) << prepared.error().text();
    auto written = access->writeClipboard(text, "", [&] { return alternative->publish(prepared->handles()); });
    ASSERT_TRUE(written);
    prepared->succeeded(*written);
    prepared->settle();
    generated.push_back(droppedFile());
    EXPECT_EQ(readFileBounded(generated.back(), 64).value_or("unreadable"), joined(textFileBytes(text)));
    EXPECT_EQ(alternative->generatedFilePath(), generated.back());
  }
  const fs::path first(generated[0]);
  EXPECT_EQ(first.filename(), "Texte.txt");
  EXPECT_TRUE(first.parent_path().filename().string().starts_with("paste-"));
  EXPECT_FALSE(fs::exists(first.parent_path()));
  EXPECT_EQ(readText(generated[2]), "\xEF\xBB\xBF" "ghi");
  EXPECT_EQ(fs::file_size(generated[1]), 6u);
  EXPECT_EQ(fs::status(generated[2]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(pasteFolders().size(), 2u);
  expectNothingLeft();
}

// Another program may copy between the agent's write of a text and the settling of its
// generated file: that copy stays the program's, and the projection of the agent's text ends
// instead of taking it for its own (and putting the text back over it).
TEST_F(FileAlternativeTest, ACopyBeforeTheFileIsSettledEndsTheProjection) {
  TextProjection projection(*desktop, tracer, *access, {win::CF_UNICODETEXT});
  alternative->setTextProjection(&projection);
  auto prepared = alternative->prepare({}, textFileBytes("reçu"), kTextFileName);
  ASSERT_TRUE(prepared) << prepared.error().text();
  auto written = access->writeClipboard("reçu", "", [&] { return alternative->publish(prepared->handles()); });
  ASSERT_TRUE(written) << written.error().text();
  ASSERT_TRUE(projection.live());
  copy({win::clipboardText("copié ailleurs")});
  prepared->succeeded(*written);
  prepared->settle();
  EXPECT_EQ(projection.sequence(), *written);
  (void)projection.refresh();
  EXPECT_FALSE(projection.live());
  EXPECT_EQ(driver().clipboard().text(), "copié ailleurs");
  alternative->setTextProjection(nullptr);
}

TEST_F(FileAlternativeTest, FailedPublicationLeavesNoFolderAndKeepsThePreviousFile) {
  auto kept = alternative->prepare({}, "x", kTextFileName);
  ASSERT_TRUE(kept);
  auto keptWritten = access->writeClipboard("x", "", [&] { return alternative->publish(kept->handles()); });
  ASSERT_TRUE(keptWritten);
  kept->succeeded(*keptWritten);
  kept->settle();
  const std::string previous = alternative->generatedFilePath();

  auto prepared = alternative->prepare({}, "y", kTextFileName);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(pasteFolders().size(), 2u);
  // The text and its marker go on; the generated format does not.
  auto written = access->writeClipboard("y", "", [&] {
    desktop->failCall("SetClipboardData", 5, 1);
    return alternative->publish(prepared->handles());
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(driver().clipboard().text(), "y");
  prepared->settle();
  EXPECT_EQ(pasteFolders().size(), 1u);
  EXPECT_EQ(alternative->generatedFilePath(), previous);
  expectNothingLeft();
}

TEST_F(FileAlternativeTest, ExistingFilesMustBeRegularAndAbsolute) {
  const std::string folder = files.path() + "/folder";
  fs::create_directory(folder);
  const std::string link = files.path() + "/link";
  fs::create_symlink(file("target.png", "x"), link);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {folder, "clipboard file must be regular"},
      {link, "clipboard file must be regular"},
      {"relative/a.txt", "invalid clipboard file path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto prepared = alternative->prepare(c.path, {}, {});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().text(), c.error);
  }
  EXPECT_FALSE(alternative->prepare(files.path() + "/missing", {}, {}));
  EXPECT_TRUE(pasteFolders().empty());
  expectNothingLeft();

  // One path: a header of 20 bytes, the path's units and two ending units.
  EXPECT_EQ(win::encodeFileDrop(std::vector<std::u16string>{u"C:\\a.txt"}).value().size(), 40u);
}

TEST_F(FileAlternativeTest, BundleAlternatives) {
  const std::string opaque = png(0xFF);
  const std::string transparent = png(0x40);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // the dropped file's name; "" for none
    bool existing;         // the bundle's own file
  } cases[] = {
      {"a document first", {{"document.pdf", "%PDF-1.7"}, {"image.png", opaque}}, "Document.pdf", false},
      {"a GIF kept as it is", {{"image.gif", "GIF89a"}, {"image.png", opaque}}, "image.gif", true},
      {"a transparent PNG kept as it is", {{"image.png", transparent}}, "image.png", true},
      {"an opaque PNG as a new JPEG", {{"image.png", opaque}, {"text.html", "<b>x</b>"}}, "Image.jpg", false},
      {"text alone", {{"text.txt", "abc"}}, "Texte.txt", false},
      {"HTML and RTF: none", {{"text.html", "<b>x</b>"}, {"text.rtf", "{\\rtf1 x}"}}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder bundleFolder;
    std::vector<std::string> paths;
    for (const auto& [name, data] : c.files) {
      paths.push_back(bundleFolder.path() + "/" + name);
      writeText(paths.back(), data);
    }
    ASSERT_TRUE(bulk->write(kKindFormats, paths, {}, "", std::nullopt));
    const win::ClipboardContent content = driver().clipboard();
    if (c.expected.empty()) {
      EXPECT_EQ(content.find(win::CF_HDROP), nullptr);
      EXPECT_EQ(content.find(formats.fileAlternative), nullptr);
      continue;
    }
    const fs::path dropped(droppedFile());
    EXPECT_EQ(dropped.filename(), c.expected);
    EXPECT_EQ(dropped.parent_path() == fs::path(bundleFolder.path()), c.existing);
    if (c.expected == "Image.jpg") {
      EXPECT_TRUE(cf::decodeJPEG(readText(dropped)));
    } else if (c.expected == "Texte.txt") {
      EXPECT_EQ(readText(dropped), "\xEF\xBB\xBF" "abc");
    }
  }
  expectNothingLeft();
}

TEST_F(FileAlternativeTest, ImagesAndFiles) {
  // A transparent PNG given by its path stands for itself; an opaque one becomes a JPEG.
  const std::string transparent = file("clear.png", png(0x40));
  ASSERT_TRUE(bulk->write(kKindImage, {transparent}, {}, "", std::nullopt));
  EXPECT_EQ(droppedFile(), transparent);
  ASSERT_TRUE(bulk->write(kKindImage, {file("solid.png", png(0xFF))}, {}, "", std::nullopt));
  EXPECT_EQ(fs::path(droppedFile()).filename(), "Image.jpg");
  // One of the agent's own reports goes with its next report: the clipboard gets a copy.
  const std::string reported = exportFolder.path() + "/image-1.png";
  writeText(reported, png(0x40));
  ASSERT_TRUE(bulk->write(kKindImage, {reported}, {}, "", std::nullopt));
  EXPECT_EQ(fs::path(droppedFile()).filename(), "Image.png");
  EXPECT_TRUE(fs::path(droppedFile()).parent_path().filename().string().starts_with("paste-"));
  EXPECT_EQ(readText(droppedFile()), readText(reported));
  // An image from the history is always a new file.
  ASSERT_TRUE(bulk->write(kKindImage, {}, png(0x40), "", std::nullopt));
  EXPECT_EQ(fs::path(droppedFile()).filename(), "Image.png");
  EXPECT_NE(fs::path(droppedFile()).parent_path(), fs::path(files.path()));
  EXPECT_EQ(pasteFolders().size(), 2u);

  // Files are their own drop, with nothing generated beside it.
  ASSERT_TRUE(bulk->write(kKindFiles, {transparent}, {}, "", std::nullopt));
  EXPECT_EQ(driver().clipboard().find(formats.fileAlternative), nullptr);
  expectNothingLeft();
}

}  // namespace
}  // namespace vrel::clipboardagent
