#include "win/desktop_wire.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/fd.h"

namespace vrel::win {
namespace {

// The payload of a frame, without its length and kind.
std::string payloadOf(WireWriter& w) { return std::string(w.frame().head.substr(WireWriter::kHeaderBytes)); }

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

TEST(DesktopWire, LastBytesAreTakenFromAnOwnedPayloadAndCopiedFromAView) {
  const std::string block(100, 'k');
  const std::vector<std::byte> want(std::as_bytes(std::span(block)).begin(), std::as_bytes(std::span(block)).end());
  WireWriter w(FrameKind::kResponse);
  w.put(uint32_t{7});
  w.put(std::span<const std::byte>(want));
  const std::string bytes = payloadOf(w);
  WirePayload owned(std::as_bytes(std::span(bytes)).begin(), std::as_bytes(std::span(bytes)).end());

  WireReader viewed(bytes);
  EXPECT_EQ(viewed.get<uint32_t>(), 7u);
  EXPECT_EQ(viewed.lastBytes(), want);
  EXPECT_FALSE(viewed.failed());
  WireReader taking(owned);
  EXPECT_EQ(taking.get<uint32_t>(), 7u);
  EXPECT_EQ(taking.lastBytes(), want);
  EXPECT_FALSE(taking.failed());
  EXPECT_TRUE(owned.empty());  // handed over, not copied

  // A byte string that does not end the payload is read as bytes() reads it.
  WirePayload longer(std::as_bytes(std::span(bytes)).begin(), std::as_bytes(std::span(bytes)).end());
  longer.push_back(std::byte{1});
  WireReader notLast(longer);
  notLast.get<uint32_t>();
  EXPECT_EQ(notLast.lastBytes(), want);
  EXPECT_EQ(notLast.get<uint8_t>(), 1u);
  WirePayload shorter(longer.begin(), longer.end() - 2);
  WireReader cut(shorter);
  cut.get<uint32_t>();
  EXPECT_TRUE(cut.lastBytes().empty());
  EXPECT_TRUE(cut.failed());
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
  // The same bytes sent from where they lie read as the copied ones; the writer keeps them.
  const auto bytes = std::make_shared<std::vector<std::byte>>(std::as_bytes(std::span(block)).begin(),
                                                              std::as_bytes(std::span(block)).end());
  WireWriter copied(FrameKind::kResponse), tailed(FrameKind::kResponse);
  for (WireWriter* w : {&copied, &tailed}) w->put(uint32_t{7});
  copied.put(std::span<const std::byte>(*bytes));
  tailed.putTail(*bytes, bytes);
  // Taken before the writer starts: taking a frame writes its length into the writer.
  const std::pair<FrameKind, std::string> expected[] = {{FrameKind::kResponse, payloadOf(small)},
                                                        {FrameKind::kIdleAnswer, ""},
                                                        {FrameKind::kRequest, payloadOf(large)},
                                                        {FrameKind::kResponse, payloadOf(copied)},
                                                        {FrameKind::kResponse, payloadOf(small)}};
  std::jthread writer([&] {
    for (WireWriter* w : {&small, &empty, &large, &tailed, &small}) {
      ASSERT_TRUE(writeFrame(sender.get(), w->frame()));
    }
  });
  for (const auto& [kind, payload] : expected) {
    auto frame = readFrame(receiver.get());
    ASSERT_TRUE(frame) << frame.error().text();
    EXPECT_EQ(frame->first, kind);
    EXPECT_EQ(frame->second.size(), payload.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(frame->second.data()), frame->second.size()) == payload);
  }
}

}  // namespace
}  // namespace vrel::win
