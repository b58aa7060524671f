#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/result.h"

namespace vrel {
namespace {

constexpr ErrorKind kForeignTest{"foreign"};

TEST(Error, WrapKeepsCauseTextAndKindAtAnyDepth) {
  Error err = wrap(wrap(Error::of(kTimedOut), "read frame"), "session");
  EXPECT_EQ(err.text(), "session: read frame: i/o timeout");
  EXPECT_TRUE(err.is(kTimedOut));
  EXPECT_FALSE(err.is(kCancelled));
  EXPECT_TRUE(wrap(Error::of(kForeignTest, "other text"), "x").is(kForeignTest));
}

TEST(Error, KindWithItsOwnTextKeepsItsCause) {
  Error err = wrap(Error::of(kForeignTest, "busy: timed out", Error::of(kTimedOut)), "read");
  EXPECT_EQ(err.text(), "read: busy: timed out");
  EXPECT_TRUE(err.is(kForeignTest));
  EXPECT_TRUE(err.is(kTimedOut));
  EXPECT_EQ(Error::of(kForeignTest, "x", Error::fromErrno("open", EACCES)).sysErrno(), EACCES);
}

TEST(Error, ErrnoKinds) {
  Error missing = wrap(Error::fromErrno("open", ENOENT), "load");
  EXPECT_TRUE(missing.is(kNotExist));
  EXPECT_EQ(missing.sysErrno(), ENOENT);
  EXPECT_TRUE(Error::fromErrno("open", EEXIST).is(kExist));
  EXPECT_FALSE(Error("plain").sysErrno().has_value());
}

TEST(Error, CleanedTexts) {
  struct Case {
    const char* name;
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {"plain keeps context", wrap(Error("boom"), "outer"), "outer: boom"},
      {"file drops path and outer context",
       wrap(Error::file("open", "/home/u/secret/state.json", Error("permission denied")), "load state"),
       "open: permission denied"},
      {"link drops both paths", Error::link("rename", "/a/x.tmp", "/a/x", Error("no space left")),
       "rename: no space left"},
      {"line breaks become spaces", Error("line one\r\nline two"), "line one  line two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.cleaned(), c.want);
  }
}

TEST(Error, CleanedCutsAt240CodePointsOnBoundary) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "é";
  std::string cleaned = Error(text).cleaned();
  EXPECT_EQ(cleaned.size(), 480u);
  EXPECT_EQ(Error(std::string(240, 'a')).cleaned().size(), 240u);
}

Result<int> parsePositive(int v) {
  if (v <= 0) return Error("not positive");
  return v;
}

Result<int> doubled(int v) {
  int x = TRY(parsePositive(v));
  return x * 2;
}

Result<void> check(int v) {
  TRY(parsePositive(v));
  return ok();
}

TEST(Result, TryPassesFailureAndYieldsValue) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error().text(), "not positive");
  EXPECT_TRUE(check(1).has_value());
  EXPECT_FALSE(check(0).has_value());
}

}  // namespace
}  // namespace vrel
