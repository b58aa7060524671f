#include "mouseproto/plain_frame.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The record's keys in its order, each with what reads its value; "y" is a float, which the
// full reader parses.
struct Field {
  std::string_view key;
  bool (*set)(const Plain&, Message&);
};
constexpr Field kFields[] = {
    {"v", [](const Plain& v, Message& m) { return setSigned(v, m.Version); }},
    {"type", [](const Plain& v, Message& m) { return setText(v, m.Type); }},
    {"routed", [](const Plain& v, Message& m) { return setFlag(v, m.Routed); }},
    {"client_nonce", [](const Plain& v, Message& m) { return setText(v, m.ClientNonce); }},
    {"server_nonce", [](const Plain& v, Message& m) { return setText(v, m.ServerNonce); }},
    {"server_id", [](const Plain& v, Message& m) { return setText(v, m.ServerID); }},
    {"proof", [](const Plain& v, Message& m) { return setText(v, m.Proof); }},
    {"return_edge", [](const Plain& v, Message& m) { return setText(v, m.ReturnEdge); }},
    {"epoch", [](const Plain& v, Message& m) { return setText(v, m.Epoch); }},
    {"seq", [](const Plain& v, Message& m) { return setUnsigned(v, m.Seq); }},
    {"client_nanos", [](const Plain& v, Message& m) { return setUnsigned(v, m.ClientNanos); }},
    {"cycle", [](const Plain& v, Message& m) { return setUnsigned(v, m.Cycle); }},
    {"dx", [](const Plain& v, Message& m) { return setSigned(v, m.DX); }},
    {"dy", [](const Plain& v, Message& m) { return setSigned(v, m.DY); }},
    {"button", [](const Plain& v, Message& m) { return setText(v, m.Button); }},
    {"key_usage", [](const Plain& v, Message& m) { return setUnsigned(v, m.KeyUsage); }},
    {"down", [](const Plain& v, Message& m) { return setState(v, m.Down); }},
    {"repeat", [](const Plain& v, Message& m) { return setFlag(v, m.Repeat); }},
    {"text", [](const Plain& v, Message& m) { return setText(v, m.Text); }},
    {"action", [](const Plain& v, Message& m) { return setText(v, m.Action); }},
    {"vertical", [](const Plain& v, Message& m) { return setSigned(v, m.Vertical); }},
    {"horizontal", [](const Plain& v, Message& m) { return setSigned(v, m.Horizontal); }},
    {"drag_id", [](const Plain& v, Message& m) { return setText(v, m.DragID); }},
    {"screen_left", [](const Plain& v, Message& m) { return setSigned(v, m.ScreenLeft); }},
    {"screen_top", [](const Plain& v, Message& m) { return setSigned(v, m.ScreenTop); }},
    {"screen_width", [](const Plain& v, Message& m) { return setSigned(v, m.ScreenWidth); }},
    {"screen_height", [](const Plain& v, Message& m) { return setSigned(v, m.ScreenHeight); }},
    {"code", [](const Plain& v, Message& m) { return setText(v, m.Code); }},
    {"detail", [](const Plain& v, Message& m) { return setText(v, m.Detail); }},
};
constexpr size_t kFieldCount = std::size(kFields);
static_assert(kFieldCount <= 32, "the keys seen are one bit each of 32");

size_t fieldIndex(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (kFields[i].key == key) return i;
  }
  return kFieldCount;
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
    const size_t key = fieldIndex(body.substr(at + 1, keyEnd - at - 1));
    if (key == kFieldCount || (seen & (1u << key)) != 0) return std::nullopt;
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
    if (!kFields[key].set(value, m)) return std::nullopt;
    at = next;
    if (at == body.size()) break;
    if (body[at] != ',' || ++at == body.size()) return std::nullopt;
  }
  if (!m.Validate()) return std::nullopt;
  for (size_t key = 0; key < kFieldCount; ++key) {
    if ((seen & (1u << key)) != 0 && !keyAllowed(m.Type, kFields[key].key)) return std::nullopt;
  }
  return m;
}

}  // namespace vrel::mouseproto
