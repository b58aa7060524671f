// A scripted clipboard agent for the client's tests. Started as
//   fake_agent --script <file> [the client's own arguments]
// it runs the script's directives in order, one per line, then answers every further request
// with ok until its input ends:
//   expect          read the next request (end of input: exit 0)
//   reply           answer the last request with ok
//   fail TEXT       answer the last request with the reason TEXT
//   raw TEXT        write TEXT as one line; {id} is the last request's id
//   repeat N TEXT   write TEXT N times; {i} counts from 1
//   echo            write the last request line back as the message of a "log" line
//   args            write the client's arguments, blank-separated, as the message of a "log" line
//   long N          write a "log" line of exactly N bytes, its line feed included
//   seq N           the clipboard sequence that later replies carry
//   pidfile PATH    write the agent's process id into PATH
//   stderr TEXT     write TEXT as one line on standard error
//   sleep MS        pause
//   hang            pause for good, whatever happens to the input
//   exit CODE       end at once
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"

using namespace vrel;

namespace {

void writeLine(int fd, std::string line) {
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) std::exit(3);
    done += static_cast<size_t>(n);
  }
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::string quoted(std::string_view text) {
  json::Writer w;
  w.string(text);
  return std::move(w).finish().value();
}

std::string logLine(std::string_view message) {
  return R"({"event":"log","level":"info","message":)" + quoted(message) + "}";
}

struct Agent {
  std::string lastLine;
  uint64_t lastID = 0;
  uint64_t sequence = 1;

  bool expect() {
    if (!std::getline(std::cin, lastLine)) return false;
    lastID = 0;
    if (auto v = json::parse(lastLine, json::kStrict)) {
      if (const auto* id = v->find("request_id")) lastID = std::stoull(id->numberLiteral());
    }
    return true;
  }
  void answer(std::string_view reason) const {
    std::string line = R"({"request_id":)" + std::to_string(lastID);
    line += reason.empty() ? R"(,"ok":true)" : R"(,"reason":)" + quoted(reason);
    line += R"(,"sequence":)" + std::to_string(sequence) + "}";
    writeLine(1, line);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]) != "--script") return 2;
  std::ifstream script(argv[2]);
  std::string clientArgs;
  for (int i = 3; i < argc; ++i) clientArgs += (i > 3 ? " " : "") + std::string(argv[i]);

  Agent agent;
  std::string directive;
  while (std::getline(script, directive)) {
    const std::string verb = directive.substr(0, directive.find(' '));
    const std::string rest = directive.size() > verb.size() ? directive.substr(verb.size() + 1) : "";
    if (verb == "expect") {
      if (!agent.expect()) return 0;
    } else if (verb == "reply") {
      agent.answer("");
    } else if (verb == "fail") {
      agent.answer(rest);
    } else if (verb == "raw") {
      writeLine(1, replaceAll(rest, "{id}", std::to_string(agent.lastID)));
    } else if (verb == "repeat") {
      const size_t blank = rest.find(' ');
      const int count = std::stoi(rest.substr(0, blank));
      for (int i = 1; i <= count; ++i) writeLine(1, replaceAll(rest.substr(blank + 1), "{i}", std::to_string(i)));
    } else if (verb == "echo") {
      writeLine(1, logLine(agent.lastLine));
    } else if (verb == "args") {
      writeLine(1, logLine(clientArgs));
    } else if (verb == "long") {
      const std::string frame = logLine("");
      const size_t total = std::stoull(rest);
      writeLine(1, logLine(std::string(total - frame.size() - 1, 'x')));
    } else if (verb == "pidfile") {
      std::ofstream(rest) << ::getpid();
    } else if (verb == "seq") {
      agent.sequence = std::stoull(rest);
    } else if (verb == "stderr") {
      writeLine(2, rest);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
    } else if (verb == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (verb == "exit") {
      return std::stoi(rest);
    }
  }
  while (agent.expect()) agent.answer("");
  return 0;
}
