#include "updateclient/result.h"

#include <gtest/gtest.h>

namespace vrel::updateclient {
namespace {

const updatefeed::Artifact kArtifact{
    .platform = "windows-x64", .url = "v2.zip", .sha256 = "ab", .size = 12, .signature = "c2ln"};

TEST(ResultLine, OwnKeysSortedNestedRecordsInTheirOrder) {
  EXPECT_EQ(checkResultLine({.available = true,
                             .currentVersion = "1.0.0",
                             .version = "2.0.0",
                             .notes = "a<b & \"c\"\n",
                             .manifestURL = "https://h/m.json",
                             .artifact = kArtifact}),
            "{\"ok\":true,\"result\":{\"available\":true,\"current_version\":\"1.0.0\",\"version\":\"2.0.0\","
            "\"notes\":\"a\\u003cb \\u0026 \\\"c\\\"\\n\",\"manifest_url\":\"https://h/m.json\",\"artifact\":"
            "{\"platform\":\"windows-x64\",\"url\":\"v2.zip\",\"sha256\":\"ab\",\"size\":12,\"signature\":\"c2ln\"}}}\n");
  EXPECT_EQ(downloadResultLine(kArtifact, "rel/a.zip"),
            "{\"artifact\":{\"platform\":\"windows-x64\",\"url\":\"v2.zip\",\"sha256\":\"ab\",\"size\":12,"
            "\"signature\":\"c2ln\"},\"ok\":true,\"path\":\"rel/a.zip\"}\n");
  EXPECT_EQ(applyResultLine("/opt/v/app"), "{\"ok\":true,\"updated\":\"/opt/v/app\"}\n");
  EXPECT_EQ(errorResultLine(Error("bad\tthing \x01")), "{\"error\":\"bad\\tthing \\u0001\",\"ok\":false}\n");
}

}  // namespace
}  // namespace vrel::updateclient
