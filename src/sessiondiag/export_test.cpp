#include "sessiondiag/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing_platform.h"
#include "base/testing_special_files.h"
#include "base/testing_temp_folder.h"
#include "sessiondiag/recorder.h"
#include "zipcodec/reader.h"

namespace vrel::sessiondiag {
namespace {

namespace fs = std::filesystem;

// The read-me as it must read, line by line.
const char* const kReadMeLines[] = {
    "Vrel Dariro — diagnostic volontaire Windows",
    "Métadonnées uniquement, sans contenu du presse-papiers ni frappes. Horodatages UTC et temps écoulé.",
    "GetClipboardData peut demander au propriétaire de produire un format différé. Un appel begin sans end est une "
    "piste, pas une preuve. Les événements Windows 1000/1001/1002 sont relevés séparément. Une disparition de "
    "processus ne prouve pas un crash.",
    "Sans session_stopped, la session peut avoir été interrompue. events_dropped signale une perte. Après un arrêt "
    "brutal de Windows, la dernière seconde environ peut manquer.",
    "La collecte s’arrête à 256 Mio. recording-error.txt indique un arrêt incomplet. Pour une session encore active, "
    "les tout derniers événements peuvent manquer dans le ZIP. Aucun envoi automatique.",
};

struct Entry {
  std::string name;
  std::string content;
  int32_t method = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << e.name << " (" << e.content.size() << " bytes)"; }

std::vector<Entry> readArchive(const std::string& path) {
  auto reader = zipcodec::ZipReader::open(path);
  if (!reader) {
    ADD_FAILURE() << reader.error().text();
    return {};
  }
  std::vector<Entry> entries;
  for (const zipcodec::ZipEntry& e : reader->entries()) {
    std::string content;
    auto read = reader->read(e, [&](std::string_view piece) -> Result<void> {
      content += piece;
      return ok();
    });
    if (!read) ADD_FAILURE() << read.error().text();
    entries.push_back({e.name, std::move(content), e.method});
  }
  return entries;
}

std::string readMe() {
  std::string text;
  for (const char* line : kReadMeLines) text += std::string(line) + "\n";
  return text;
}

TEST(Export, ReadMeFirstThenTheSessionFilesInNameOrder) {
  TempFolder folder;
  const fs::path dir = fs::path(folder.path()) / "20261213T182000Z-1";
  fs::create_directories(dir / "events-0003.jsonl");  // a folder
  std::ofstream(dir / "events-0002.jsonl", std::ios::binary) << "second\n";
  std::ofstream(dir / "events-0001.jsonl", std::ios::binary) << "first\n";
  std::ofstream(dir / kRecordingErrorName) << "note";
  std::ofstream(dir / "notes.txt") << "skipped";
  std::ofstream(dir / "events-0001.jsonl.bak") << "skipped";

  const std::string destination = folder.path() + "/Vrel-diagnostic.zip";
  auto exported = Export(dir.string(), destination);
  ASSERT_TRUE(exported) << exported.error().text();

  expectMode(destination, 0600);
  const std::vector<Entry> want = {
      {"LIRE-MOI.txt", readMe(), 8},
      {"events-0001.jsonl", "first\n", 8},
      {"events-0002.jsonl", "second\n", 8},
      {"recording-error.txt", "note", 8},
  };
  EXPECT_EQ(readArchive(destination), want);
}

TEST(Export, LinksAndSpecialFilesStayOut) {
  SKIP_ON_WINDOWS("a link takes a privilege there, and named pipes live outside the file system");
  TempFolder folder;
  const fs::path dir = fs::path(folder.path()) / "20261213T182000Z-1";
  fs::create_directories(dir);
  std::ofstream(dir / "events-0001.jsonl", std::ios::binary) << "first\n";
  std::ofstream(fs::path(folder.path()) / "secret.txt") << "outside";
  fs::create_symlink(fs::path(folder.path()) / "secret.txt", dir / "events-0004.jsonl");
  ASSERT_TRUE(makeNamedPipe((dir / "events-0005.jsonl").string()));

  const std::string destination = folder.path() + "/Vrel-diagnostic.zip";
  auto exported = Export(dir.string(), destination);
  ASSERT_TRUE(exported) << exported.error().text();
  const std::vector<Entry> want = {{"LIRE-MOI.txt", readMe(), 8}, {"events-0001.jsonl", "first\n", 8}};
  EXPECT_EQ(readArchive(destination), want);
}

TEST(Export, ARunningSessionIsCopiedUpToWhatWasWritten) {
  TempFolder folder;
  auto recorder = Start(folder.path(), "1.2.3", Options{});
  ASSERT_TRUE(recorder) << recorder.error().text();
  (*recorder)->Record("marker");
  ASSERT_TRUE((*recorder)->Flush());

  const std::string destination = folder.path() + "/running.zip";
  ASSERT_TRUE(Export((*recorder)->Dir(), destination));
  (*recorder)->Record("later");
  ASSERT_TRUE((*recorder)->Close());

  const auto entries = readArchive(destination);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "events-0001.jsonl");
  EXPECT_NE(entries[1].content.find("\"event\":\"session_started\""), std::string::npos);
  EXPECT_TRUE(entries[1].content.ends_with("\"event\":\"marker\"}\n")) << entries[1].content;
}

TEST(Export, FailuresLeaveNoArchiveAndNeverTouchAnExistingFile) {
  TempFolder folder;
  const fs::path dir = fs::path(folder.path()) / "session";
  fs::create_directories(dir);
  std::ofstream(dir / "events-0001.jsonl") << "line\n";

  const std::string taken = folder.path() + "/taken.zip";
  std::ofstream(taken) << "someone else's";
  auto exported = Export(dir.string(), taken);
  ASSERT_FALSE(exported);
  EXPECT_TRUE(exported.error().is(kExist));
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");

  const std::string destination = folder.path() + "/out.zip";
  exported = Export((fs::path(folder.path()) / "missing").string(), destination);
  ASSERT_FALSE(exported);
  EXPECT_TRUE(exported.error().is(kNotExist)) << exported.error().text();
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace vrel::sessiondiag
