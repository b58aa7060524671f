#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "base/block_reuse.h"
#include "base/encoding.h"
#include "base/utf8.h"

namespace vrel::json {
namespace {

struct Inner {
  std::string name;
  int count = 0;
};

struct Outer {
  std::string command;
  Inner inner;
  std::optional<int> limit;
  std::vector<Inner> items;
  std::map<std::string, int> weights;
};

Result<void> decodeJson(const Value& v, const Mode& mode, Inner& out) {
  auto r = TRY(ObjectReader::open(v, mode));
  TRY(r.field("name", out.name));
  TRY(r.field("count", out.count));
  return r.finish();
}

Result<void> decodeJson(const Value& v, const Mode& mode, Outer& out) {
  auto r = TRY(ObjectReader::open(v, mode));
  TRY(r.field("command", out.command));
  TRY(r.field("inner", out.inner));
  TRY(r.field("limit", out.limit));
  TRY(r.field("items", out.items));
  TRY(r.field("weights", out.weights));
  return r.finish();
}

constexpr Mode kLenientKeys{.keyMatch = KeyMatch::kCaseInsensitive, .duplicates = Duplicates::kLastWins};
constexpr Mode kIgnoreUnknown{.unknownKeys = UnknownKeys::kIgnore};
constexpr Mode kIgnoreTrailing{.trailing = Trailing::kIgnore};
constexpr Mode kReplaceUtf8{.invalidUtf8 = InvalidUtf8::kReplace};

std::string errorOf(const Result<Outer>& r) { return r ? std::string("<ok>") : r.error().text(); }

TEST(JsonDecode, ModesOnRecords) {
  struct Case {
    const char* name;
    std::string text;
    Mode mode;
    std::string wantError;  // empty: must decode
    std::string wantCommand;
  };
  const Case cases[] = {
      {"unknown key at top", R"({"command":"a","x":1})", kStrict, R"(json: unknown field "x")", ""},
      {"unknown key nested", R"({"inner":{"name":"n","extra":true}})", kStrict,
       R"(json: unknown field "extra")", ""},
      {"unknown key in list element", R"({"items":[{"name":"a"},{"nom":"b"}]})", kStrict,
       R"(json: unknown field "nom")", ""},
      {"unknown key ignored at any depth", R"({"command":"a","x":1,"inner":{"y":2}})", kIgnoreUnknown, "", "a"},
      {"other case refused when exact", R"({"COMMAND":"a"})", kStrict, R"(json: unknown field "COMMAND")", ""},
      {"other case matches when insensitive", R"({"COMMAND":"a"})", kLenientKeys, "", "a"},
      {"underscore still counts", R"({"COM_MAND":"a"})", kLenientKeys, R"(json: unknown field "COM_MAND")", ""},
      {"duplicate refused", R"({"command":"a","command":"b"})", kStrict, R"(json: duplicate field "command")", ""},
      {"duplicate in other case refused", R"({"command":"a","Command":"b"})",
       Mode{.keyMatch = KeyMatch::kCaseInsensitive}, R"(json: duplicate field "Command")", ""},
      {"later duplicate wins", R"({"command":"a","COMMAND":"b"})", kLenientKeys, "", "b"},
      {"duplicate unknown refused", R"({"x":1,"x":2})", kIgnoreUnknown, R"(json: duplicate field "x")", ""},
      {"trailing text refused", R"({"command":"a"} {"command":"b"})", kStrict,
       "invalid character '{' after top-level value", ""},
      {"trailing text ignored", R"({"command":"a"} garbage)", kIgnoreTrailing, "", "a"},
      {"trailing white space", "{\"command\":\"a\"}\r\n ", kStrict, "", "a"},
      {"invalid UTF-8 refused", "{\"command\":\"a\xff\"}", kStrict, "invalid UTF-8 in string literal", ""},
      {"invalid UTF-8 replaced", "{\"command\":\"a\xff\"}", kReplaceUtf8, "", "a\xEF\xBF\xBD"},
      {"wrong type", R"({"command":5})", kStrict, R"(json: cannot unmarshal number 5 into field "command" of type string)", ""},
      {"not an object", R"([1])", kStrict, "json: cannot unmarshal array into value of type object", ""},
      {"null record", "null", kStrict, "", ""},
      {"empty text", "", kStrict, "unexpected end of JSON input", ""},
      {"white space only", " \n", kStrict, "unexpected end of JSON input", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taking the strings out of the document decodes and fails as copying them does.
    for (const auto& r : {decode<Outer>(c.text, c.mode), decodeTaking<Outer>(c.text, c.mode)}) {
      if (c.wantError.empty()) {
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->command, c.wantCommand);
      } else {
        EXPECT_EQ(errorOf(r), c.wantError);
      }
    }
  }
}

struct Carried {
  std::string text;
  std::vector<std::string> paths;
  std::optional<std::string> marker;
  Value diagnostic;
  std::map<std::string, std::string> names;
};

Result<void> decodeJson(const Value& v, const Mode& mode, Carried& out) {
  auto r = TRY(ObjectReader::open(v, mode));
  TRY(r.field("text", out.text));
  TRY(r.field("paths", out.paths));
  TRY(r.field("marker", out.marker));
  TRY(r.field("diagnostic", out.diagnostic));
  TRY(r.field("names", out.names));
  return r.finish();
}

TEST(JsonDecode, TakingMovesEveryStringOnceAndKeepsTheLastDuplicate) {
  const std::string longText(1 << 20, 'Q');
  const std::string line = R"({"text":"first","TEXT":")" + longText +
                           R"(","paths":["a","bé"],"marker":"m","diagnostic":{"k":["v",1]},)"
                           R"("names":{"x":"1","x":"2"},"Marker":"n"})";
  const auto taken = decodeTaking<Carried>(line, kLenientKeys);
  ASSERT_TRUE(taken) << taken.error().text();
  EXPECT_EQ(taken->text, longText);
  EXPECT_EQ(taken->paths, (std::vector<std::string>{"a", "b\xC3\xA9"}));
  EXPECT_EQ(taken->marker, "n");
  EXPECT_EQ(taken->names, (std::map<std::string, std::string>{{"x", "2"}}));
  const auto copied = decode<Carried>(line, kLenientKeys);
  ASSERT_TRUE(copied);
  EXPECT_EQ(taken->diagnostic, copied->diagnostic);
  EXPECT_EQ(taken->diagnostic.find("k")->asArray()->size(), 2u);
  // A value decoded after a taking decode is copied again: a caller's own document stays whole.
  const Value kept = copied->diagnostic;
  Value into;
  ASSERT_TRUE(decodeValue(kept, kStrict, into));
  EXPECT_EQ(kept, copied->diagnostic);
}

TEST(JsonDecode, LaterDuplicateDecodesOverEarlier) {
  const auto r = decode<Outer>(R"({"inner":{"name":"a","count":1},"INNER":{"count":2}})", kLenientKeys);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->inner.name, "a");
  EXPECT_EQ(r->inner.count, 2);
}

TEST(JsonDecode, KeysLeftOutKeepStartingValues) {
  Outer out;
  out.command = "keep";
  out.limit = 7;
  out.weights = {{"a", 1}};
  ASSERT_TRUE(decodeInto(R"({"weights":{"b":2}})", kStrict, out));
  EXPECT_EQ(out.command, "keep");
  EXPECT_EQ(out.limit, 7);
  EXPECT_EQ(out.weights, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
}

TEST(JsonDecode, NullLeavesOptionalUnsetAndClearsLists) {
  Outer out;
  out.limit = 7;
  out.command = "keep";
  out.items = {Inner{"x", 1}};
  ASSERT_TRUE(decodeInto(R"({"limit":null,"command":null,"items":null})", kStrict, out));
  EXPECT_FALSE(out.limit.has_value());
  EXPECT_EQ(out.command, "keep");
  EXPECT_TRUE(out.items.empty());
  ASSERT_TRUE(decodeInto(R"({"limit":0})", kStrict, out));
  EXPECT_EQ(out.limit, 0);
}

TEST(JsonDecode, IntegerRules) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t want;
  };
  const Case int32Cases[] = {
      {"0", true, 0},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"2147483647", true, std::numeric_limits<std::int32_t>::max()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"1.0", false, 0},
      {"1.5", false, 0},
      {"1e2", false, 0},
      {"1E2", false, 0},
      {"\"1\"", false, 0},
      {"true", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : int32Cases) {
    SCOPED_TRACE(c.text);
    const auto r = decode<std::int32_t>(c.text, kStrict);
    EXPECT_EQ(r.has_value(), c.ok);
    if (c.ok && r) {
      EXPECT_EQ(*r, c.want);
    }
  }
  EXPECT_EQ(decode<std::uint64_t>("18446744073709551615", kStrict).value(), 18446744073709551615u);
  EXPECT_FALSE(decode<std::uint64_t>("18446744073709551616", kStrict));
  EXPECT_FALSE(decode<std::uint8_t>("256", kStrict));
  EXPECT_FALSE(decode<std::uint32_t>("-1", kStrict));
  EXPECT_FALSE(decode<std::uint32_t>("-0", kStrict));
  const auto err = decode<Outer>(R"({"inner":{"count":1.5}})", kStrict);
  EXPECT_EQ(errorOf(err), R"(json: cannot unmarshal number 1.5 into field "count" of type int32)");
}

TEST(JsonDecode, Floats) {
  EXPECT_EQ(decode<double>("1.5e3", kStrict).value(), 1500);
  EXPECT_EQ(decode<double>("-0.25", kStrict).value(), -0.25);
  EXPECT_EQ(decode<double>("1e-400", kStrict).value(), 0);
  EXPECT_EQ(errorOf(decode<Outer>(R"({"limit":1e400})", kStrict)),
            R"(json: cannot unmarshal number 1e400 into field "limit" of type int32)");
  EXPECT_FALSE(decode<double>("1e400", kStrict));
}

TEST(JsonDecode, FloatsAtTheEdgesOfTheRange) {
  // Where a literal's digits and exponent pull in opposite directions.
  struct Case {
    const char* literal;
    std::optional<double> want;  // nullopt: refused as an overflow
  };
  const Case cases[] = {
      {"-1e-400", -0.0},          {"0.0000001e-320", 0},  {"1000000e-330", 0},  {"179e306", 1.79e308},
      {"180e306", std::nullopt},  {"0.001e311", 1e308},   {"0.01e311", std::nullopt},
      {"-1e99999999999999999999", std::nullopt},          {"1e-99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const auto got = decode<double>(c.literal, kStrict);
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, *c.want);
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
  }
}

TEST(JsonParse, SyntaxErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({a:1})", "invalid character 'a' looking for beginning of object key string"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"tru", "unexpected end of JSON input"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"-", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.", "unexpected end of JSON input"},
      {"1.e5", "invalid character 'e' in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"01", "invalid character '1' after top-level value"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"abc", "unexpected end of JSON input"},
      {std::string(1001, '['), "exceeded max depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse(c.text, kStrict);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST(JsonParse, StringsAndEscapes) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20ac")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {"\"\xC3\xA9\"", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse(c.text, kStrict);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_NE(r->asString(), nullptr);
    EXPECT_EQ(*r->asString(), c.want);
  }
  // Overlong forms and encoded surrogates are invalid, byte by byte.
  EXPECT_FALSE(parse("\"\xC0\xAF\"", kStrict));
  EXPECT_FALSE(parse("\"\xED\xA0\x80\"", kStrict));
  EXPECT_EQ(*parse("\"\xED\xA0\x80\"", kReplaceUtf8)->asString(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonParse, ATextGivenUpReadsAsTheSameTextSeenInPlace) {
  const std::string large(kLargeBlockBytes, 'x');
  struct Case {
    const char* name;
    std::string text;
    Mode mode;
  };
  const Case cases[] = {
      {"a long string among members", R"({"a":1,"text":")" + large + R"(","n":[7,"\u00e9"]})", kStrict},
      {"two long strings", R"({"x":")" + large + R"(","y":")" + large + R"("})", kStrict},
      {"an escape at its end", R"({"t":")" + large + R"(\n"})", kStrict},
      {"nested in a list", R"({"a":[{"t":")" + large + R"("}]})", kStrict},
      {"the value itself", "\"" + large + "\"", kStrict},
      {"a long key", R"({")" + large + R"(":1})", kStrict},
      {"a syntax error after it", R"({"t":")" + large + R"(" x})", kStrict},
      {"text after the value", R"({"t":")" + large + R"("} x)", kStrict},
      {"text after the value, ignored", R"({"t":")" + large + R"("} x)", Mode{.trailing = Trailing::kIgnore}},
      {"invalid UTF-8 after it", R"({"t":")" + large + "\",\"u\":\"\xff\"}", kReplaceUtf8},
      {"unterminated", R"({"t":")" + large, kStrict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto want = parse(c.text, c.mode);
    const auto got = parseTaking(std::string(c.text), c.mode);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_TRUE(*got == *want);
    } else {
      EXPECT_EQ(got.error().text(), want.error().text());
    }
    const auto first = parseFirst(c.text, c.mode.invalidUtf8);
    const auto firstTaken = parseFirstTaking(std::string(c.text), c.mode.invalidUtf8);
    ASSERT_EQ(firstTaken.has_value(), first.has_value());
    if (first) {
      EXPECT_TRUE(firstTaken->value == first->value);
      EXPECT_EQ(firstTaken->rest, c.text.substr(first->end));
    }
  }

  // The long string is the text's own memory, not a copy of it.
  std::string text = R"({"n":1,"text":")" + large + R"(","m":2})";
  const char* memory = text.data();
  const auto taken = parseTaking(std::move(text), kStrict);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->find("text")->asString()->data(), memory);
  EXPECT_EQ(*taken->find("text")->asString(), large);
  EXPECT_EQ(taken->find("m")->numberLiteral(), "2");
}

TEST(JsonParse, FirstValueReportsWhereItEnds) {
  const auto r = parseFirst(R"({"a":[1,2]} {"b":3})", InvalidUtf8::kError);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->end, 11u);
  EXPECT_EQ(r->value.asObject()->size(), 1u);
}

TEST(JsonValue, GenericReadingKeepsOrderDuplicatesAndLiterals) {
  const auto v = parse(R"({"b":1,"a":true,"b":12345678901234567890.5e1,"s":"x","n":null})", kStrict).value();
  const auto& members = *v.asObject();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(v.find("b")->numberLiteral(), "12345678901234567890.5e1");
  EXPECT_EQ(v.find("a")->asBool(), true);
  EXPECT_EQ(v.find("a")->asString(), nullptr);  // a wrong type reads as absent
  EXPECT_FALSE(v.find("s")->asNumber().has_value());
  EXPECT_TRUE(v.find("n")->isNull());
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(encode(v).value(), R"({"b":1,"a":true,"b":12345678901234567890.5e1,"s":"x","n":null})");
}

struct Record {
  std::string id;
  std::string name;
  int count = 0;
  bool flag = false;
  std::optional<int> limit;
  std::optional<std::vector<std::string>> paths;
  std::vector<int> numbers;
  std::map<std::string, double> weights;
  Inner inner;
};

void encodeJson(Writer& w, const Inner& in) {
  auto o = w.object();
  o.field("name", in.name);
  o.omitEmpty("count", in.count);
}

void encodeJson(Writer& w, const Record& r) {
  auto o = w.object();
  o.field("id", r.id);
  o.omitEmpty("name", r.name);
  o.omitEmpty("count", r.count);
  o.omitEmpty("flag", r.flag);
  o.omitEmpty("limit", r.limit);
  o.field("paths", r.paths);
  o.field("numbers", r.numbers);
  o.omitEmpty("weights", r.weights);
  o.omitEmpty("inner", r.inner);
}

TEST(JsonEncode, DeclaredOrderAndOmission) {
  Record empty;
  EXPECT_EQ(encode(empty).value(), R"({"id":"","paths":null,"numbers":[],"inner":{"name":""}})");
  Record full{"z", "n", 3, true, 0, std::vector<std::string>{}, {1, -2}, {{"b", 0.5}, {"a", 2}}, Inner{"i", 1}};
  EXPECT_EQ(encode(full).value(),
            R"({"id":"z","name":"n","count":3,"flag":true,"limit":0,"paths":[],"numbers":[1,-2],)"
            R"("weights":{"a":2,"b":0.5},"inner":{"name":"i","count":1}})");
}

TEST(JsonEncode, BytesWrittenAsBase64AmongOtherFields) {
  // Empty bytes leave the key out; a long string leaves room for the fields after it.
  for (const std::string& bytes : {std::string(), std::string("\xfb\xff\xbf<\"", 5), std::string(10000, '\x01')}) {
    SCOPED_TRACE(bytes.size());
    Writer w;
    {
      auto o = w.object();
      o.field("a", 1);
      o.omitEmptyBase64("b64", bytes);
      o.field("z", "end");
    }
    const std::string digits = bytes.empty() ? "" : R"("b64":")" + base64::encodeRaw(bytes) + R"(",)";
    EXPECT_EQ(std::move(w).finish().value(), R"({"a":1,)" + digits + R"("z":"end"})");
  }
}

TEST(JsonEncode, StringEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"html", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
      {"controls", std::string("\b\f\n\r\t\x01\x1f\x7f", 8), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"backslash and slash", "\\/", R"("\\/")"},
      {"invalid bytes", "a\xff\xC3", R"("a\ufffd\ufffd")"},
      {"overlong", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"valid multibyte kept", "\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.in).value(), c.want);
  }
  const std::map<std::string, int> keyed{{"<k>", 1}};
  EXPECT_EQ(encode(keyed).value(), R"({"\u003ck\u003e":1})");
}

TEST(JsonStrings, EveryByteThatBreaksAPlainRunIsSeenWhereverItLies) {
  // Runs that need no escape are measured sixteen bytes at a time and taken whole, valid UTF-8
  // included: each sequence below stands before, on and across those steps, in ASCII and in
  // two-byte characters, in texts long enough for several steps.
  struct Case {
    std::string name;
    std::string bytes;
    std::string escaped;  // as written
    bool rawIsSyntax;     // unescaped, it is no JSON string in any mode
  };
  const Case cases[] = {
      {"quote", "\"", "\\\"", true},
      {"backslash", "\\", "\\\\", true},
      {"less", "<", "\\u003c", false},
      {"greater", ">", "\\u003e", false},
      {"ampersand", "&", "\\u0026", false},
      {"unit separator", "\x1f", "\\u001f", true},
      {"line feed", "\n", "\\n", true},
      {"space", " ", " ", false},
      {"delete", "\x7f", "\x7f", false},
      {"two bytes", "\xC3\xA9", "\xC3\xA9", false},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC", false},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"line separator", "\xE2\x80\xA8", "\\u2028", false},
      {"paragraph separator", "\xE2\x80\xA9", "\\u2029", false},
      {"invalid byte", "\xFF", "\\ufffd", false},
      {"cut sequence", "\xE2\x82", "\\ufffd\\ufffd", false},
      {"overlong", "\xC0\xAF", "\\ufffd\\ufffd", false},
      {"surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", false},
  };
  for (const std::string unit : {"a", "\xC3\xA9"}) {
    std::string fill;
    for (int i = 0; i < 50; ++i) fill += unit;
    for (const Case& c : cases) {
      for (size_t at = 0; at <= fill.size(); at += unit.size()) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << at << " of " << fill.size());
        const std::string text = fill.substr(0, at) + c.bytes + fill.substr(at);
        const std::string written = "\"" + fill.substr(0, at) + c.escaped + fill.substr(at) + "\"";
        const std::string readBack = utf8::replaceInvalid(text);
        EXPECT_EQ(encode(text).value(), written);
        EXPECT_EQ(*parse(written, kStrict).value().asString(), readBack);
        const std::string raw = "\"" + text + "\"";
        if (c.rawIsSyntax) {
          EXPECT_FALSE(parse(raw, kStrict).has_value());
          EXPECT_FALSE(parse(raw, kReplaceUtf8).has_value());
        } else {
          EXPECT_EQ(parse(raw, kStrict).has_value(), utf8::valid(text));
          EXPECT_EQ(*parse(raw, kReplaceUtf8).value().asString(), readBack);
        }
      }
    }
  }
}

TEST(JsonEncode, Numbers) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},          {-0.0, "-0"},         {1, "1"},           {1.5, "1.5"},
      {0.1, "0.1"},      {-2.25, "-2.25"},     {1e20, "100000000000000000000"},
      {1e21, "1e+21"},   {1.5e300, "1.5e+300"}, {1e-6, "0.000001"}, {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"}, {123456.789, "123456.789"}, {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatNumber(c.in), c.want);
  }
  EXPECT_EQ(encode(std::numeric_limits<std::int64_t>::min()).value(), "-9223372036854775808");
  EXPECT_EQ(encode(std::numeric_limits<std::uint64_t>::max()).value(), "18446744073709551615");
  EXPECT_EQ(encode(std::nan("")).error().text(), "json: unsupported value: NaN");
  EXPECT_EQ(encode(std::vector<double>{1, -INFINITY}).error().text(), "json: unsupported value: -Inf");
}

void encodeJson(Writer& w, const Outer& out) {
  auto o = w.object();
  o.field("command", out.command);
  o.field("inner", out.inner);
  o.omitEmpty("limit", out.limit);
  o.field("items", out.items);
  o.field("weights", out.weights);
}

TEST(JsonRoundTrip, NestedRecordsEncodeWhatTheyDecoded) {
  const std::string text =
      R"({"command":"go","inner":{"name":"\u00e9\u003c"},"limit":-3,"items":[{"name":"a","count":2}],)"
      R"("weights":{"x":1,"y":2}})";
  const auto out = decode<Outer>(text, kStrict);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->inner.name, "\xC3\xA9<");
  EXPECT_EQ(encode(*out).value(),
            R"({"command":"go","inner":{"name":")" "\xC3\xA9" R"(\u003c"},"limit":-3,"items":[{"name":"a","count":2}],)"
            R"("weights":{"x":1,"y":2}})");
}

TEST(JsonIndent, LaysOutStructureAndLeavesStringsAlone) {
  struct Case {
    const char* name;
    std::string compact;
    std::string unit;
    std::string want;
  };
  const Case cases[] = {
      {"scalar", "12.5", "  ", "12.5"},
      {"empty containers stay closed", R"({"a":{},"b":[],"c":[{}]})", "  ",
       "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {}\n  ]\n}"},
      {"nesting", R"({"p":{"x":[1,null]},"q":true})", "  ",
       "{\n  \"p\": {\n    \"x\": [\n      1,\n      null\n    ]\n  },\n  \"q\": true\n}"},
      {"structure inside strings", R"({"k,:{":"v\",[]}:\\"})", "  ",
       "{\n  \"k,:{\": \"v\\\",[]}:\\\\\"\n}"},
      {"other unit", R"([1,[2]])", "\t", "[\n\t1,\n\t[\n\t\t2\n\t]\n]"},
      {"stray closing bracket", "]]", "  ", "\n]\n]"},
      {"cut after a backslash", R"(["a\)", "  ", "[\n  \"a\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(indent(c.compact, c.unit), c.want);
  }
}

TEST(JsonIndent, IndentedRecordsReadBackAsTheyWere) {
  const Outer out{"go", {"a \"b\": {c}", 2}, 7, {{"x", 1}, {}}, {{"w", 3}}};
  const auto text = encodeIndented(out);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text,
            "{\n  \"command\": \"go\",\n  \"inner\": {\n    \"name\": \"a \\\"b\\\": {c}\",\n    \"count\": 2\n  },\n"
            "  \"limit\": 7,\n  \"items\": [\n    {\n      \"name\": \"x\",\n      \"count\": 1\n    },\n    {\n"
            "      \"name\": \"\"\n    }\n  ],\n  \"weights\": {\n    \"w\": 3\n  }\n}");
  const auto back = decode<Outer>(*text, kStrict);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(encode(*back).value(), encode(out).value());
  EXPECT_EQ(encodeIndented(std::nan("")).error().text(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace vrel::json
