#include "filenaming/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vrel::filenaming {
namespace {

TEST(GeneratedFileName, AcceptsTrimmedStemsAndRefusesWhatWindowsRefuses) {
  struct Case {
    std::string stem;
    std::string extension;
    std::string result;  // the name, or the error's text
  };
  const std::string long176(176, 'a');
  const std::string long177(177, 'a');
  const Case cases[] = {
      {" Rapport ", ".TXT", "Rapport.txt"},
      {"note.txt", ".txt", "note.txt.txt"},
      {"COM10", ".png", "COM10.png"},
      {"CONSOLE", ".pdf", "CONSOLE.pdf"},
      {"LPT0", ".jpg", "LPT0.jpg"},
      {"Compte rendu réunion", ".txt", "Compte rendu réunion.txt"},
      {long176, ".txt", long176 + ".txt"},
      {"con", ".txt", std::string(kErrReservedName)},
      {"Con.backup", ".txt", std::string(kErrReservedName)},
      {"COM1", ".png", std::string(kErrReservedName)},
      {"lpt³", ".txt", std::string(kErrReservedName)},
      {"clock$", ".gif", std::string(kErrReservedName)},
      {"conout$.x", ".webp", std::string(kErrReservedName)},
      {"a:b", ".txt", std::string(kErrInvalidFileName)},
      {"a.", ".txt", std::string(kErrInvalidFileName)},
      {"", ".txt", std::string(kErrInvalidFileName)},
      {"   ", ".txt", std::string(kErrInvalidFileName)},
      {long177, ".txt", std::string(kErrInvalidFileName)},
      {"a\"b", ".txt", std::string(kErrInvalidFileName)},
      {"tab\there", ".txt", std::string(kErrInvalidFileName)},
      {"c1\xC2\x85x", ".txt", std::string(kErrInvalidFileName)},  // U+0085, a C1 control
      {"bad\xFF", ".txt", std::string(kErrInvalidFileName)},
      {"ok", ".exe", std::string(kErrExtensionNotAllowed)},
      {"ok", "txt", std::string(kErrExtensionNotAllowed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem + " " + c.extension);
    auto name = generatedFileName(c.stem, c.extension);
    EXPECT_EQ(name ? *name : name.error().text(), c.result);
  }
}

TEST(GeneratedFileName, CountsTheLimitInUtf16Units) {
  // 88 characters outside the basic plane are 176 units: with ".txt", 180 fit.
  std::string wide;
  for (int i = 0; i < 88; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(generatedFileName(wide, ".txt"));
  EXPECT_EQ(generatedFileName(wide + "a", ".txt").error().text(), kErrInvalidFileName);
}

TEST(SuggestedFileStem, TakesATextsFirstLineOrAPrefixAndTheTime) {
  std::tm now{};
  now.tm_year = 2026 - 1900;
  now.tm_mon = 2;
  now.tm_mday = 4;
  now.tm_hour = 9;
  now.tm_min = 5;
  now.tm_sec = 7;
  struct Case {
    std::string path;
    std::string preview;
    std::string stem;
  };
  const Case cases[] = {
      {"/x/paste-1/Texte.txt", "\xEF\xBB\xBF  Compte rendu: réunion  \r\nsuite", "Compte rendu réunion"},
      {"C:\\x\\Texte.TXT", "\t..Notes <v2>...\nsuite", "Notes v2"},
      {"/x/Texte.txt", "....\nsuite", "Texte-2026-03-04-090507"},
      {"/x/Texte.txt", "", "Texte-2026-03-04-090507"},
      {"/x/Texte.txt", "bad \xFF utf8", "Texte-2026-03-04-090507"},
      {"/x/Texte.txt", "con\n", "Texte-2026-03-04-090507"},
      {"/x/Texte.txt", std::string(70, 'z'), std::string(60, 'z')},
      {"/x/Image.jpg", "ignored", "Image-2026-03-04-090507"},
      {"/x/image.webp", "", "Image-2026-03-04-090507"},
      {"/x/Document.pdf", "", "Document-2026-03-04-090507"},
      {"/x.d/noextension", "", "Image-2026-03-04-090507"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.preview);
    EXPECT_EQ(suggestedFileStem(c.path, c.preview, now), c.stem);
  }
}

TEST(FileExtension, IsTheLastDotAfterTheLastSeparator) {
  EXPECT_EQ(fileExtension("/a/b.TXT"), ".txt");
  EXPECT_EQ(fileExtension("C:\\a.b\\c"), "");
  EXPECT_EQ(fileExtension("/a.b/c"), "");
  EXPECT_EQ(fileExtension("x.tar.GZ"), ".gz");
  EXPECT_EQ(fileExtension("plain"), "");
}

}  // namespace
}  // namespace vrel::filenaming
