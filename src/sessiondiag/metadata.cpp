#include "sessiondiag/metadata.h"

#include <array>
#include <vector>
#include <utility>

namespace vrel::sessiondiag {
namespace {

struct RecordedEvent {
  std::string_view event;
  std::vector<std::string_view> keys;
};

const std::array<RecordedEvent, 8> kRecordedEvents{{
    {"engine_ready", {}},
    {"node_stopped", {}},
    {"restart_node", {}},
    {"session", {"role", "state"}},
    {"sharing", {"armed", "restart_required"}},
    {"clipboard_state", {"enabled", "ok"}},
    {"clipboard_transfer",
     {"direction", "status", "bytes_done", "bytes_total", "bytes_per_second", "seconds_remaining", "items"}},
    {"typing_guard", {"delay_ms"}},
}};

constexpr size_t kMaxTextBytes = 32;

// A boolean, a number or a short word: nothing that can carry content or a path.
bool recordable(const json::Value& value) {
  switch (value.type()) {
    case json::Value::Type::kBool:
    case json::Value::Type::kNumber:
      return true;
    case json::Value::Type::kString: {
      const std::string& text = *value.asString();
      return text.size() <= kMaxTextBytes && text.find_first_of("\\/\r\n") == std::string::npos;
    }
    default:
      return false;
  }
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::optional<Metadata> DariroMetadata(const json::Value& v) {
  const json::Value* name = v.find("event");
  if (name == nullptr || name->asString() == nullptr) return std::nullopt;
  for (const RecordedEvent& row : kRecordedEvents) {
    if (*name->asString() != row.event) continue;
    Metadata metadata{std::string(row.event), {}};
    for (std::string_view key : row.keys) {
      const json::Value* value = v.find(key);
      if (value != nullptr && recordable(*value)) metadata.data.emplace(key, *value);
    }
    return metadata;
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> LogCategory(std::string_view level, std::string_view message) {
  static constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
      {"clipboard", "clipboard"}, {"presse-papiers", "clipboard"}, {"raccourci", "hotkey"},
      {"connexion", "connection"}, {"session", "session"},         {"panic", "panic"},
  };
  std::string lowerLevel = lowerAscii(level);
  if (lowerLevel != "warning" && lowerLevel != "error") return std::nullopt;
  const std::string lowerMessage = lowerAscii(message);
  std::string_view category = "other";
  for (const auto& [text, name] : kCategories) {
    if (lowerMessage.find(text) != std::string::npos) {
      category = name;
      break;
    }
  }
  return std::map<std::string, std::string>{{"category", std::string(category)}, {"level", std::move(lowerLevel)}};
}

}  // namespace vrel::sessiondiag
