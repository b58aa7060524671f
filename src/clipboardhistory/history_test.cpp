#include "clipboardhistory/history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing_files.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "clipboardhistory/limits.h"
#include "vault/vault.h"

namespace vrel::clipboardhistory {
namespace {

namespace fs = std::filesystem;

const WallTime kNow = WallTime{} + std::chrono::seconds(1'765'000'000);

class VaultProtector final : public Protector {
 public:
  explicit VaultProtector(char keyByte = 'k') : vault_(*vault::newVault(std::string(32, keyByte))) {}
  Result<std::string> Open(std::string_view purpose, std::string_view sealed) override {
    return vault_.Open(purpose, sealed);
  }
  Result<std::string> Seal(std::string_view purpose, std::string_view plain) override {
    if (failSeal) return Error("seal refused");
    return vault_.Seal(purpose, plain);
  }
  Result<void> SealTo(std::string_view purpose, Writer& out,
                      const std::function<Result<void>(Writer&)>& produce) override {
    if (failSeal) return Error("seal refused");
    return vault_.SealTo(purpose, out, produce);
  }
  Result<std::string> OpenFrom(std::string_view purpose, Reader& in, size_t sealedBytes) override {
    return vault_.OpenFrom(purpose, in, sealedBytes);
  }
  bool failSeal = false;

 private:
  vault::Vault vault_;
};

class ArchiveTest : public ::testing::Test {
 protected:
  std::unique_ptr<Archive> open() {
    auto archive = Archive::Open(folder.path(), &protector);
    EXPECT_TRUE(archive) << archive.error().text();
    return archive ? std::move(*archive) : nullptr;
  }
  std::string file() const { return folder.path() + "/clipboard-history.sealed"; }
  std::vector<std::string> previews(Archive& archive, int64_t days = 7, WallTime now = kNow) {
    const auto lines = archive.List(days, now);
    EXPECT_TRUE(lines) << lines.error().text();
    std::vector<std::string> out;
    if (lines) {
      for (const Summary& s : *lines) out.push_back(s.Preview);
    }
    return out;
  }

  TempFolder folder;
  VaultProtector protector;
};

TEST_F(ArchiveTest, SealedFileRoundTripsAndNeverHoldsThePlainText) {
  const std::vector<std::string> paths = {folder.path() + "/a.txt", folder.path() + "/b.txt"};
  auto archive = open();
  ASSERT_TRUE(archive->AddText("premier secret", 7, kNow - 2s));
  ASSERT_TRUE(archive->AddReference("files", paths, 7, kNow - 1s));
  ASSERT_TRUE(archive->AddText("second secret", 7, kNow));

  const std::string content = readText(file());
  EXPECT_TRUE(content.starts_with("sealed:v1:"));
  EXPECT_EQ(content.find("secret"), std::string::npos);
  expectMode(file(), 0600);
  for (const auto& item : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(item.path().filename(), "clipboard-history.sealed") << "a temporary file stayed";
  }

  auto reopened = open();
  const std::vector<std::string> expected = {"second secret", "a.txt et autres fichiers", "premier secret"};
  EXPECT_EQ(previews(*reopened), expected);
  const auto lines = *reopened->List(7, kNow);
  const auto entry = reopened->Get(lines[1].ID);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Paths, paths);
  EXPECT_EQ(entry->At, kNow - 1s);
  EXPECT_EQ(entry->ID.size(), 32u);
  EXPECT_FALSE(reopened->Get("missing"));
}

TEST_F(ArchiveTest, TextsThatLookLikeTheFilesOwnPunctuationComeBackWhole) {
  const std::vector<std::string> texts = {R"(]},[{"id":"x"}, "a\"b")", "\\", "\"", "[", "}", ",", "\\\"]"};
  auto archive = open();
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(archive->AddText(texts[i], 7, kNow + std::chrono::seconds(i)));
  }
  std::vector<std::string> expected(texts.rbegin(), texts.rend());
  EXPECT_EQ(previews(*open()), expected);

  // Written by hand with room between its parts, as another writer may: read the same.
  writeText(file(), *protector.Seal(kPurpose, R"( [ {"id":"a","at":"2025-12-06T05:00:00Z","kind":"text","text":"x , ]"} ,
    {"id":"b","at":"2025-12-06T04:00:00Z","kind":"text","text":"y"} ] )"));
  EXPECT_EQ(previews(*open()), (std::vector<std::string>{"x , ]", "y"}));
  writeText(file(), *protector.Seal(kPurpose, "null"));
  EXPECT_TRUE(previews(*open()).empty());
  writeText(file(), *protector.Seal(kPurpose, R"([{"id":"a","kind":"text","text":"x"},{"id":)"));
  auto broken = Archive::Open(folder.path(), &protector);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is(ErrDamaged));
  EXPECT_TRUE(broken.error().text().starts_with(kErrContent)) << broken.error().text();
}

TEST_F(ArchiveTest, OpeningRefusesWhatIsNotItsOwnSealedFile) {
  ASSERT_TRUE(open()->AddText("x", 7, kNow));
  std::string sealed = readText(file());

  struct Case {
    std::string name;
    std::string content;
    std::string error;  // empty: any error
  };
  std::string tampered = sealed;
  tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
  const std::vector<Case> cases = {
      {"plain JSON", R"([{"id":"a","at":"2026-01-01T00:00:00Z","kind":"text","text":"x"}])",
       std::string(kErrNotEncrypted)},
      {"a sealed text that was altered", tampered, std::string(kErrUnsealed)},
      {"a sealed text of another purpose", *protector.Seal("store", "[]"), std::string(kErrUnsealed)},
      {"a sealed text that is not JSON", *protector.Seal(kPurpose, "[{"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(file(), c.content);
    auto archive = Archive::Open(folder.path(), &protector);
    ASSERT_FALSE(archive);
    EXPECT_TRUE(archive.error().is(ErrDamaged)) << archive.error().text();
    EXPECT_TRUE(archive.error().text().starts_with("clipboard history ")) << archive.error().text();
    if (!c.error.empty()) {
      EXPECT_EQ(archive.error().text(), c.error);
    }
  }

  writeText(file(), sealed);
  VaultProtector otherKey('o');
  auto foreign = Archive::Open(folder.path(), &otherKey);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().is(ErrDamaged));
  EXPECT_EQ(foreign.error().text(), kErrUnsealed);
  EXPECT_EQ(Archive::Open(folder.path(), nullptr).error().text(), kErrNoProtector);
}

TEST_F(ArchiveTest, ADamagedFileIsSetAsideWholeAndAFreshHistoryStarts) {
  writeText(file(), "sealed:v1:not a history");
  const WallTime at = WallTime{} + std::chrono::seconds(1'765'726'570);  // 2025-12-14T15:36:10Z
  auto aside = Archive::SetAside(folder.path(), at);
  ASSERT_TRUE(aside) << aside.error().text();
  EXPECT_EQ(*aside, "clipboard-history-damaged-20251214T153610.sealed");
  EXPECT_EQ(readText(folder.path() + "/" + *aside), "sealed:v1:not a history");
  EXPECT_FALSE(fs::exists(file()));

  auto fresh = open();
  ASSERT_TRUE(fresh->AddText("nouveau", 7, kNow));
  EXPECT_EQ(previews(*open()), std::vector<std::string>{"nouveau"});

  // A second damaged file within the same second keeps the first one set aside.
  writeText(file(), "sealed:v1:again");
  auto again = Archive::SetAside(folder.path(), at);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "clipboard-history-damaged-20251214T153610-2.sealed");
  EXPECT_EQ(readText(folder.path() + "/" + *aside), "sealed:v1:not a history");
  EXPECT_FALSE(Archive::SetAside(folder.path(), at)) << "nothing left to set aside";
}

TEST_F(ArchiveTest, OpeningRefusesTooManyEntriesAndAnOversizedFileUnread) {
  std::string list = "[";
  for (int i = 0; i <= 200; ++i) list += std::string(i ? "," : "") + R"({"id":"a","kind":"text","text":"x"})";
  writeText(file(), *protector.Seal(kPurpose, list + "]"));
  EXPECT_EQ(Archive::Open(folder.path(), &protector).error().text(), kErrTooManyEntries);
  EXPECT_TRUE(Archive::Open(folder.path(), &protector).error().is(ErrDamaged));

  // Sparse: refused by its size, before any read.
  fs::resize_file(file(), 200u << 20);
  EXPECT_EQ(Archive::Open(folder.path(), &protector).error().text(), kErrTooLarge);
  EXPECT_TRUE(Archive::Open(folder.path(), &protector).error().is(ErrDamaged));

  fs::remove(file());
  auto empty = open();
  EXPECT_TRUE(empty->List(7, kNow)->empty());
  EXPECT_FALSE(fs::exists(file())) << "listing an empty history writes nothing";
}

TEST_F(ArchiveTest, ClearWritesSealedNullAndReopensEmpty) {
  auto archive = open();
  ASSERT_TRUE(archive->AddText("x", 7, kNow));
  ASSERT_TRUE(archive->Clear());
  EXPECT_EQ(*protector.Open(kPurpose, readText(file())), "null");
  EXPECT_TRUE(open()->List(7, kNow)->empty());
}

TEST_F(ArchiveTest, ListRewritesTheFileOnlyWhenSomethingExpired) {
  auto archive = open();
  ASSERT_TRUE(archive->AddText("old", 7, kNow - 24h * 6));
  ASSERT_TRUE(archive->AddText("new", 7, kNow));
  const std::string before = readText(file());
  EXPECT_EQ(previews(*archive), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(readText(file()), before) << "every seal differs, so an equal file was not rewritten";

  EXPECT_EQ(previews(*archive, 7, kNow + 24h * 2), std::vector<std::string>{"new"});
  EXPECT_NE(readText(file()), before);
  EXPECT_EQ(previews(*open()), std::vector<std::string>{"new"});
}

TEST_F(ArchiveTest, AFailedSaveChangesNeitherListNorFile) {
  auto archive = open();
  ASSERT_TRUE(archive->AddText("kept", 7, kNow - 24h * 6));
  const std::string before = readText(file());
  protector.failSeal = true;
  EXPECT_FALSE(archive->AddText("lost", 7, kNow));
  EXPECT_FALSE(archive->Clear());
  EXPECT_FALSE(archive->List(1, kNow)) << "the expiry's save failed";
  protector.failSeal = false;
  EXPECT_EQ(readText(file()), before);
  EXPECT_EQ(previews(*archive), std::vector<std::string>{"kept"});
}

TEST_F(ArchiveTest, AdditionsCheckTheirInput) {
  auto archive = open();
  const std::string image = folder.path() + "/shot.png";
  writeText(image, "PNGDATA");
  const std::string empty = folder.path() + "/empty.png";
  writeText(empty, "");
  const std::string txt = folder.path() + "/text.txt";
  writeText(txt, "riche\ntexte");

  struct Case {
    std::string name;
    std::function<Result<void>()> add;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"retention of 0 days", [&] { return archive->AddText("x", 0, kNow); }, std::string(kErrRetention)},
      {"retention of 366 days", [&] { return archive->AddText("x", 366, kNow); }, std::string(kErrRetention)},
      {"a reference of kind text", [&] { return archive->AddReference("text", {"/a"}, 7, kNow); },
       std::string(kErrKind)},
      {"no paths", [&] { return archive->AddFiles({}, 7, kNow); }, std::string(kErrSelection)},
      {"10,001 paths", [&] { return archive->AddFiles(std::vector<std::string>(10'001, "/a"), 7, kNow); },
       std::string(kErrSelection)},
      {"a relative path", [&] { return archive->AddFiles({"a/b"}, 7, kNow); }, std::string(kErrPath)},
      {"a path with NUL", [&] { return archive->AddFiles({std::string("/a\0b", 4)}, 7, kNow); },
       std::string(kErrPath)},
      {"an empty image", [&] { return archive->AddImage(empty, 7, kNow); }, std::string(kErrImageTooLarge)},
      {"a folder as image", [&] { return archive->AddImage(folder.path(), 7, kNow); },
       std::string(kErrImageTooLarge)},
      {"representations not named as such", [&] { return archive->AddFormats({image}, 7, kNow); },
       "unknown or duplicate clipboard format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> added = c.add();
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text(), c.error);
  }
  EXPECT_FALSE(fs::exists(file())) << "nothing refused was written";

  ASSERT_TRUE(archive->AddText("", 7, kNow));
  ASSERT_TRUE(archive->AddText(std::string(kMaxTextBytes + 1, 'x'), 7, kNow));
  EXPECT_TRUE(archive->List(7, kNow)->empty()) << "empty and oversized texts are silently not kept";

  ASSERT_TRUE(archive->AddImage(image, 7, kNow));
  ASSERT_TRUE(archive->AddFormats({txt}, 7, kNow));
  fs::remove(image);
  fs::remove(txt);
  const auto lines = *archive->List(7, kNow);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Preview, "riche texte");
  EXPECT_TRUE(lines[0].Available) << "formats kept by value outlive their files";
  EXPECT_EQ(*archive->Get(lines[1].ID)->Image(), "PNGDATA");
  EXPECT_TRUE(lines[1].Available);
}

// Texts that the file's JSON escapes six times over: the weight limit alone would keep far
// more than the loader accepts.
TEST_F(ArchiveTest, EscapedTextsStayLoadable) {
  auto archive = open();
  // Each text grows six-fold when escaped, so a few of them pass the file's limit; every save
  // rewrites the whole file, so more would only cost time.
  const std::string angles(kMaxTextBytes, '<');
  for (int i = 0; i < 8; ++i) {
    std::string text = angles;
    text[0] = static_cast<char>('A' + i);
    text[1] = 'B';
    ASSERT_TRUE(archive->AddText(text, 7, kNow + std::chrono::seconds(i)));
  }
  EXPECT_LE(fs::file_size(file()), kMaxFileBytes);
  const size_t kept = archive->List(7, kNow + 1min)->size();
  EXPECT_GE(kept, 1u);
  EXPECT_LT(kept, 8u) << "the oldest made room";

  auto reopened = open();
  ASSERT_TRUE(reopened);
  const auto lines = *reopened->List(7, kNow + 1min);
  EXPECT_EQ(lines.size(), kept) << "memory and file hold the same list";
  EXPECT_TRUE(lines.front().Preview.starts_with("HB<")) << "the newest stays";
}

}  // namespace
}  // namespace vrel::clipboardhistory
