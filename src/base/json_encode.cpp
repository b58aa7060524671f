#include "base/json_encode.h"

#include <charconv>
#include <cmath>

#include "base/ascii_run.h"
#include "base/block_reuse.h"
#include "base/encoding.h"
#include "base/utf8.h"

namespace vrel::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Room for the rest of a line after a long text, so that the line is not moved again.
constexpr std::size_t kRoomAfterLongText = 4096;

// A text of megabytes grows the line once, to about its final size, rather than by doubling.
void reserveFor(std::string& out, std::size_t bytes) {
  if (bytes > kRoomAfterLongText) reserveLargeBlock(out, out.size() + bytes + kRoomAfterLongText);
}

void appendEscaped(std::string& out, std::string_view s) {
  reserveFor(out, s.size());
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // What needs no escape, plain ASCII and valid UTF-8 other than the two separators, is
    // copied in one piece: agent lines carry megabytes of Base64 text.
    const std::size_t start = i;
    for (;;) {
      i += ascii::plainRun<'"', '\\', '<', '>', '&'>(s.substr(i));
      if (i == s.size() || static_cast<unsigned char>(s[i]) < 0x80) break;
      const utf8::Decoded d = utf8::decode(s.substr(i));
      // Line and paragraph separators end a line inside JavaScript strings.
      if (!d.valid || d.rune == 0x2028 || d.rune == 0x2029) break;
      i += d.size;
    }
    out.append(s.substr(start, i - start));
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const utf8::Decoded d = utf8::decode(s.substr(i));
      out += !d.valid ? "\\ufffd" : d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += d.size;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // '<', '>', '&' and the other control characters.
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

}  // namespace

std::string formatNumber(double d) {
  char buf[64];
  const double magnitude = std::fabs(d);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // A one-digit negative exponent loses its padding zero: "1e-07" becomes "1e-7".
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string indent(std::string_view compact, std::string_view unit) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  auto newline = [&] {
    out += '\n';
    for (std::size_t level = 0; level < depth; ++level) out += unit;
  };
  bool inString = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];  // an escaped quote does not end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];
          break;
        }
        ++depth;
        newline();
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
  } else if (needComma_) {
    out_ += ',';
  }
}

void Writer::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}

void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  needComma_ = true;
}

void Writer::integer(std::int64_t n) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  needComma_ = true;
}

void Writer::unsignedInteger(std::uint64_t n) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
  needComma_ = true;
}

void Writer::number(double d) {
  separate();
  if (!std::isfinite(d)) {
    if (!error_) error_ = Error("json: unsupported value: " + std::string(std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf"));
    out_ += "null";
  } else {
    out_ += formatNumber(d);
  }
  needComma_ = true;
}

void Writer::string(std::string_view s) {
  separate();
  appendEscaped(out_, s);
  needComma_ = true;
}

void Writer::base64(std::string_view bytes) {
  separate();
  reserveFor(out_, base64::encodedRawSize(bytes.size()) + 2);
  out_ += '"';
  base64::appendRaw(out_, bytes);  // its digits never need an escape
  out_ += '"';
  needComma_ = true;
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::kNull: null(); return;
    case Value::Type::kBool: boolean(*v.asBool()); return;
    case Value::Type::kNumber:
      separate();
      out_ += v.numberLiteral();
      needComma_ = true;
      return;
    case Value::Type::kString: string(*v.asString()); return;
    case Value::Type::kArray:
      beginArray();
      for (const Value& item : *v.asArray()) value(item);
      endArray();
      return;
    case Value::Type::kObject:
      beginObject();
      for (const Member& m : *v.asObject()) {
        key(m.key);
        value(m.value);
      }
      endObject();
      return;
  }
}

void Writer::beginObject() {
  separate();
  out_ += '{';
  needComma_ = false;
}

void Writer::key(std::string_view k) {
  if (needComma_) out_ += ',';
  appendEscaped(out_, k);
  out_ += ':';
  afterKey_ = true;
}

void Writer::endObject() {
  out_ += '}';
  needComma_ = true;
}

void Writer::beginArray() {
  separate();
  out_ += '[';
  needComma_ = false;
}

void Writer::endArray() {
  out_ += ']';
  needComma_ = true;
}

ObjectWriter Writer::object() { return ObjectWriter(*this); }

Result<std::string> Writer::finish() && {
  if (error_) return *error_;
  return std::move(out_);
}

}  // namespace vrel::json
