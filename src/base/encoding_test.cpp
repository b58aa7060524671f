#include "base/encoding.h"

#include "base/base64_line.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace vrel {
namespace {

TEST(Base64, EncodesTheThreeAlphabets) {
  struct Case {
    std::string bytes;
    const char* padded;
    const char* raw;
    const char* rawUrl;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"f", "Zg==", "Zg", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/", "+/+/", "-_-_"},
      {std::string("\0\0", 2), "AAA=", "AAA", "AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padded);
    EXPECT_EQ(base64::encode(c.bytes), c.padded);
    EXPECT_EQ(base64::encodeRaw(c.bytes), c.raw);
    EXPECT_EQ(base64::encodeRawUrl(c.bytes), c.rawUrl);
    EXPECT_EQ(base64::decode(c.padded).value(), c.bytes);
    EXPECT_EQ(base64::decodeRaw(c.raw).value(), c.bytes);
    EXPECT_EQ(base64::decodeRawUrl(c.rawUrl).value(), c.bytes);
  }
  const std::array<std::uint8_t, 2> bytes{0xfb, 0xff};
  EXPECT_EQ(base64::encode(bytes), "+/8=");
}

TEST(Base64, EveryLengthRoundTrips) {
  std::string bytes;
  for (int n = 0; n < 64; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base64::decode(base64::encode(bytes)).value(), bytes);
    EXPECT_EQ(base64::decodeRaw(base64::encodeRaw(bytes)).value(), bytes);
    EXPECT_EQ(base64::decodeRawUrl(base64::encodeRawUrl(bytes)).value(), bytes);
    std::string inPlace = base64::encodeRaw(bytes);
    ASSERT_TRUE(base64::decodeRawInPlace(inPlace));
    EXPECT_EQ(inPlace, bytes);
    std::string appended = "{\"b\":\"";
    base64::appendRaw(appended, bytes);
    EXPECT_EQ(appended, "{\"b\":\"" + base64::encodeRaw(bytes));
    EXPECT_EQ(base64::encodedRawSize(bytes.size()), base64::encodeRaw(bytes).size());
    bytes += static_cast<char>(n * 37 + 11);
  }
}

TEST(Base64Line, ThePiecesMakeTheLineEncodedWhole) {
  // Sizes around the pieces' edges (196,608 bytes each), and escaped strings around the field
  // whose text looks like its key.
  for (size_t bytes : {size_t{1}, size_t{2}, size_t{196'607}, size_t{196'608}, size_t{196'609}, size_t{589'826}}) {
    SCOPED_TRACE(bytes);
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    const auto lineWith = [](std::string_view digits) {
      return R"({"a":"\"text_b64\":\"QQ","text_b64":")" + std::string(digits) + R"(","z":1})" + "\n";
    };
    auto line = Base64Line::around(lineWith(Base64Line::kStandInDigits), "text_b64", data);
    ASSERT_TRUE(line) << line.error().text();
    std::string joined;
    size_t pieces = 0;
    for (auto piece = line->next(); !piece.empty(); piece = line->next(), ++pieces) joined += piece;
    EXPECT_EQ(joined, lineWith(base64::encodeRaw(data)));
    EXPECT_EQ(line->size(), joined.size());
    EXPECT_EQ(pieces, 2 + (bytes + 196'607) / 196'608);
  }
  auto empty = Base64Line::around(R"({"other":1})" "\n", "text_b64", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->next(), R"({"other":1})" "\n");
  EXPECT_EQ(empty->next(), "");
  EXPECT_FALSE(Base64Line::around(R"({"text_b64":"AA"})", "text_b64", "x"));
  EXPECT_FALSE(Base64Line::around(R"({"other":"QQ"})", "text_b64", "x"));
}

TEST(Base64, DecodersAreStrictAboutTheirForm) {
  using Decoder = Result<std::string> (*)(std::string_view);
  const Decoder inPlace = [](std::string_view text) -> Result<std::string> {
    std::string bytes(text);
    TRY(base64::decodeRawInPlace(bytes));
    return bytes;
  };
  struct Case {
    const char* name;
    Decoder decode;
    const char* text;
    const char* want;  // decoded bytes, or the error when it starts with "illegal"
  };
  const Case cases[] = {
      {"padded refuses missing padding", base64::decode, "Zg", "illegal base64 data at input byte 0"},
      {"padded refuses half padding", base64::decode, "Zg=", "illegal base64 data at input byte 3"},
      {"padded refuses one char", base64::decode, "Z", "illegal base64 data at input byte 0"},
      {"padded refuses text after padding", base64::decode, "Zg==Zg==", "illegal base64 data at input byte 4"},
      {"padded refuses padding too early", base64::decode, "Z===", "illegal base64 data at input byte 1"},
      {"padded skips line breaks", base64::decode, "Zm9v\r\nYg=\n=\n", "foob"},
      {"raw refuses padding", base64::decodeRaw, "Zg==", "illegal base64 data at input byte 2"},
      {"raw refuses one dangling char", base64::decodeRaw, "Zm9vY", "illegal base64 data at input byte 4"},
      {"raw refuses url alphabet", base64::decodeRaw, "-_-_", "illegal base64 data at input byte 0"},
      {"raw refuses spaces", base64::decodeRaw, "Zm 9v", "illegal base64 data at input byte 2"},
      {"in place refuses padding", inPlace, "Zm9vZg==", "illegal base64 data at input byte 6"},
      {"in place refuses one dangling char", inPlace, "Zm9vY", "illegal base64 data at input byte 4"},
      {"in place refuses a bad digit late", inPlace, "Zm9vYmFy!mFy", "illegal base64 data at input byte 8"},
      {"in place skips line breaks", inPlace, "Zm9v\r\nYmFy\nYg", "foobarb"},
      {"raw url refuses std alphabet", base64::decodeRawUrl, "+/+/", "illegal base64 data at input byte 0"},
      {"raw url refuses padding", base64::decodeRawUrl, "Zg==", "illegal base64 data at input byte 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.decode(c.text);
    const std::string got = r ? *r : r.error().text();
    EXPECT_EQ(got, c.want);
  }
}

TEST(Base64, DecodeRawExactlyTakesOnlyItsLength) {
  const std::string bytes(32, '\x7f');
  struct Case {
    std::string name;
    std::string text;
    size_t size;
    std::optional<std::string> want;  // none: "expected <size> base64 bytes"
  };
  const std::vector<Case> cases = {
      {"32 bytes", base64::encodeRaw(bytes), 32, bytes},
      {"16 bytes", base64::encodeRaw(bytes.substr(0, 16)), 16, bytes.substr(0, 16)},
      {"32 zero bytes", std::string(43, 'A'), 32, std::string(32, '\0')},
      {"16 zero bytes", std::string(22, 'A'), 16, std::string(16, '\0')},
      {"31 bytes for 32", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg", 32, std::nullopt},
      {"31 bytes of 0x7f", base64::encodeRaw(bytes.substr(0, 31)), 32, std::nullopt},
      {"33 bytes", base64::encodeRaw(bytes + "x"), 32, std::nullopt},
      {"padded", base64::encode(bytes), 32, std::nullopt},
      {"zero bytes padded", std::string(43, 'A') + "=", 32, std::nullopt},
      {"not Base64", std::string(43, '!'), 32, std::nullopt},
      {"URL alphabet", base64::encodeRawUrl(bytes), 32, std::nullopt},
      {"empty", "", 16, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = base64::decodeRawExactly(c.text, c.size);
    const std::string got = r ? *r : r.error().text();
    EXPECT_EQ(got, c.want.value_or("expected " + std::to_string(c.size) + " base64 bytes"));
  }
}

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
  EXPECT_EQ(hex::encode(std::string("\x00\x1f\xab\xff", 4)), "001fabff");
  const std::array<std::uint8_t, 2> bytes{0xde, 0xad};
  EXPECT_EQ(hex::encode(bytes), "dead");
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"001fABff", std::string("\x00\x1f\xab\xff", 4)},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"abc", "encoding/hex: odd length hex string"},
      {"abz", "encoding/hex: invalid byte: U+007A 'z'"},
      {"a\n", "encoding/hex: invalid byte: U+000A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = hex::decode(c.text);
    EXPECT_EQ(r ? *r : r.error().text(), c.want);
  }
}

}  // namespace
}  // namespace vrel
