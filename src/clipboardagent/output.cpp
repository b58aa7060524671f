#include "clipboardagent/output.h"

#include <string>

#include "base/block_reuse.h"

namespace vrel::clipboardagent {

void Output::write(const Response& line) {
  auto text = json::encode(line);
  // The writer makes valid UTF-8 of every text, so only a programming fault could fail here.
  if (!text) return;
  text->push_back('\n');
  {
    std::lock_guard lock(mu_);
    (void)out_.write(*text);
  }
  blockUsed(text->size());
}

void Output::log(std::string_view level, std::string_view message) {
  Response line;
  line.event = kEventLog;
  line.level = level;
  line.message = message;
  write(line);
}

}  // namespace vrel::clipboardagent
