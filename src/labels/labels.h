// The fixed labels that every node shares. Stored values, key files and every peer's proofs,
// codes and commitments depend on these exact bytes: never change one once data exists.
#pragma once

#include <string_view>

namespace vrel::labels {

// First bytes of the HMAC transcript of the pair-secret proof (24 printable ASCII bytes).
inline constexpr std::string_view kProof{"vrel-sync/pair-proof/v01"};

// TLS keying-material exporter label of the pairing channel (27 characters, "EXPORTER-...").
inline constexpr std::string_view kPairingExporter{"EXPORTER-vrel-sync/pair/v03"};

// Pairing commitment label: 24 characters and one zero byte.
inline constexpr std::string_view kPairingCommit{"vrel-sync/pair-commit/v3\0", 25};

// Pairing verification-code label: 21 characters and one zero byte.
inline constexpr std::string_view kPairingCode{"vrel-sync/pair-sas/v3\0", 22};

// Prefix of the vault's additional authenticated data (14 bytes, ends with a colon).
inline constexpr std::string_view kVaultAdditionalData{"vrel-vault-v1:"};

// Prefix hashed with the machine identifier into the machine binding (28 bytes, ends with a colon).
inline constexpr std::string_view kHostBinding{"vrel-sync-node-host-bind-v1:"};

static_assert(kProof.size() == 24);
static_assert(kPairingExporter.size() == 27 && kPairingExporter.starts_with("EXPORTER-"));
static_assert(kPairingCommit.size() == 25 && kPairingCommit.back() == '\0');
static_assert(kPairingCode.size() == 22 && kPairingCode.back() == '\0');
static_assert(kVaultAdditionalData.size() == 14 && kVaultAdditionalData.ends_with(':'));
static_assert(kHostBinding.size() == 28 && kHostBinding.ends_with(':'));

}  // namespace vrel::labels
