// Saves one of the node's files in a loop, generation after generation, until it is killed:
//   crash_saver <file> <data folder> <key folder> <first generation> <progress file>
// After each save it appends the generation's number and a line feed to the progress file.
// It gives up by itself after a minute, in case nobody kills it.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "saved_files.h"

namespace {

constexpr auto kGiveUpAfter = std::chrono::minutes(1);

int fail(std::string_view what) {
  std::fprintf(stderr, "crash_saver: %.*s\n", static_cast<int>(what.size()), what.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vrel;
  if (argc != 6) return fail("usage: crash_saver <file> <data folder> <key folder> <first generation> <progress file>");
  const auto file = crash::savedFileNamed(argv[1]);
  if (!file) return fail("unknown file");
  const crash::Folders folders{argv[2], argv[3]};
  uint64_t generation = 0;
  const std::string_view first = argv[4];
  if (std::from_chars(first.data(), first.data() + first.size(), generation).ec != std::errc()) {
    return fail("bad first generation");
  }
  UniqueFd progress(::open(argv[5], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!progress.valid()) return fail("cannot open the progress file");

  auto saver = crash::Saver::open(*file, folders);
  if (!saver) return fail(saver.error().text());
  const auto until = std::chrono::steady_clock::now() + kGiveUpAfter;
  for (; std::chrono::steady_clock::now() < until; ++generation) {
    if (auto saved = (*saver)->save(generation); !saved) return fail(saved.error().text());
    const std::string line = std::to_string(generation) + "\n";
    if (::write(progress.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return fail("cannot write the progress file");
    }
  }
  return 0;
}
