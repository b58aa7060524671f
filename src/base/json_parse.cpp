// A small recursive-descent parser: it keeps duplicate keys and number literals, chooses
// what invalid UTF-8 means, and words its errors as the peers' own JSON readers do.
#include <cstring>
#include <string>

#include "base/ascii_run.h"
#include "base/block_reuse.h"
#include "base/json_value.h"
#include "base/utf8.h"

namespace vrel::json {
namespace {

// Deeper documents are refused rather than risking the stack; no format nests past a few levels.
constexpr int kMaxDepth = 1000;

// A character as error texts show it: 'x', '\n', '\x01'.
std::string quoteChar(unsigned char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\v': return "'\\v'";
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  if (c < 0x20 || c >= 0x7F) return std::string("'\\x") + kHex[c >> 4] + kHex[c & 0xF] + "'";
  return std::string("'") + static_cast<char>(c) + "'";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(std::string_view text, InvalidUtf8 invalidUtf8) : text_(text), invalidUtf8_(invalidUtf8) {}
  // Parses `owned`, which its first large string may take (see parseTaking).
  Parser(std::string* owned, InvalidUtf8 invalidUtf8) : text_(*owned), invalidUtf8_(invalidUtf8), owned_(owned) {}

  Result<Value> value() {
    skipSpace();
    if (atEnd()) return endError();
    if (++depth_ > kMaxDepth) return Error("exceeded max depth");
    auto v = valueAfterSpace();
    --depth_;
    return v;
  }

  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  std::size_t pos() const { return offset_ + pos_; }
  std::string_view rest() const { return text_.substr(pos_); }

  static Error endError() { return Error("unexpected end of JSON input"); }
  Error invalid(std::string_view context) const {
    return Error("invalid character " + quoteChar(static_cast<unsigned char>(peek())) + " " +
                 std::string(context));
  }

 private:
  Result<Value> valueAfterSpace() {
    switch (peek()) {
      case '{': return object();
      case '[': return array();
      case '"': return Value::string(TRY(string()));
      case 't': TRY(literal("true")); return Value::boolean(true);
      case 'f': TRY(literal("false")); return Value::boolean(false);
      case 'n': TRY(literal("null")); return Value();
      default: break;
    }
    if (peek() == '-' || isDigit(peek())) return number();
    return invalid("looking for beginning of value");
  }

  Result<Value> object() {
    ++pos_;
    std::vector<Member> members;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++pos_;
      return Value::object(std::move(members));
    }
    for (;;) {
      skipSpace();
      if (atEnd()) return endError();
      if (peek() != '"') return invalid("looking for beginning of object key string");
      std::string key = TRY(string());
      skipSpace();
      if (atEnd()) return endError();
      if (peek() != ':') return invalid("after object key");
      ++pos_;
      Value v = TRY(value());
      members.push_back({std::move(key), std::move(v)});
      skipSpace();
      if (atEnd()) return endError();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return Value::object(std::move(members));
      }
      return invalid("after object key:value pair");
    }
  }

  Result<Value> array() {
    ++pos_;
    std::vector<Value> items;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++pos_;
      return Value::array(std::move(items));
    }
    for (;;) {
      items.push_back(TRY(value()));
      skipSpace();
      if (atEnd()) return endError();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return Value::array(std::move(items));
      }
      return invalid("after array element");
    }
  }

  Result<void> literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (atEnd()) return endError();
      if (peek() != word[i]) {
        return invalid("in literal " + std::string(word) + " (expecting " +
                       quoteChar(static_cast<unsigned char>(word[i])) + ")");
      }
    }
    return ok();
  }

  Result<Value> number() {
    const std::size_t start = pos_;
    if (peek() == '-') {
      ++pos_;
      if (atEnd()) return endError();
      if (!isDigit(peek())) return invalid("in numeric literal");
    }
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!atEnd() && isDigit(peek())) ++pos_;
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      TRY(digits());
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      TRY(digits());
    }
    return Value::number(std::string(text_.substr(start, pos_ - start)));
  }

  Result<void> digits() {
    if (atEnd()) return endError();
    if (!isDigit(peek())) return invalid("in numeric literal");
    while (!atEnd() && isDigit(peek())) ++pos_;
    return ok();
  }

  Result<std::string> string() {
    ++pos_;
    std::string out;
    for (;;) {
      // What stands for itself, plain ASCII and valid UTF-8, is copied in one piece: agent lines
      // carry megabytes of Base64 text.
      const std::size_t start = pos_;
      for (;;) {
        pos_ += ascii::plainRun<'"', '\\'>(text_.substr(pos_));
        if (atEnd() || static_cast<unsigned char>(peek()) < 0x80) break;
        const utf8::Decoded d = utf8::decode(text_.substr(pos_));
        if (!d.valid) break;
        pos_ += d.size;
      }
      if (owned_ != nullptr && out.empty() && pos_ - start >= kLargeBlockBytes && !atEnd() && peek() == '"') {
        return adopt(start, pos_ - start);
      }
      if (pos_ - start >= kLargeBlockBytes) reserveLargeBlock(out, out.size() + (pos_ - start));
      out.append(text_.substr(start, pos_ - start));
      if (atEnd()) return endError();
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ++pos_;
        TRY(escape(out));
      } else if (c < 0x20) {
        return invalid("in string literal");
      } else {
        // An invalid byte: it reads as U+FFFD, or fails the reading.
        if (invalidUtf8_ == InvalidUtf8::kError) return Error("invalid UTF-8 in string literal");
        utf8::append(out, utf8::kReplacement);
        ++pos_;
      }
    }
  }

  Result<void> escape(std::string& out) {
    if (atEnd()) return endError();
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return ok();
      case '\\': out += '\\'; return ok();
      case '/': out += '/'; return ok();
      case 'b': out += '\b'; return ok();
      case 'f': out += '\f'; return ok();
      case 'n': out += '\n'; return ok();
      case 'r': out += '\r'; return ok();
      case 't': out += '\t'; return ok();
      case 'u': break;
      default: --pos_; return invalid("in string escape code");
    }
    char32_t rune = TRY(hex4());
    if (rune >= 0xD800 && rune <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      // A high surrogate joins only a following low one; otherwise both stand alone as U+FFFD.
      const std::size_t save = pos_;
      pos_ += 2;
      const char32_t low = TRY(hex4());
      if (low >= 0xDC00 && low <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00));
        return ok();
      }
      pos_ = save;
    }
    utf8::append(out, rune);  // a lone surrogate appends U+FFFD
    return ok();
  }

  // The string takes the owned text's memory, moved to its front; what follows the string is
  // parsed from a copy, short in every format that carries megabytes in one string.
  std::string adopt(std::size_t start, std::size_t length) {
    rest_.assign(text_.substr(pos_ + 1));
    offset_ += pos_ + 1;
    std::string taken = std::move(*owned_);
    owned_ = nullptr;
    std::memmove(taken.data(), taken.data() + start, length);
    taken.resize(length);
    text_ = rest_;
    pos_ = 0;
    return taken;
  }

  Result<char32_t> hex4() {
    char32_t rune = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (atEnd()) return endError();
      const int d = hexDigit(peek());
      if (d < 0) return invalid("in \\u hexadecimal character escape");
      rune = rune * 16 + static_cast<char32_t>(d);
    }
    return rune;
  }

  std::string_view text_;
  InvalidUtf8 invalidUtf8_;
  std::string* owned_ = nullptr;  // until a string takes it
  std::string rest_;              // after that, the text still to parse
  std::size_t offset_ = 0;        // of text_ in the whole text
  std::size_t pos_ = 0;
  int depth_ = 0;
};

Result<Value> parseWhole(Parser& parser, const Mode& mode) {
  Value v = TRY(parser.value());
  if (mode.trailing == Trailing::kError) {
    parser.skipSpace();
    if (!parser.atEnd()) return parser.invalid("after top-level value");
  }
  return v;
}

}  // namespace

Result<Prefix> parseFirst(std::string_view text, InvalidUtf8 invalidUtf8) {
  Parser parser(text, invalidUtf8);
  Value v = TRY(parser.value());
  return Prefix{std::move(v), parser.pos()};
}

Result<Value> parse(std::string_view text, const Mode& mode) {
  Parser parser(text, mode.invalidUtf8);
  return parseWhole(parser, mode);
}

Result<Value> parseTaking(std::string&& text, const Mode& mode) {
  Parser parser(&text, mode.invalidUtf8);
  return parseWhole(parser, mode);
}

Result<TakenPrefix> parseFirstTaking(std::string&& text, InvalidUtf8 invalidUtf8) {
  Parser parser(&text, invalidUtf8);
  Value v = TRY(parser.value());
  return TakenPrefix{std::move(v), std::string(parser.rest())};
}

}  // namespace vrel::json
