// Stands in for the update client in the interface's tests. With the folder named by
// VREL_TEST_UPDATER_DIR it appends its arguments, one line, to "runs" there, then answers as
// the file named after its verb says: the first line is the exit code, the rest is written
// to its output as it is. Without that file it writes nothing and ends with 0; without the
// variable it does nothing at all.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  const char* dir = std::getenv("VREL_TEST_UPDATER_DIR");
  if (dir == nullptr || argc < 2) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  line += "\n";
  const std::string runs = std::string(dir) + "/runs";
  const int fd = ::open(runs.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }
  std::ifstream answer(std::string(dir) + "/" + argv[1]);
  if (!answer) return 0;
  std::string code;
  std::getline(answer, code);
  std::stringstream rest;
  rest << answer.rdbuf();
  const std::string out = rest.str();
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
  return std::atoi(code.c_str());
}
