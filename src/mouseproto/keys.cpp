#include "mouseproto/keys.h"

#include <map>
#include <set>

namespace vrel::mouseproto {
namespace {

using KeyTable = std::map<std::string_view, std::set<std::string_view>, std::less<>>;

KeyTable buildTable() {
  const std::set<std::string_view> envelope = {"epoch", "seq", "client_nanos", "cycle"};
  const auto input = [&](std::initializer_list<std::string_view> own) {
    std::set<std::string_view> keys = envelope;
    keys.insert(own);
    return keys;
  };
  return {
      {"client_hello", {"client_nonce", "return_edge", "routed"}},
      {"server_challenge", {"server_nonce", "server_id"}},
      {"client_proof", {"proof"}},
      {"server_proof", {"proof"}},
      {"ready", {"screen_left", "screen_top", "screen_width", "screen_height", "routed"}},
      {"enter", input({"y", "drag_id", "return_edge"})},
      {"move", input({"dx", "dy"})},
      {"button", input({"button", "down"})},
      {"wheel", input({"vertical", "horizontal"})},
      {"key", input({"key_usage", "down", "repeat"})},
      {"text", input({"text", "key_usage"})},
      {"action", input({"action"})},
      {"heartbeat", input({})},
      {"release_all", input({})},
      {"keyboard_hold", input({"down", "text"})},
      {"pointer_pause", input({})},
      {"pointer_resume", input({"y", "return_edge"})},
      {"exit", input({"y"})},
      {"leave", {"epoch", "seq", "cycle", "y"}},
      {"heartbeat_ack", {"epoch", "seq"}},
      {"error", {"code", "detail"}},
  };
}

const KeyTable& table() {
  static const KeyTable keys = buildTable();
  return keys;
}

}  // namespace

bool keyAllowed(std::string_view type, std::string_view key) {
  const auto it = table().find(type);
  if (it == table().end()) return false;
  return key == "v" || key == "type" || it->second.contains(key);
}

}  // namespace vrel::mouseproto
