#include "base/json_value.h"

#include <charconv>

namespace vrel::json {

Value::Value() = default;

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}

Value Value::number(std::string literal) {
  Value v;
  v.type_ = Type::kNumber;
  v.text_ = std::move(literal);
  return v;
}

Value Value::string(std::string text) {
  Value v;
  v.type_ = Type::kString;
  v.text_ = std::move(text);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::kObject;
  v.members_ = std::move(members);
  return v;
}

std::optional<bool> Value::asBool() const {
  if (type_ != Type::kBool) return std::nullopt;
  return bool_;
}

std::optional<double> Value::asNumber() const {
  if (type_ != Type::kNumber) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), d);
  if (ec != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
  return d;
}

const std::string* Value::asString() const { return type_ == Type::kString ? &text_ : nullptr; }
const std::vector<Value>* Value::asArray() const { return type_ == Type::kArray ? &items_ : nullptr; }
const std::vector<Member>* Value::asObject() const { return type_ == Type::kObject ? &members_ : nullptr; }

const std::string& Value::numberLiteral() const {
  static const std::string kEmpty;
  return type_ == Type::kNumber ? text_ : kEmpty;
}

const Value* Value::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  return a.type_ == b.type_ && a.bool_ == b.bool_ && a.text_ == b.text_ && a.items_ == b.items_ &&
         a.members_ == b.members_;
}

std::string_view typeName(Value::Type type) {
  switch (type) {
    case Value::Type::kNull: return "null";
    case Value::Type::kBool: return "bool";
    case Value::Type::kNumber: return "number";
    case Value::Type::kString: return "string";
    case Value::Type::kArray: return "array";
    case Value::Type::kObject: return "object";
  }
  return "unknown";
}

}  // namespace vrel::json
