#include "engine/clipboard/clipboard_marker.h"

#include <gtest/gtest.h>

namespace vrel::engine {
namespace {

const std::string kOrigin = "0123456789abcdef0123456789abcdef";
const std::string kHash(64, 'a');

TEST(ClipboardMarker, IsMadeLowerCaseAndReadBack) {
  const std::string marker = clipboardMarker("0123456789ABCDEF0123456789ABCDEF", 42, std::string(64, 'A'));
  EXPECT_EQ(marker, "vrel-clipboard-v1:" + kOrigin + ":42:" + kHash);
  EXPECT_EQ(parseClipboardMarker(marker), (ClipboardMarker{kOrigin, 42, kHash}));
  // The longest revision still fits the agent's 512 bytes.
  EXPECT_EQ(clipboardMarker(kOrigin, UINT64_MAX, kHash).size(), 136u);
}

TEST(ClipboardMarker, OnlyFourFieldsOfTheRightShapeAreAMarker) {
  const struct {
    std::string name;
    std::string value;
    bool valid;
  } cases[] = {
      {"upper-case hex", "vrel-clipboard-v1:" + std::string(32, 'F') + ":1:" + std::string(64, 'E'), true},
      {"any alphabet of the right length", "vrel-clipboard-v1:" + std::string(32, 'z') + ":1:" + std::string(64, '-'),
       true},
      {"revision 0", "vrel-clipboard-v1:" + kOrigin + ":0:" + kHash, false},
      {"fifth field", "vrel-clipboard-v1:" + kOrigin + ":1:" + kHash + ":x", false},
      {"other version", "vrel-clipboard-v2:" + kOrigin + ":1:" + kHash, false},
      {"short origin", "vrel-clipboard-v1:" + kOrigin.substr(1) + ":1:" + kHash, false},
      {"long hash", "vrel-clipboard-v1:" + kOrigin + ":1:" + kHash + "a", false},
      {"signed revision", "vrel-clipboard-v1:" + kOrigin + ":+1:" + kHash, false},
      {"revision past 64 bits", "vrel-clipboard-v1:" + kOrigin + ":18446744073709551616:" + kHash, false},
      {"empty revision", "vrel-clipboard-v1:" + kOrigin + "::" + kHash, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseClipboardMarker(c.value).has_value(), c.valid) << c.name;
  }
  EXPECT_EQ(parseClipboardMarker("vrel-clipboard-v1:" + std::string(32, 'F') + ":1:" + std::string(64, 'E'))->origin,
            std::string(32, 'f'));
}

}  // namespace
}  // namespace vrel::engine
