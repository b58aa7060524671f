// A scripted clipboard agent for the client's tests. A copy of it in a folder of its own runs
// the directives of the file "script" beside it, in order, one per line, then answers every
// further request with ok until its input ends:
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
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/json.h"
#include "base/lines.h"
#include "base/pipe.h"
#include "base/process.h"
#include "base/utf8_path.h"

using namespace vrel;

namespace {

// Through base's pipes: bytes as they are, without a runtime's line-end translation.
std::unique_ptr<PipeWriter> adoptWriter(int fd) {
  auto writer = PipeWriter::adopt(UniqueFd(fd));
  if (!writer) std::exit(3);
  return std::move(*writer);
}

void writeLine(PipeWriter& out, std::string line) {
  line.push_back('\n');
  if (!out.write(line)) std::exit(3);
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
  std::unique_ptr<PipeReader> input = [] {
    auto reader = standardInput();
    if (!reader) std::exit(3);
    return std::move(*reader);
  }();
  LineReader lines{*input, 1u << 20};
  std::unique_ptr<PipeWriter> out = adoptWriter(1);
  std::unique_ptr<PipeWriter> errors = adoptWriter(2);
  std::string lastLine;
  uint64_t lastID = 0;
  uint64_t sequence = 1;

  bool expect() {
    auto line = lines.next();
    if (!line) return false;
    lastLine = std::move(*line);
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
    writeLine(*out, line);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = programArguments(argc, argv);
  std::string scriptPath = executablePath().value_or("");
  scriptPath.resize(scriptPath.find_last_of("/\\") + 1);
  std::ifstream script(utf8Path(scriptPath + "script"));
  if (!script) return 2;
  std::string clientArgs;
  for (size_t i = 1; i < args.size(); ++i) clientArgs += (i > 1 ? " " : "") + args[i];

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
      writeLine(*agent.out, replaceAll(rest, "{id}", std::to_string(agent.lastID)));
    } else if (verb == "repeat") {
      const size_t blank = rest.find(' ');
      const int count = std::stoi(rest.substr(0, blank));
      for (int i = 1; i <= count; ++i) writeLine(*agent.out, replaceAll(rest.substr(blank + 1), "{i}", std::to_string(i)));
    } else if (verb == "echo") {
      writeLine(*agent.out, logLine(agent.lastLine));
    } else if (verb == "args") {
      writeLine(*agent.out, logLine(clientArgs));
    } else if (verb == "long") {
      const std::string frame = logLine("");
      const size_t total = std::stoull(rest);
      writeLine(*agent.out, logLine(std::string(total - frame.size() - 1, 'x')));
    } else if (verb == "pidfile") {
      std::ofstream(utf8Path(rest)) << currentProcessId();
    } else if (verb == "seq") {
      agent.sequence = std::stoull(rest);
    } else if (verb == "stderr") {
      writeLine(*agent.errors, rest);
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
