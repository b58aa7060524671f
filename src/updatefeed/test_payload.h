// Test support: payload folders laid out as an installation holds them, from programs of
// this build (or stand-ins), with a signed inventory. Tests of the launcher, the user
// interface and the update client install and check these folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updatefeed/installation.h"
#include "updatefeed/test_signer.h"

namespace vrel::updatefeed::testing {

// The programs copied into a payload folder, by role: paths of built programs, or of any
// file a test wants in that role. Each is copied under its payload name with mode 0755.
struct PayloadPrograms {
  std::string launcher;        // as "Vrel Fernlink.exe"
  std::string ui;              // as "VrelDariroUI-<version>.exe"
  std::string node;            // as "VrelSyncNode-<version>.exe"
  std::string clipboardAgent;  // as "VrelClipboardAgent-<version>.exe"
  std::string updater;         // as "VrelSyncUpdater.exe"
};

// Creates `folder` (with parents) and lays out the payload of `version`: the programs,
// `current.json` as the update client writes it, and "payload-attestation.json" listing
// those six files signed by `signer`. Throws on any failure.
void writeSignedPayload(const std::string& folder, std::string_view version, const PayloadPrograms& programs,
                        const Signer& signer = Signer::fixed());

// The inventory of `version` listing `names` of `folder` in that order, with their real
// sizes and lower-case digests, unsigned.
Inventory inventoryOf(const std::string& folder, std::string_view version, const std::vector<std::string>& names);

// Writes `inv` as the folder's "payload-attestation.json".
void writeInventory(const std::string& folder, const Inventory& inv);

}  // namespace vrel::updatefeed::testing
