#include "nativekeys/scancode_map.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "nativekeys/testing_maps.h"

namespace vrel::nativekeys {
namespace {

using nativekeys::testing::mapOf;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

Snapshot present(std::string data) { return {.Present = true, .Data = std::move(data)}; }

std::string withCount(std::string map, uint32_t count) {
  for (int i = 0; i < 4; ++i) map[8 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  return map;
}

TEST(ScancodeMap, ValidateAcceptsOnlyMapsWindowsReadsAsExpected) {
  std::string nonZeroHeader = mapOf({});
  nonZeroHeader[3] = 1;
  std::string nonZeroTerminator = mapOf({{0x3A, 0x1D}});
  nonZeroTerminator.back() = 1;
  std::string longMap = mapOf({});
  for (int i = 0; i < 511; ++i) longMap.insert(12, mapOf({{static_cast<uint16_t>(0x100 + i), 0x1D}}).substr(12, 4));
  longMap = withCount(longMap, 512);
  struct Case {
    const char* name;
    Snapshot snapshot;
    const char* error;  // null: valid
  };
  const Case cases[] = {
      {"absent without data", {}, nullptr},
      {"absent with data", {.Present = false, .Data = mapOf({})}, kErrDataWithoutValue},
      {"empty map", present(mapOf({})), nullptr},
      {"one mapping", present(mapOf({{0x3A, 0x1D}})), nullptr},
      {"extended codes", present(mapOf({{0xE05B, 0xE01D}, {0x1D, 0xE05B}})), nullptr},
      {"present and empty", present(""), kErrHeader},
      {"15 bytes", present(std::string(15, '\0')), kErrHeader},
      {"non-zero header", present(nonZeroHeader), kErrHeader},
      {"count 0", present(withCount(mapOf({}), 0)), kErrLength},
      {"count 512", present(longMap), nullptr},
      {"count 513", present(withCount(longMap + std::string(4, '\0'), 513)), kErrLength},
      {"count above the bytes", present(withCount(mapOf({{0x3A, 0x1D}}), 3)), kErrLength},
      {"count below the bytes", present(withCount(mapOf({{0x3A, 0x1D}}), 1)), kErrLength},
      {"length not a whole entry", present(mapOf({}) + std::string(2, '\0')), kErrLength},
      {"non-zero terminator", present(nonZeroTerminator), kErrLength},
      {"empty source", present(mapOf({{0x3A, 0x1D}, {0, 0x3A}})), kErrSource},
      {"repeated source", present(mapOf({{0x3A, 0x1D}, {0x1D, 0x3A}, {0x3A, 0x01}})), kErrSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate(c.snapshot);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ScancodeMap, SwapOfNoMapIsTheTwoMappingsAlone) {
  auto swapped = SwapISO({});
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
  EXPECT_TRUE(swapped->Present);
  EXPECT_EQ(swapped->Data, bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0x56, 0, 0x29, 0, 0x29, 0, 0x56, 0, 0, 0, 0, 0}));
  // An empty map present in the registry gives the same bytes.
  EXPECT_EQ(SwapISO(present(mapOf({}))).value(), *swapped);
}

TEST(ScancodeMap, SwapKeepsEveryOtherMappingFirstInItsPlace) {
  // Caps Lock to Control, then left Windows to left Alt.
  auto swapped = SwapISO(present(mapOf({{0x3A, 0x1D}, {0xE05B, 0x38}})));
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
  EXPECT_EQ(swapped->Data, mapOf({{0x3A, 0x1D}, {0xE05B, 0x38}, {0x29, 0x56}, {0x56, 0x29}}));
  EXPECT_TRUE(validate(*swapped).has_value());
}

TEST(ScancodeMap, SwapRefusesAMapThatAlreadyInvolvesEitherKey) {
  struct Case {
    std::string map;
    const char* codes;
  };
  const Case cases[] = {
      {mapOf({{0x3A, 0x1D}, {0x29, 0x01}}), "0029 → 0001"},
      {mapOf({{0x56, 0xE05B}}), "0056 → E05B"},
      {mapOf({{0x3A, 0x1D}, {0x01, 0x29}, {0x56, 0x02}}), "0001 → 0029"},
      {mapOf({{0xE038, 0x56}}), "E038 → 0056"},
      // The swap itself, written by another tool: the first mapping is named.
      {mapOf({{0x29, 0x56}, {0x56, 0x29}}), "0029 → 0056"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    auto r = SwapISO(present(c.map));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), std::string("les touches ² / < sont déjà impliquées dans un remappage Windows (code ") +
                                    c.codes + ") ; corrige ce conflit dans l’outil d’origine");
  }
  // Extended codes of the same low byte are other keys.
  EXPECT_TRUE(SwapISO(present(mapOf({{0xE029, 0xE056}}))).has_value());
}

TEST(ScancodeMap, SwapNeedsRoomForTwoMoreMappingsAndAValidMap) {
  auto mapWithCount = [](uint32_t count) {
    std::string map = mapOf({});
    for (uint32_t i = 1; i < count; ++i) map.insert(12, mapOf({{static_cast<uint16_t>(0x100 + i), 0x1D}}).substr(12, 4));
    return withCount(map, count);
  };
  auto atLimit = SwapISO(present(mapWithCount(510)));
  ASSERT_TRUE(atLimit.has_value()) << atLimit.error().text();
  EXPECT_EQ(atLimit->Data.size(), 12u + 4u * 512u);
  EXPECT_TRUE(validate(*atLimit).has_value());
  auto over = SwapISO(present(mapWithCount(511)));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), kErrTooManyMappings);

  auto invalid = SwapISO(present(mapOf({{0, 0x1D}})));
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().text(), kErrSource);
}

TEST(ScancodeMap, FingerprintNamesPresenceAndBytes) {
  // SHA-256 of the single byte 0 and of the single byte 1.
  EXPECT_EQ(Snapshot{}.Fingerprint(), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  EXPECT_EQ(present("").Fingerprint(), "4bf5122f344554c53bde2ebb8cd2b7e3d1600ad631c385a5d7cce23c7785459a");
  const std::string one = present(mapOf({{0x3A, 0x1D}})).Fingerprint();
  const std::string other = present(mapOf({{0x3A, 0x38}})).Fingerprint();
  EXPECT_NE(one, other);
  EXPECT_EQ(one.size(), 64u);
  EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vrel::nativekeys
