#include "clipboardproto/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "clipboardproto/frame.h"
#include "clipboardproto/update.h"

namespace vrel::clipboardproto {
namespace {

const Manifest kTree{.Origin = "0123456789abcdef0123456789abcdef",
                     .Revision = 42,
                     .Kind = "files",
                     .Entries = {{.Path = "Docs", .Directory = true}, {.Path = "Docs/<a>.txt", .Size = 7}},
                     .Roots = {"Docs"},
                     .Total = 7};
constexpr std::string_view kTreeJson =
    R"({"origin":"0123456789abcdef0123456789abcdef","revision":42,"kind":"files",)"
    R"("entries":[{"path":"Docs","size":0,"directory":true},{"path":"Docs/\u003ca\u003e.txt","size":7}],)"
    R"("roots":["Docs"],"total":7})";

TEST(ClipboardManifest, IsWrittenWithEveryKeyButAFalseDirectory) {
  EXPECT_EQ(json::encode(kTree).value(), kTreeJson);
  const std::string frame = encodeWire(Wire{.Manifest = kTree, .Type = std::string(kTypeManifest)}).value();
  EXPECT_EQ(frame, fmt::format(R"({{"manifest":{},"v":1,"type":"manifest"}})", kTreeJson) + "\n");
  EXPECT_EQ(decodeWire(frame.substr(0, frame.size() - 1))->Manifest, kTree);
}

TEST(ClipboardManifest, IdAndHashNameTheTransfer) {
  EXPECT_EQ(kTree.ID(), "0123456789abcdef0123456789abcdef:42");
  EXPECT_EQ(kTree.Hash(), HashText(kTreeJson));
  Manifest other = kTree;
  other.Entries[1].Size = 8;
  EXPECT_NE(other.Hash(), kTree.Hash());
}

}  // namespace
}  // namespace vrel::clipboardproto
