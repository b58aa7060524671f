#include "clipboardagent/output.h"

#include <string>
#include <utility>

#include "base/base64_line.h"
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

void Output::write(Response&& line) {
  if (line.text.size() < kLargeBlockBytes) return write(std::as_const(line));
  const std::string text = std::exchange(line.text, std::string(Base64Line::kStandIn));
  auto around = json::encode(line);
  if (!around) return;
  around->push_back('\n');
  auto pieces = Base64Line::around(std::move(*around), kTextKey, text);
  if (!pieces) return;
  {
    std::lock_guard lock(mu_);
    for (auto piece = pieces->next(); !piece.empty(); piece = pieces->next()) {
      if (!out_.write(piece)) break;
    }
  }
  blockUsed(pieces->size());
}

void Output::log(std::string_view level, std::string_view message) {
  Response line;
  line.event = kEventLog;
  line.level = level;
  line.message = message;
  write(line);
}

}  // namespace vrel::clipboardagent
