// A node stand-in for the channel's tests. It writes its arguments to "<data-dir>/args"
// and follows "<data-dir>/script", one step a line:
//   out TEXT   a standard-output line        err TEXT    a standard-error line
//   long N     a standard-output line of N bytes
//   echo       copies standard-input lines to standard output until its end, then exits 0
//   record     appends standard-input lines to "<data-dir>/commands" until its end, then exits 0
//   exit CODE  ends with CODE                hang        waits until killed
//   sleep MS   waits MS milliseconds
//   await      waits for one standard-input line
//   wait NAME  reads nothing until the file "<data-dir>/NAME" exists
//   late TEXT  leaves a child that writes TEXT on standard output 300 ms after this step, once
//              this process has gone on (and usually ended); not on Windows, where it ends with 3
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "uinode/fake_node_platform.h"

int main(int argc, char** argv) {
  namespace fake = vrel::uinode::fake;
  fake::rawStandardStreams();
  std::string dataDir;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--data-dir" && i + 1 < argc) dataDir = argv[i + 1];
  }
  {
    std::ofstream record(dataDir + "/args");
    for (int i = 1; i < argc; ++i) record << argv[i] << '\n';
  }
  std::ifstream script(dataDir + "/script");
  std::string step;
  while (std::getline(script, step)) {
    const std::string verb = step.substr(0, step.find(' '));
    const std::string rest = step.size() > verb.size() ? step.substr(verb.size() + 1) : "";
    if (verb == "out") {
      std::cout << rest << '\n' << std::flush;
    } else if (verb == "err") {
      std::cerr << rest << '\n' << std::flush;
    } else if (verb == "long") {
      std::cout << std::string(std::stoul(rest), 'x') << '\n' << std::flush;
    } else if (verb == "echo") {
      std::string line;
      while (std::getline(std::cin, line)) std::cout << line << '\n' << std::flush;
      return 0;
    } else if (verb == "record") {
      std::ofstream commands(dataDir + "/commands", std::ios::app);
      std::string line;
      while (std::getline(std::cin, line)) commands << line << '\n' << std::flush;
      return 0;
    } else if (verb == "late") {
      if (!fake::writeLate(rest)) {
        std::cerr << "late: no such child on this system\n";
        return 3;
      }
    } else if (verb == "await") {
      std::string line;
      std::getline(std::cin, line);
    } else if (verb == "wait") {
      while (!std::filesystem::exists(dataDir + "/" + rest)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (verb == "exit") {
      return std::atoi(rest.c_str());
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(rest)));
    } else if (verb == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  return 0;
}
