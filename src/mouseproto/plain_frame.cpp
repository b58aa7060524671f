#include "mouseproto/plain_frame.h"

#include <array>
#include <cstdint>
#include <limits>

#include "mouseproto/keys.h"

namespace vrel::mouseproto {
namespace {

// A value as the writer writes it: text in quotes, or a bare literal.
struct Plain {
  std::string_view text;
  bool quoted = false;
};

std::optional<uint64_t> digits(std::string_view s) {
  // 19 digits never overflow; longer values are rare enough for the full reader.
  if (s.empty() || s.size() > 19 || (s[0] == '0' && s.size() > 1)) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

template <typename T>
bool setUnsigned(const Plain& v, T& out) {
  if (v.quoted) return false;
  const auto n = digits(v.text);
  if (!n || *n > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(*n);
  return true;
}

template <typename T>
bool setSigned(const Plain& v, T& out) {
  if (v.quoted) return false;
  const bool negative = !v.text.empty() && v.text[0] == '-';
  const auto n = digits(negative ? v.text.substr(1) : v.text);
  // "-0" is left to the full reader.
  if (!n || (negative && *n == 0)) return false;
  constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (*n > max + (negative ? 1 : 0)) return false;
  out = negative ? static_cast<T>(-static_cast<int64_t>(*n - 1) - 1) : static_cast<T>(*n);
  return true;
}

bool setText(const Plain& v, std::string& out) {
  if (!v.quoted) return false;
  out.assign(v.text);
  return true;
}

bool setFlag(const Plain& v, bool& out) {
  if (v.quoted || (v.text != "true" && v.text != "false")) return false;
  out = v.text == "true";
  return true;
}

bool setState(const Plain& v, std::optional<bool>& out) {
  bool b = false;
  if (!setFlag(v, b)) return false;
  out = b;
  return true;
}

// The record's keys in its order; "y" is a float, which the full reader parses.
constexpr std::array<std::string_view, 29> kKeys = {
    "v",           "type",       "routed",      "client_nonce", "server_nonce", "server_id", "proof",
    "return_edge", "epoch",      "seq",         "client_nanos", "cycle",        "dx",        "dy",
    "button",      "key_usage",  "down",        "repeat",       "text",         "action",    "vertical",
    "horizontal",  "drag_id",    "screen_left", "screen_top",   "screen_width", "screen_height",
    "code",        "detail"};

bool set(size_t key, const Plain& v, Message& m) {
  switch (key) {
    case 0: return setSigned(v, m.Version);
    case 1: return setText(v, m.Type);
    case 2: return setFlag(v, m.Routed);
    case 3: return setText(v, m.ClientNonce);
    case 4: return setText(v, m.ServerNonce);
    case 5: return setText(v, m.ServerID);
    case 6: return setText(v, m.Proof);
    case 7: return setText(v, m.ReturnEdge);
    case 8: return setText(v, m.Epoch);
    case 9: return setUnsigned(v, m.Seq);
    case 10: return setUnsigned(v, m.ClientNanos);
    case 11: return setUnsigned(v, m.Cycle);
    case 12: return setSigned(v, m.DX);
    case 13: return setSigned(v, m.DY);
    case 14: return setText(v, m.Button);
    case 15: return setUnsigned(v, m.KeyUsage);
    case 16: return setState(v, m.Down);
    case 17: return setFlag(v, m.Repeat);
    case 18: return setText(v, m.Text);
    case 19: return setText(v, m.Action);
    case 20: return setSigned(v, m.Vertical);
    case 21: return setSigned(v, m.Horizontal);
    case 22: return setText(v, m.DragID);
    case 23: return setSigned(v, m.ScreenLeft);
    case 24: return setSigned(v, m.ScreenTop);
    case 25: return setSigned(v, m.ScreenWidth);
    case 26: return setSigned(v, m.ScreenHeight);
    case 27: return setText(v, m.Code);
    case 28: return setText(v, m.Detail);
    default: return false;
  }
}

size_t keyIndex(std::string_view key) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return kKeys.size();
}

// Printable ASCII without quote or backslash: the text is its own value.
bool plainText(std::string_view s) {
  for (char c : s) {
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::optional<Message> decodePlain(std::string_view object) {
  if (object.size() < 2 || object.front() != '{' || object.back() != '}') return std::nullopt;
  const std::string_view body = object.substr(1, object.size() - 2);
  Message m;
  uint32_t seen = 0;
  size_t at = 0;
  while (at < body.size()) {
    if (body[at] != '"') return std::nullopt;
    const size_t keyEnd = body.find('"', at + 1);
    if (keyEnd == std::string_view::npos || keyEnd + 1 >= body.size() || body[keyEnd + 1] != ':') return std::nullopt;
    const size_t key = keyIndex(body.substr(at + 1, keyEnd - at - 1));
    if (key == kKeys.size() || (seen & (1u << key)) != 0) return std::nullopt;
    seen |= 1u << key;
    at = keyEnd + 2;
    Plain value;
    size_t next;
    if (at < body.size() && body[at] == '"') {
      const size_t close = body.find('"', at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = Plain{body.substr(at + 1, close - at - 1), true};
      if (!plainText(value.text)) return std::nullopt;
      next = close + 1;
    } else {
      next = std::min(body.find(',', at), body.size());
      value = Plain{body.substr(at, next - at), false};
    }
    if (!set(key, value, m)) return std::nullopt;
    at = next;
    if (at == body.size()) break;
    if (body[at] != ',' || ++at == body.size()) return std::nullopt;
  }
  if (!m.Validate()) return std::nullopt;
  for (size_t key = 0; key < kKeys.size(); ++key) {
    if ((seen & (1u << key)) != 0 && !keyAllowed(m.Type, kKeys[key])) return std::nullopt;
  }
  return m;
}

}  // namespace vrel::mouseproto
