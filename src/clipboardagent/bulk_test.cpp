#include "clipboardagent/bulk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/encoding.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "clipboardagent/bulk_test_support.h"
#include "clipboardformats/dib.h"
#include "clipboardformats/html_clipboard.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/file_drop.h"

namespace vrel::clipboardagent {
namespace {

namespace fs = std::filesystem;
namespace cf = clipboardformats;
using test_support::BulkFixture;
using test_support::markerData;

std::vector<std::byte> bytesOf(std::string_view text) {
  auto b = std::as_bytes(std::span(text));
  return {b.begin(), b.end()};
}
std::string textOf(const std::vector<std::byte>& bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

cf::Image picture(int width, int height, uint8_t alpha = 0xFF) {
  cf::Image image = cf::Image::blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 40);
      p[1] = static_cast<uint8_t>(y * 40);
      p[2] = 0x80;
      p[3] = alpha;
    }
  }
  return image;
}

class BulkTest : public BulkFixture {
 protected:
  win::ClipboardData named(std::u16string name, std::string_view bytes) { return {0, std::move(name), bytesOf(bytes)}; }
  std::vector<fs::path> exported() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(exportFolder.path())) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<uint32_t> formatIds() {
    std::vector<uint32_t> ids;
    for (const auto& f : driver().clipboard().formats) ids.push_back(f.format);
    return ids;
  }
  uint32_t id(std::u16string_view name) { return desktop->registerClipboardFormat(name).value(); }
};

TEST_F(BulkTest, FileDropOfAnotherProgram) {
  const std::vector<std::u16string> paths{u"C:\\Users\\me\\a.txt", u"D:\\Photos\\été", u"\\\\server\\share\\b"};
  copy({win::clipboardFiles(paths).value(), markerData("vrel-clipboard-v1:x:2:y")});
  const auto change = bulk->read().value();
  ASSERT_TRUE(change);
  EXPECT_EQ(json::encode(*change).value(),
            R"({"kind":"files","paths":["C:\\Users\\me\\a.txt","D:\\Photos\\été","\\\\server\\share\\b"],)"
            R"("marker":"vrel-clipboard-v1:x:2:y"})");
  expectNothingLeft();
}

TEST_F(BulkTest, ReadOrderAndWhatIsRich) {
  const std::string dib = cf::encodeDIB(picture(3, 2));
  const std::string png = cf::encodePNG(picture(2, 2)).value();
  const std::vector<std::u16string> one{u"C:\\a.txt"};
  struct Case {
    const char* name;
    std::vector<win::ClipboardData> data;
    std::string kind;  // "" when nothing is found
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"drop before everything", {win::clipboardFiles(one).value(), win::clipboardHtml("<b>x</b>"), {win::CF_DIB, {}, bytesOf(dib)}}, "files", {}},
      {"the agent's own drop beside a document",
       {named(u"PDF", "%PDF-1.7 doc"), win::clipboardFiles(one).value(), named(u"Vrel.Clipboard.FileAlternative.v1", "\x01")},
       "formats", {"document.pdf"}},
      {"browser: HTML and text", {win::clipboardHtml("<b>bold</b>"), win::clipboardText("bold")}, "formats", {"text.html", "text.txt"}},
      {"HTML and a bitmap", {win::clipboardHtml("<img>"), {win::CF_DIB, {}, bytesOf(dib)}}, "formats", {"image.png", "text.html"}},
      {"PNG alone is not rich", {named(u"PNG", png)}, "image", {}},
      {"bitmap alone", {{win::CF_DIB, {}, bytesOf(dib)}}, "image", {}},
      {"text alone", {win::clipboardText("plain")}, "", {}},
      {"HTML without valid offsets is left out", {named(u"HTML Format", "Version:0.9\r\nStartHTML:x"), named(u"Rich Text Format", std::string("{\\rtf1 x}\0\0", 11))}, "formats", {"text.rtf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.data);
    const auto change = bulk->read();
    ASSERT_TRUE(change) << change.error().text();
    EXPECT_EQ(change->has_value() ? (*change)->kind : std::string(), c.kind);
    if (c.kind == "formats") {
      std::vector<std::string> names;
      for (const auto& path : (*change)->paths) names.push_back(fs::path(path).filename().string());
      EXPECT_EQ(names, c.files);
      EXPECT_TRUE(fs::path((*change)->paths[0]).parent_path().filename().string().starts_with("formats-"));
      EXPECT_EQ(fs::path((*change)->paths[0]).parent_path().parent_path(), fs::path(exportFolder.path()));
    }
    expectNothingLeft();
  }
}

TEST_F(BulkTest, ImagesAndBundlesKeepOnlyTheLatestFiles) {
  const cf::Image first = picture(3, 2);
  copy({{win::CF_DIB, {}, bytesOf(cf::encodeDIB(first))}, markerData("m1")});
  const Response image1 = bulk->read().value().value();
  ASSERT_EQ(image1.paths.size(), 1u);
  EXPECT_EQ(image1.marker, "m1");
  const std::string name = fs::path(image1.paths[0]).filename().string();
  EXPECT_TRUE(name.starts_with("image-") && name.ends_with(".png")) << name;
  EXPECT_EQ((fs::status(image1.paths[0]).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  const cf::Image decoded = cf::decodePNG(readText(image1.paths[0])).value();
  EXPECT_EQ(decoded.rgba, first.rgba);

  copy({named(u"PNG", cf::encodePNG(picture(1, 1)).value())});
  const Response image2 = bulk->read().value().value();
  EXPECT_FALSE(fs::exists(image1.paths[0]));
  EXPECT_TRUE(fs::exists(image2.paths[0]));

  copy({win::clipboardHtml("<i>1</i>")});
  const Response bundle1 = bulk->read().value().value();
  copy({win::clipboardHtml("<i>2</i>")});
  const Response bundle2 = bulk->read().value().value();
  EXPECT_FALSE(fs::exists(fs::path(bundle1.paths[0]).parent_path()));
  EXPECT_EQ(readText(bundle2.paths[0]).find("<i>2</i>") != std::string::npos, true);
  EXPECT_TRUE(fs::exists(image2.paths[0]));  // a bundle report keeps the image file
  EXPECT_EQ(exported().size(), 2u);
}

TEST_F(BulkTest, ReadLimits) {
  std::vector<std::u16string> many(10'001, u"C:\\f");
  std::vector<std::u16string> wide{std::u16string(u"C:\\") + std::u16string(32'765, u'a')};
  std::vector<std::u16string> heavy(65, std::u16string(u"C:\\") + std::u16string(32'760, u'b'));  // 2.1 MB of UTF-8
  // 2.0 MB of UTF-8, but six times that once each "&" is escaped on the line.
  std::vector<std::u16string> escaped(100, std::u16string(u"C:\\") + std::u16string(20'000, u'&'));
  struct Case {
    const char* name;
    std::vector<win::ClipboardData> data;
    std::string error;
  };
  const Case cases[] = {
      {"10,001 files", {win::clipboardFiles(many).value()}, "clipboard file count exceeds limit"},
      {"a path of 32,768 units", {win::clipboardFiles(wide).value()}, "invalid clipboard file path"},
      {"paths over 2 MiB", {win::clipboardFiles(heavy).value()}, "clipboard file paths exceed metadata limit"},
      {"a change line over 6 MiB", {win::clipboardFiles(escaped).value()}, std::string(kErrFileListTooLong)},
      {"a bitmap of 40 megapixels", {{win::CF_DIB, {}, bytesOf(cf::encodeDIB(cf::Image::blank(1, 1)).replace(4, 8, std::string("\x40\x1f\0\0\x88\x13\0\0", 8)))}},
       "image exceeds 32 megapixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy(c.data);
    const auto change = bulk->read();
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().text(), c.error);
    expectNothingLeft();
  }
  // A path at its longest passes, and so do many files.
  std::vector<std::u16string> limit{std::u16string(u"C:\\") + std::u16string(32'764, u'a')};
  copy({win::clipboardFiles(limit).value()});
  EXPECT_TRUE(bulk->read());
  copy({win::clipboardFiles(std::vector<std::u16string>(2'000, u"C:\\f")).value()});
  EXPECT_EQ(bulk->read().value()->paths.size(), 2'000u);
  // 6.0 MB once escaped: still a line the node reads.
  copy({win::clipboardFiles(std::vector<std::u16string>(200, std::u16string(u"C:\\") + std::u16string(5'000, u'&'))).value()});
  EXPECT_EQ(bulk->read().value()->paths.size(), 200u);
  EXPECT_TRUE(exported().empty());
}

TEST_F(BulkTest, WritesEveryKindWithAllItsFormats) {
  // Files.
  const std::string a = file("a.txt", "a");
  const std::string b = file("b é.txt", "b");
  ASSERT_TRUE(bulk->write("files", {a, b}, {}, "mark", std::nullopt));
  EXPECT_EQ(formatIds(), (std::vector<uint32_t>{win::CF_HDROP, formats.marker}));
  EXPECT_EQ(driver().clipboard().files().value(), (std::vector<std::u16string>{utf16::fromUtf8(a), utf16::fromUtf8(b)}));
  expectNothingLeft();

  // An image from one path: PNG and a DIB made from it.
  const cf::Image translucent = picture(2, 3, 0x80);
  const std::string png = cf::encodePNG(translucent).value();
  ASSERT_TRUE(bulk->write("image", {file("received.png", png)}, {}, "", std::nullopt));
  EXPECT_EQ(formatIds(), (std::vector<uint32_t>{formats.png, win::CF_DIB, formats.marker}));
  const auto content = driver().clipboard();
  EXPECT_EQ(textOf(content.find(formats.png)->bytes), png);
  EXPECT_EQ(textOf(content.find(win::CF_DIB)->bytes), cf::encodeDIB(cf::decodePNG(png).value()));
  expectNothingLeft();

  // From bytes, as "write_image_data" gives them.
  ASSERT_TRUE(bulk->write("image", {}, png, "", std::nullopt));
  EXPECT_EQ(formatIds(), (std::vector<uint32_t>{formats.png, win::CF_DIB, formats.marker}));

  // A bundle under every alias; HTML as CF_HTML, RTF with its NUL, text as Unicode text.
  const std::string tiff("II*\0tiff-bytes", 14);
  const std::string folder = files.path();
  const std::vector<std::string> bundle{file("image.tiff", tiff), file("text.html", "<p>no markers</p>"),
                                        file("text.rtf", "{\\rtf1 r}"), file("text.txt", "plain"),
                                        file("image.png", png)};
  auto bundleWritten = bulk->write("formats", bundle, {}, "m", std::nullopt);
  ASSERT_TRUE(bundleWritten) << bundleWritten.error().text();
  const auto written = driver().clipboard();
  for (std::u16string_view alias : {u"TIFF", u"image/tiff"}) EXPECT_EQ(textOf(written.find(id(alias))->bytes), tiff);
  EXPECT_EQ(textOf(written.find(win::CF_TIFF)->bytes), tiff);
  for (std::u16string_view alias : {u"PNG", u"image/png"}) EXPECT_EQ(textOf(written.find(id(alias))->bytes), png);
  EXPECT_TRUE(written.find(win::CF_DIB) != nullptr);
  EXPECT_EQ(textOf(written.find(id(u"HTML Format"))->bytes), cf::ToWindowsHTML("<p>no markers</p>").value());
  EXPECT_EQ(textOf(written.find(id(u"Rich Text Format"))->bytes), std::string("{\\rtf1 r}\0", 10));
  EXPECT_EQ(written.text(), "plain");
  EXPECT_TRUE(written.find(formats.marker) != nullptr);
  EXPECT_EQ(written.formats.size(), 11u);
  expectNothingLeft();
}

TEST_F(BulkTest, WriteChecksInOrder) {
  copy({win::clipboardText("before")});
  const win::DWORD before = driver().clipboard().sequence;
  const std::string png = cf::encodePNG(picture(1, 1)).value();
  const std::string existing = file("x.png", png);
  struct Case {
    const char* name;
    std::string kind;
    std::vector<std::string> paths;
    std::string image;
    std::string marker;
    std::optional<uint64_t> expected;
    std::string error;
  };
  const Case cases[] = {
      {"10,001 paths", "files", std::vector<std::string>(10'001, existing), "", "", {}, "invalid clipboard files"},
      {"marker of 513 bytes", "files", {existing}, "", std::string(513, 'm'), {}, "invalid clipboard files"},
      {"no files", "files", {}, "", "", {}, "invalid clipboard files"},
      {"files and bytes", "files", {existing}, png, "", {}, "invalid clipboard files"},
      {"relative path", "files", {existing, "relative\\b.txt"}, "", "", {}, "absolute file path required"},
      {"a NUL cutting the path short", "files", {existing + std::string("\0/more", 6)}, "", "", {}, "absolute file path required"},
      {"missing file", "files", {files.path() + "/missing"}, "", "", {}, "stat " + files.path() + "/missing: No such file or directory"},
      {"two images", "image", {existing, existing}, "", "", {}, "one clipboard image required"},
      {"path and bytes", "image", {existing}, png, "", {}, "one clipboard image required"},
      {"no image", "image", {}, "", "", {}, "one clipboard image required"},
      {"not a PNG", "image", {}, "GIF89a", "", {}, "invalid or oversized image"},
      {"other kind", "text", {existing}, "", "", {}, "unsupported clipboard kind"},
      {"clipboard changed", "image", {existing}, "", "", uint64_t{before} - 1, "Le presse-papiers local a changé pendant le transfert"},
      {"bundle file missing", "formats", {files.path() + "/text.txt"}, "", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = bulk->write(c.kind, c.paths, c.image, c.marker, c.expected);
    ASSERT_FALSE(written);
    if (!c.error.empty()) {
      EXPECT_EQ(written.error().text(), c.error);
    }
    EXPECT_EQ(driver().clipboard().sequence, before);
    expectNothingLeft();
  }
  ASSERT_TRUE(bulk->write("image", {existing}, "", "", uint64_t{before}));
}

TEST_F(BulkTest, FailedSetLeavesWhatWasSetAndFreesTheRest) {
  const std::string png = cf::encodePNG(picture(1, 1)).value();
  desktop->failCall("SetClipboardData", win::ERROR_NOT_ENOUGH_MEMORY);
  auto written = bulk->write("image", {}, png, "m", std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(win::errorCode(written.error()), win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(driver().clipboard().formats.empty());  // emptied, nothing set
  expectNothingLeft();
}

}  // namespace
}  // namespace vrel::clipboardagent
