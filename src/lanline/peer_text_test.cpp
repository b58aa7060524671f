#include "lanline/peer_text.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace vrel::lanline {
namespace {

TEST(PeerReason, ControlsAndLineBreaksBecomeSpacesAndTheTextIsCut) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain French stays", "refusé sur l’appareil distant", "refusé sur l’appareil distant"},
      {"line breaks", "a\r\nb\nc", "a  b c"},
      {"other controls", std::string("a\tb\0c\x7f", 6) + "d\u0085e", "a b c d e"},
      {"unicode line separators", "a\u2028b\u2029c", "a b c"},
      {"invalid UTF-8", "a\xffz", "a\uFFFDz"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanPeerReason(c.in), c.want);
  }
}

TEST(PeerReason, CutsTo256CodePoints) {
  std::string exact;
  for (int i = 0; i < 256; ++i) exact += "é";
  EXPECT_EQ(cleanPeerReason(exact), exact);
  const std::string cut = cleanPeerReason(exact + "ab\n");
  EXPECT_EQ(cut, exact);
  EXPECT_EQ(utf8::countCodePoints(cleanPeerReason(std::string(300, '\n'))), 256u);
}

}  // namespace
}  // namespace vrel::lanline
