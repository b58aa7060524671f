#include "updatefeed/test_payload.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "installlayout/payload_names.h"
#include "installlayout/state.h"

namespace vrel::updatefeed::testing {
namespace {

namespace fs = std::filesystem;

void copyProgram(const std::string& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec);
}

}  // namespace

void writeSignedPayload(const std::string& folder, std::string_view version, const PayloadPrograms& programs,
                        const Signer& signer) {
  const fs::path root(folder);
  fs::create_directories(root);
  copyProgram(programs.launcher, root / installlayout::kLauncherFile);
  copyProgram(programs.ui, root / installlayout::VersionedUI(version));
  copyProgram(programs.node, root / installlayout::VersionedNode(version));
  copyProgram(programs.clipboardAgent, root / installlayout::VersionedClipboardAgent(version));
  copyProgram(programs.updater, root / installlayout::kUpdaterFile);
  auto state = installlayout::NewState(version);
  if (!state) throw std::runtime_error(state.error().text());
  if (auto written = installlayout::WriteAtomic(folder, *state); !written) {
    throw std::runtime_error(written.error().text());
  }
  const auto names = installlayout::requiredPayloadNames(version);
  Inventory inv = inventoryOf(folder, version, std::vector<std::string>(names.begin(), names.end()));
  signer.signInventory(inv);
  writeInventory(folder, inv);
}

Inventory inventoryOf(const std::string& folder, std::string_view version, const std::vector<std::string>& names) {
  Inventory inv{.format = kInventoryFormat, .version = std::string(version), .files = {}, .signature = ""};
  for (const std::string& name : names) {
    auto digest = fileDigest((fs::path(folder) / name).string());
    if (!digest) throw std::runtime_error(name + ": " + digest.error().text());
    inv.files.push_back({.name = name, .sha256 = digest->sha256, .size = digest->bytes});
  }
  return inv;
}

void writeInventory(const std::string& folder, const Inventory& inv) {
  const auto text = json::encode(inv);
  if (!text) throw std::runtime_error(text.error().text());
  std::ofstream out(fs::path(folder) / installlayout::kAttestationFile, std::ios::binary | std::ios::trunc);
  out << *text;
  if (!out.flush()) throw std::runtime_error("write payload attestation");
}

}  // namespace vrel::updatefeed::testing
