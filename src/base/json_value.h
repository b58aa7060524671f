// A parsed JSON document and the parser with its explicit reading modes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vrel::json {

enum class UnknownKeys { kError, kIgnore };
enum class KeyMatch { kExact, kCaseInsensitive };  // ASCII letters only; keys are snake_case
enum class Duplicates { kError, kLastWins };        // last wins: the later value decodes over the earlier
enum class Trailing { kError, kIgnore };            // text after the first value
enum class InvalidUtf8 { kError, kReplace };        // inside strings; kReplace reads U+FFFD

// How a reader treats what a format does not define. The defaults are the strictest;
// each reader names the relaxations its format allows, e.g.
// `json::Mode{.keyMatch = json::KeyMatch::kCaseInsensitive, .duplicates = json::Duplicates::kLastWins}`.
struct Mode {
  UnknownKeys unknownKeys = UnknownKeys::kError;
  KeyMatch keyMatch = KeyMatch::kExact;
  Duplicates duplicates = Duplicates::kError;
  Trailing trailing = Trailing::kError;
  InvalidUtf8 invalidUtf8 = InvalidUtf8::kError;
};

inline constexpr Mode kStrict{};

struct Member;

// One JSON value. Objects keep their members in document order, duplicates included, so a
// reader can apply its own key rules; numbers keep their literal so integer rules see it.
class Value {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Value();  // null
  static Value boolean(bool b);
  static Value number(std::string literal);  // the caller passes a valid JSON number
  static Value string(std::string text);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }

  // Typed views for generic readers: empty when the value is of another type.
  std::optional<bool> asBool() const;
  std::optional<double> asNumber() const;
  const std::string* asString() const;
  const std::vector<Value>* asArray() const;
  const std::vector<Member>* asObject() const;

  // The number's literal as written; empty for other types.
  const std::string& numberLiteral() const;
  // The value of the last member named exactly `key`; null pointer when absent or not an object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&);

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;  // string content or number literal
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// "object", "array", "string", "number", "bool" or "null", as error texts name them.
std::string_view typeName(Value::Type type);

// Parses one JSON text. Errors read like "invalid character 'x' looking for beginning of value"
// or "unexpected end of JSON input".
Result<Value> parse(std::string_view text, const Mode& mode);

// The first value of a text and the offset just after it, for formats that judge what follows.
struct Prefix {
  Value value;
  std::size_t end;
};
Result<Prefix> parseFirst(std::string_view text, InvalidUtf8 invalidUtf8);

// As parse(), of a text its caller gives up: the first string of a megabyte or more that needs
// no unescaping takes the text's memory instead of a copy (a line carrying a text of megabytes
// in Base64 then holds it once).
Result<Value> parseTaking(std::string&& text, const Mode& mode);

// As parseFirst(), of a text its caller gives up, with the text that follows the value.
struct TakenPrefix {
  Value value;
  std::string rest;
};
Result<TakenPrefix> parseFirstTaking(std::string&& text, InvalidUtf8 invalidUtf8);

}  // namespace vrel::json
