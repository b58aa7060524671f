#include "win/desktop_wire.h"

#include <gtest/gtest.h>

namespace vrel::win {
namespace {

// The payload of a frame, without its length and kind.
std::string payloadOf(WireWriter& w) { return std::string(w.frame().substr(WireWriter::kHeaderBytes)); }

TEST(DesktopWire, TextsOfEveryLengthComeBackAsWritten) {
  const std::vector<std::u16string> texts16 = {u"", u"a", u"Poste B — é"};
  WireWriter w(FrameKind::kRequest);
  for (const auto& text : texts16) w.put(std::u16string_view(text));
  w.put(std::string_view(""));
  w.put(std::span<const std::byte>());
  w.putTexts16(texts16);

  const std::string payload = payloadOf(w);
  WireReader r(payload);
  for (const auto& text : texts16) EXPECT_EQ(r.text16(), text);
  EXPECT_EQ(r.text(), "");
  EXPECT_TRUE(r.bytes().empty());
  EXPECT_EQ(r.texts16(), texts16);
  EXPECT_FALSE(r.failed());
}

TEST(DesktopWire, AReadPastTheFrameYieldsEmptyAndMarksTheReaderFailed) {
  WireWriter w(FrameKind::kRequest);
  w.put(uint32_t{4});  // a text of four code units, of which the frame holds one
  w.put(u'x');
  const std::string payload = payloadOf(w);

  WireReader r(payload);
  EXPECT_EQ(r.text16(), u"");
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.text16(), u"");  // nothing left: still empty, no read of a null view
  EXPECT_EQ(r.get<uint64_t>(), 0u);
}

}  // namespace
}  // namespace vrel::win
