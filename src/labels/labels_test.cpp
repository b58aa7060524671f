#include "labels/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vrel::labels {
namespace {

// The frozen bytes, written out a second time: an edit of the header fails here before it can
// break stored values or peers.
TEST(Labels, FrozenValues) {
  EXPECT_EQ(kProof, "vrel-sync/pair-proof/v01");
  EXPECT_EQ(kPairingExporter, "EXPORTER-vrel-sync/pair/v03");
  EXPECT_EQ(std::string(kPairingCommit), std::string("vrel-sync/pair-commit/v3", 24) + '\0');
  EXPECT_EQ(std::string(kPairingCode), std::string("vrel-sync/pair-sas/v3", 21) + '\0');
  EXPECT_EQ(kVaultAdditionalData, "vrel-vault-v1:");
  EXPECT_EQ(kHostBinding, "vrel-sync-node-host-bind-v1:");
}

TEST(Labels, TextPartsArePrintableAscii) {
  struct Case {
    const char* name;
    std::string_view text;
    bool lowerCase;
  };
  const Case cases[] = {
      {"proof", kProof, false},
      {"exporter", kPairingExporter, false},
      {"commit", kPairingCommit.substr(0, kPairingCommit.size() - 1), false},
      {"code", kPairingCode.substr(0, kPairingCode.size() - 1), false},
      {"vault", kVaultAdditionalData, true},
      {"host binding", kHostBinding, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(std::ranges::all_of(c.text, [](char ch) { return ch > 0x20 && ch < 0x7f; }));
    if (c.lowerCase) {
      EXPECT_TRUE(std::ranges::none_of(c.text, [](char ch) { return ch >= 'A' && ch <= 'Z'; }));
    }
  }
}

}  // namespace
}  // namespace vrel::labels
