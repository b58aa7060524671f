#include "updatefeed/version.h"

#include <gtest/gtest.h>

namespace vrel::updatefeed {
namespace {

TEST(Versions, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"1.2.10", "1.2.9", 1},
      {"1.2.9", "1.2.10", -1},
      {"v1.2.3", "1.2.3", 0},
      {" v1.2.3\n", "1.2.3", 0},
      {"vv1.2.3", "1.2.3", -1},  // only one "v" goes
      {"1.2.3", "1.2.3-preview", 1},
      {"1.2.3-preview", "1.2.3", -1},
      {"1.2.3-a", "1.2.3-b", -1},
      {"1.2.3-beta.10", "1.2.3-beta.9", -1},
      {"1.2.3-rc.1", "1.2.3-rc.1", 0},
      {"1.2", "1.2.0", 0},
      {"2", "1.9.9", 1},
      {"1.x.3", "1.0.3", 0},
      {"1.2.3.9", "1.2.3.1", 0},
      {"1.3.0-alpha", "1.2.9", 1},
      {"10.0.0", "9.99.99", 1},
      {"", "0.0.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want);
  }
}

TEST(Versions, PreviewPattern) {
  for (const char* good : {"0.0.0", "1.2.3", "10.20.30-rc.1", "1.2.3-a-b.C9"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(isPreviewVersion(good));
  }
  for (const char* bad : {"", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3-", "1.2.3-rc_1", "1..3",
                          "1.2.3+build", "1.2.3\n", "a.b.c"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isPreviewVersion(bad));
  }
}

}  // namespace
}  // namespace vrel::updatefeed
