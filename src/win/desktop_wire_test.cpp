#include "win/desktop_wire.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/fd.h"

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

TEST(DesktopWire, FramesSentBackToBackAreReadOneByOneWithTheirKinds) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const UniqueFd sender(ends[0]), receiver(ends[1]);
  // A block larger than the socket holds arrives in several receives.
  const std::string block(3 << 20, 'b');
  WireWriter empty(FrameKind::kIdleAnswer);
  // Longer than a short string holds and shorter than twice that, where the library grows
  // the string past the size asked.
  WireWriter small(FrameKind::kResponse);
  small.put(std::string_view("twenty bytes long"));
  WireWriter large(FrameKind::kRequest);
  large.put(std::string_view(block));
  // Taken before the writer starts: taking a frame writes its length into the writer.
  const std::pair<FrameKind, std::string> expected[] = {{FrameKind::kResponse, payloadOf(small)},
                                                        {FrameKind::kIdleAnswer, ""},
                                                        {FrameKind::kRequest, payloadOf(large)},
                                                        {FrameKind::kResponse, payloadOf(small)}};
  std::jthread writer([&] {
    for (WireWriter* w : {&small, &empty, &large, &small}) ASSERT_TRUE(writeFrame(sender.get(), w->frame()));
  });
  for (const auto& [kind, payload] : expected) {
    auto frame = readFrame(receiver.get());
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(frame->first, kind);
    EXPECT_EQ(frame->second.size(), payload.size());
    EXPECT_TRUE(frame->second == payload);
  }
}

}  // namespace
}  // namespace vrel::win
