#include "win/desktop_wire.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/fd.h"
#include "win/desktop.h"
#include "win/desktop_calls.h"
#include "win/desktop_state.h"
#include "win/driver.h"
#include "win/errors.h"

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

// A flag is the byte 0 or 1; any other byte makes the record malformed, wherever it stands.
TEST(DesktopWire, FlagsAreZeroOrOneAndAnyOtherByteIsMalformed) {
  struct Case {
    uint8_t byte;
    bool valid;
  };
  const Case cases[] = {{0, true}, {1, true}, {2, false}, {5, false}, {87, false}, {90, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    const char byte = static_cast<char>(c.byte);

    WireWriter flagWriter(FrameKind::kRequest);
    flagWriter.put(c.byte);
    flagWriter.put(uint32_t{7});
    const std::string flagRecord = payloadOf(flagWriter);
    WireReader flag(flagRecord);
    EXPECT_EQ(flag.get<bool>(), c.byte == 1);
    EXPECT_EQ(flag.get<uint32_t>(), c.valid ? 7u : 0u) << "nothing is read after a malformed flag";
    EXPECT_EQ(flag.failed(), !c.valid);

    std::string keyRecord(256, '\0');
    keyRecord[65] = byte;
    WireReader keys(keyRecord);
    EXPECT_EQ(keys.get<KeyStates>()[65], c.byte == 1);
    EXPECT_EQ(keys.failed(), !c.valid);

    WindowEntry edit;
    edit.handle = HWND{9};
    edit.className = u"Edit";
    WireWriter windowWriter(FrameKind::kRequest);
    putWindow(windowWriter, edit);
    std::string windowRecord = payloadOf(windowWriter);
    windowRecord.back() = byte;  // the drop target flag ends it
    WireReader window(windowRecord);
    EXPECT_EQ(getWindow(window).dropTarget, c.byte == 1);
    EXPECT_EQ(window.failed(), !c.valid);

    DragRecord dragged;
    dragged.thread = 3;
    WireWriter dragWriter(FrameKind::kRequest);
    putDragRecord(dragWriter, dragged);
    std::string dragRecord = payloadOf(dragWriter);
    dragRecord[sizeof(DWORD)] = byte;  // the person flag follows the thread
    WireReader drag(dragRecord);
    EXPECT_EQ(getDragRecord(drag).person, c.byte == 1);
    EXPECT_EQ(drag.failed(), !c.valid);
  }
}

// A shared call whose arguments do not read runs nothing and answers ERROR_INVALID_PARAMETER.
TEST(DesktopWire, ASharedCallWithAMalformedFlagRunsNothing) {
  auto d = Desktop::create();
  ASSERT_TRUE(d->magInitialize());
  const auto serve = [&](uint8_t show) {
    WireWriter request(FrameKind::kRequest);
    request.put(show);
    const std::string args(request.frame().head.substr(WireWriter::kHeaderBytes));
    WireReader in(args);
    WireWriter out(FrameKind::kResponse);
    EXPECT_TRUE(serveSharedCall(sharedCallOp<&Desktop::magShowSystemCursor>(), *d, in, out));
    const std::string answer(out.frame().head.substr(WireWriter::kHeaderBytes));
    WireReader reader(answer);
    return wire::get<Result<void>>(reader);
  };
  ASSERT_TRUE(serve(0));
  EXPECT_TRUE(d->driver().cursorHidden());
  for (uint8_t byte : {2, 5, 87, 90, 255}) {
    const Result<void> answered = serve(byte);
    ASSERT_FALSE(answered) << int(byte);
    EXPECT_EQ(errorCode(answered.error()), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(d->driver().cursorHidden()) << "the cursor stays as it was";
  }
  ASSERT_TRUE(serve(1));
  EXPECT_FALSE(d->driver().cursorHidden());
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
