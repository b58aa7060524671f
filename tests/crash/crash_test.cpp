// A process that saves one of the node's files in a loop is killed at random moments, many
// times over. After every kill the file holds the last generation saved or the one under way,
// whole, and the node starts from it; the start leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/testing_temp_folder.h"
#include "saved_files.h"

namespace vrel::crash {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRounds = 40;
constexpr auto kTimeBudget = 15s;  // per file; a slow build runs fewer rounds
constexpr auto kPatience = 20s;    // for a saver to start saving

std::vector<uint64_t> progressIn(const std::string& path) {
  std::vector<uint64_t> saved;
  std::ifstream in(path);
  for (uint64_t n; in >> n;) saved.push_back(n);
  return saved;
}

// What kills did over one file's rounds.
struct Tally {
  int rounds = 0;
  int killedStarting = 0;     // before the saver's first save of the round
  int killedMidSave = 0;      // with a temporary file on disk
  int killedAfterRename = 0;  // the file held a generation the saver had not reported yet
  uint64_t generation = 0;
};

class CrashTest : public ::testing::TestWithParam<SavedFile> {
 protected:
  void SetUp() override {
    folders = Folders{root.path() + "/data", root.path() + "/keys"};
    auto saver = Saver::open(GetParam(), folders);
    ASSERT_TRUE(saver) << saver.error().text();
    ASSERT_TRUE((*saver)->save(0));
  }

  Process startSaver(uint64_t first, const std::string& progress) {
    auto saver = Process::start({.program = VREL_CRASH_SAVER,
                                 .args = {std::string(nameOf(GetParam())), folders.data, folders.keys,
                                          std::to_string(first), progress},
                                 .errors = Stdio::kInherit});
    if (!saver) throw std::runtime_error(saver.error().text());
    return std::move(*saver);
  }

  // Waits until the saver has reported a save; false when it ended or never did.
  static bool savingStarted(Process& saver, const std::string& progress) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
      if (!progressIn(progress).empty()) return true;
      if (saver.wait(Deadline::after(systemClock(), 1ms))) return false;
    }
    return false;
  }

  TempFolder root;
  Folders folders;
};

TEST_P(CrashTest, EveryKillLeavesTheOldOrTheNewFileAndTheNodeStartsFromIt) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Tally tally;
  // What the saver takes to start and to save once, learnt as the rounds go, so that kills
  // spread over the whole of a save on fast and slow builds alike.
  auto startup = std::chrono::microseconds(20ms);
  auto oneSave = std::chrono::microseconds(5ms);

  const auto until = Clock::now() + kTimeBudget;
  for (; tally.rounds < kMaxRounds && Clock::now() < until; ++tally.rounds) {
    SCOPED_TRACE("round " + std::to_string(tally.rounds));
    const std::string progress = root.path() + "/progress-" + std::to_string(tally.rounds);
    const uint64_t before = tally.generation;
    const auto started = Clock::now();
    Process saver = startSaver(before + 1, progress);

    // One round in four kills the saver while it opens what it saves (the store's open saves
    // as well); the others once it saves in its loop.
    if (random() % 4 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (startup.count() + 1)));
    } else {
      ASSERT_TRUE(savingStarted(saver, progress)) << "the saver did not save";
      const auto saving = Clock::now();
      startup = std::max(startup, std::chrono::duration_cast<std::chrono::microseconds>(saving - started));
      const size_t savedBefore = progressIn(progress).size();
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * oneSave.count() + 1)));
      if (const size_t more = progressIn(progress).size() - savedBefore; more > 0) {
        oneSave = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - saving) / more;
      }
    }
    ASSERT_TRUE(saver.kill());
    auto status = saver.wait(Deadline::after(systemClock(), kPatience));
    ASSERT_TRUE(status);
    ASSERT_EQ(status->signal, SIGKILL) << "the saver ended by itself: " << status->text();

    const std::vector<uint64_t> saved = progressIn(progress);
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], before + 1 + i);
    const uint64_t last = saved.empty() ? before : saved.back();
    if (saved.empty()) ++tally.killedStarting;
    if (!temporaryFiles(folders).empty()) ++tally.killedMidSave;

    auto loaded = loadGeneration(GetParam(), folders);
    ASSERT_TRUE(loaded) << "the node cannot start from the file: " << loaded.error().text();
    EXPECT_TRUE(*loaded == last || *loaded == last + 1) << "generation " << *loaded << " after " << last;
    if (*loaded == last + 1) ++tally.killedAfterRename;
    EXPECT_EQ(temporaryFiles(folders), std::vector<std::string>{}) << "left after the start";
    tally.generation = *loaded;
  }

  EXPECT_GT(tally.generation, 0u) << "nothing was saved";
  std::printf("%s: %d kills, %d while starting, %d mid-save, %d after the rename, generation %llu\n",
              std::string(nameOf(GetParam())).c_str(), tally.rounds, tally.killedStarting, tally.killedMidSave,
              tally.killedAfterRename, static_cast<unsigned long long>(tally.generation));
}

INSTANTIATE_TEST_SUITE_P(Files, CrashTest, ::testing::ValuesIn(kAllSavedFiles),
                         [](const ::testing::TestParamInfo<SavedFile>& info) {
                           std::string name;
                           for (char c : nameOf(info.param)) {
                             if (c != '-') name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace vrel::crash
