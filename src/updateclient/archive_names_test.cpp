#include "updateclient/archive_names.h"

#include <gtest/gtest.h>

#include "unicode/testing_name_pairs.h"
#include "updateclient/texts.h"

namespace vrel::updateclient {
namespace {

TEST(ArchivePathElements, SafeNamesSplitAtEitherSeparator) {
  struct Case {
    std::string name;
    bool folder;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Vrel Fernlink.exe", false, {"Vrel Fernlink.exe"}},
      {"app/VrelSyncNode-1.2.3.exe", false, {"app", "VrelSyncNode-1.2.3.exe"}},
      {"app\\sub\\x.dll", false, {"app", "sub", "x.dll"}},
      {"app/", true, {"app"}},
      {"app\\sub\\", true, {"app", "sub"}},
      {".hidden", false, {".hidden"}},
      {"a..b", false, {"a..b"}},
      {"CONSOLE.txt", false, {"CONSOLE.txt"}},
      {"COM10", false, {"COM10"}},
      {"LPT", false, {"LPT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto elements = archivePathElements(c.name, c.folder);
    ASSERT_TRUE(elements) << elements.error().text();
    EXPECT_EQ(*elements, c.want);
  }
}

TEST(ArchivePathElements, UnsafeNamesAreRefused) {
  const std::string unsafe[] = {
      "",        "..\\x",     "a/../../x", "../x",       "..",         ".",      "./x",       "a/./b",
      "/etc/x",  "\\x",       "\\\\server\\share\\x",   "//server/share/x",    "C:x",    "C:\\x",     "a:b",
      "x::$DATA", std::string("a\0b", 3), "a//b",       "a\\\\b",     "CON",    "con.txt",   "sub/NUL",
      "Aux.exe", "com1",      "LPT9.log",  "PRN  .txt",  "dir./x",     "x ",     "dir /x",    "x.",
      "app/",    "app\\",     "COM0",      "lpt0.dll",  "LPT\u00B2",
  };
  for (const std::string& name : unsafe) {
    SCOPED_TRACE(name);
    const auto elements = archivePathElements(name, false);
    ASSERT_FALSE(elements);
    EXPECT_EQ(elements.error().text(), kErrUnsafePath);
  }
  EXPECT_FALSE(archivePathElements("app//", true));
  EXPECT_FALSE(archivePathElements("/", true));
}

TEST(ArchiveNames, DuplicatesAndFileFolderClashesIgnoringCase) {
  struct Step {
    std::vector<std::string> elements;
    bool folder;
    bool accepted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a folder, then its files", {{{"app"}, true, true}, {{"app", "a.exe"}, false, true}, {{"app", "b"}, false, true}}},
      {"files before their folder's own entry", {{{"app", "a.exe"}, false, true}, {{"App"}, true, true}}},
      {"a file twice", {{{"app", "a.exe"}, false, true}, {{"app", "a.exe"}, false, false}}},
      {"a file twice but for case", {{{"app", "a.exe"}, false, true}, {{"APP", "A.EXE"}, false, false}}},
      {"a folder twice", {{{"app"}, true, true}, {{"APP"}, true, false}}},
      {"a file, then a folder of its name", {{{"a"}, false, true}, {{"A"}, true, false}}},
      {"a folder, then a file of its name", {{{"a"}, true, true}, {{"a"}, false, false}}},
      {"a file, then a file below it", {{{"a"}, false, true}, {{"a", "b"}, false, false}}},
      {"a file below, then a file of the folder's name", {{{"a", "b"}, false, true}, {{"A"}, false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveNames names;
    for (const Step& step : c.steps) {
      const auto added = names.add(step.elements, step.folder);
      EXPECT_EQ(added.has_value(), step.accepted);
      if (!added) {
        EXPECT_EQ(added.error().text(), kErrUnsafePath);
      }
    }
  }
}

// What Windows or simple case folding take as one name is one name, as a file, a folder or a
// parent; look-alikes that stay two are both kept.
TEST(ArchiveNames, NamesThatAreOneIgnoringCaseMeet) {
  for (const auto& [a, b] : unicode::testing::kOneNamePairs) {
    const std::string x(a), y(b);
    SCOPED_TRACE(x + " / " + y);
    ArchiveNames files, fileAndFolder, parent;
    EXPECT_TRUE(files.add({"app", x}, false));
    EXPECT_FALSE(files.add({"app", y}, false));
    EXPECT_TRUE(fileAndFolder.add({x}, false));
    EXPECT_FALSE(fileAndFolder.add({y}, true));
    EXPECT_TRUE(parent.add({x}, false));
    EXPECT_FALSE(parent.add({y, "inside.txt"}, false));
  }
  for (const auto& [a, b] : unicode::testing::kTwoNamePairs) {
    SCOPED_TRACE(std::string(a) + " / " + std::string(b));
    ArchiveNames names;
    EXPECT_TRUE(names.add({"app", std::string(a)}, false));
    EXPECT_TRUE(names.add({"app", std::string(b)}, false));
  }
}

}  // namespace
}  // namespace vrel::updateclient
