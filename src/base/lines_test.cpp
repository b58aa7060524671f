#include "base/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/block_reuse.h"

namespace vrel {
namespace {

// Hands out its input in pieces of random length, the way pipes and sockets do; without a
// longest piece, all it holds at each read, as far as the buffer goes.
class ChunkedReader : public Reader {
 public:
  explicit ChunkedReader(std::string data) : data_(std::move(data)) {}
  ChunkedReader(std::string data, size_t maxChunk, unsigned seed) : data_(std::move(data)), maxChunk_(maxChunk), rng_(seed) {}

  Result<size_t> read(std::span<char> buffer) override {
    if (pos_ == data_.size()) return Error::of(kEndOfStream);
    const size_t piece = maxChunk_ == 0 ? data_.size() : std::uniform_int_distribution<size_t>(1, maxChunk_)(rng_);
    size_t n = std::min({buffer.size(), data_.size() - pos_, piece});
    std::memcpy(buffer.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t maxChunk_ = 0;
  std::mt19937 rng_;
};

struct Outcome {
  std::vector<std::string> lines;
  std::optional<Error> end;
};

Outcome readAll(LineReader& lines) {
  Outcome out;
  for (;;) {
    auto line = lines.next();
    if (!line) {
      out.end = line.error();
      return out;
    }
    out.lines.push_back(*line);
  }
}

TEST(LineReader, Framing) {
  struct Case {
    const char* name;
    std::string input;
    size_t limit;
    std::vector<std::string> want;
    bool tooLong;
  };
  const std::vector<Case> cases = {
      {"plain lines", "one\ntwo\n", 64, {"one", "two"}, false},
      {"carriage return before feed dropped", "one\r\ntwo\r\n", 64, {"one", "two"}, false},
      {"carriage return inside kept", "a\rb\n\r\n", 64, {"a\rb", ""}, false},
      {"last line without feed counts", "one\ntwo", 64, {"one", "two"}, false},
      {"last line's carriage return dropped", "one\r", 64, {"one"}, false},
      {"empty lines", "\n\n", 64, {"", ""}, false},
      {"empty input", "", 64, {}, false},
      {"feed counts toward the limit", "1234567\n", 8, {"1234567"}, false},
      {"one byte over with feed", "12345678\n", 8, {}, true},
      {"carriage return counts toward the limit", "123456\r\n1234567\r\n", 8, {"123456"}, true},
      {"last line without feed one below limit", "1234567", 8, {"1234567"}, false},
      {"last line without feed at limit", "12345678", 8, {}, true},
      {"lines before a long one still come", "ab\ncd\n123456789012\nnever\n", 8, {"ab", "cd"}, true},
      {"long line far past the limit", "x\n" + std::string(10'000, 'y') + "\n", 100, {"x"}, true},
      {"many lines across buffer refills", [] {
         std::string s;
         for (int i = 0; i < 500; ++i) s += std::to_string(i) + "\n";
         return s;
       }(),
       16,
       [] {
         std::vector<std::string> v;
         for (int i = 0; i < 500; ++i) v.push_back(std::to_string(i));
         return v;
       }(),
       false},
  };
  for (const Case& c : cases) {
    for (size_t maxChunk : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      for (size_t startBytes : {size_t{1}, size_t{4}, LineReader::kDefaultStartBytes}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", chunks up to " << maxChunk << ", start " << startBytes);
        ChunkedReader source(c.input, maxChunk, 7);
        LineReader lines(source, c.limit, startBytes);
        Outcome out = readAll(lines);
        EXPECT_EQ(out.lines, c.want);
        ASSERT_TRUE(out.end.has_value());
        if (c.tooLong) {
          EXPECT_TRUE(out.end->is(ErrLineTooLong)) << out.end->text();
          EXPECT_NE(out.end->text().find(std::to_string(c.limit)), std::string::npos) << out.end->text();
        } else {
          EXPECT_TRUE(out.end->is(kEndOfStream)) << out.end->text();
        }
        EXPECT_LE(lines.bufferBytes(), c.limit);
        // The end is final.
        auto again = lines.next();
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().text(), out.end->text());
      }
    }
  }
}

TEST(LineReader, BufferGrowsOnlyAsFarAsLinesNeed) {
  constexpr size_t kLimit = 524'288;
  std::string input = "short\n" + std::string(5000, 'a') + "\n" + std::string(kLimit - 1, 'b') + "\n";
  ChunkedReader source(input, 1 << 16, 3);
  LineReader lines(source, kLimit, 4096);
  EXPECT_EQ(lines.bufferBytes(), 4096u);
  ASSERT_EQ(*lines.next(), "short");
  EXPECT_EQ(lines.bufferBytes(), 4096u);
  // Seen in place: what was read before the buffer grew is kept whole.
  ASSERT_EQ(*lines.nextView(), std::string(5000, 'a'));
  EXPECT_EQ(lines.bufferBytes(), 8192u);
  ASSERT_EQ(*lines.nextView(), std::string(kLimit - 1, 'b'));
  EXPECT_EQ(lines.bufferBytes(), kLimit);
  EXPECT_TRUE(lines.next().error().is(kEndOfStream));
}

TEST(LineReader, LongLinesTakeTheirBufferAndTheBytesAfterThemStay) {
  // Long lines met at the buffer's start and after a short line read with them, and what was
  // read after each carried into the next buffer.
  const std::string longA(kLargeBlockBytes + 123, 'a');
  std::string longB(3 * kLargeBlockBytes, 'b');
  longB.back() = 'B';
  const std::string input = longA + "\nshort\n" + longB + "\r\n" + "tail";
  const std::vector<std::string> want = {longA, "short", longB, "tail"};
  for (size_t chunk : {size_t{1} << 16, size_t{3} << 20}) {
    SCOPED_TRACE(chunk);
    ChunkedReader source(input, chunk, 7);
    LineReader lines(source, 16u << 20, 4096);
    Outcome out = readAll(lines);
    EXPECT_EQ(out.lines, want);
    EXPECT_TRUE(out.end->is(kEndOfStream));
    EXPECT_LT(lines.bufferBytes(), kLargeBlockBytes);
  }
  ChunkedReader whole(input);
  LineReader lines(whole, 16u << 20, 8u << 20);
  Outcome out = readAll(lines);
  EXPECT_EQ(out.lines, want);
  EXPECT_TRUE(out.end->is(kEndOfStream));
}

TEST(LineReader, RandomPartialReadsGiveTheSameLines) {
  std::mt19937 rng(11);
  std::string input;
  std::vector<std::string> want;
  for (int i = 0; i < 2000; ++i) {
    std::string line(std::uniform_int_distribution<size_t>(0, 300)(rng), 'x');
    for (char& ch : line) ch = static_cast<char>('a' + rng() % 26);
    want.push_back(line);
    input += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    ChunkedReader source(input, 700, seed);
    LineReader lines(source, 512);
    Outcome out = readAll(lines);
    EXPECT_EQ(out.lines, want);
    EXPECT_TRUE(out.end->is(kEndOfStream));
  }
}

TEST(LineReader, ReadFailureEndsTheLinesAndKeepsItsKind) {
  struct FailingReader : Reader {
    bool sent = false;
    Result<size_t> read(std::span<char> buffer) override {
      if (sent) return Error::of(kTimedOut);
      sent = true;
      std::memcpy(buffer.data(), "ok\npartial", 10);
      return 10;
    }
  } source;
  LineReader lines(source, 64);
  EXPECT_EQ(*lines.next(), "ok");
  auto failed = lines.next();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(kTimedOut));
  EXPECT_TRUE(lines.next().error().is(kTimedOut));
}

TEST(LineReader, SkippingAnOverlongLineResumesAtTheNextLine) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;  // what follows the over-long line
  };
  const std::string longLine(100, 'x');
  for (const Case& c : std::vector<Case>{
           {"ab\n" + longLine + "\nnext\nlast", {"next", "last"}},
           {"ab\n" + longLine + "yy\r\n\nz\n", {"", "z"}},
           {"ab\n" + longLine, {}},
       }) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      ChunkedReader source(c.input, 7, seed);
      LineReader lines(source, 16, 4);
      ASSERT_EQ(*lines.next(), "ab");
      auto overlong = lines.next();
      ASSERT_FALSE(overlong);
      EXPECT_TRUE(overlong.error().is(ErrLineTooLong));
      ASSERT_TRUE(lines.skipOverlongLine());
      std::vector<std::string> rest;
      Result<std::string> line = lines.next();
      for (; line; line = lines.next()) rest.push_back(*line);
      EXPECT_TRUE(line.error().is(kEndOfStream));
      EXPECT_EQ(rest, c.lines) << c.input << " seed " << seed;
      EXPECT_LE(lines.bufferBytes(), 16u);
    }
  }
}

}  // namespace
}  // namespace vrel
