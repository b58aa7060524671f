// Where the ISO keyboard correction lives in the registry, and the elevated write of it: the
// machine-wide scan-code map and the backup of the map as it was before the correction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "nativekeys/backup.h"
#include "nativekeys/scancode_map.h"
#include "win/registry.h"

namespace vrel::ui {

inline constexpr char16_t kScancodeMapPath[] = u"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layout";
inline constexpr char16_t kScancodeMapValue[] = u"Scancode Map";
inline constexpr char16_t kRepairBackupPath[] = u"SOFTWARE\\Ostrivane\\VrelDariro\\KeyboardRepair";
inline constexpr char16_t kRepairBackupValue[] = u"AppleISOSwapV1";
inline constexpr size_t kMaxRepairBackupBytes = 16'384;

inline constexpr char kActionEnable[] = "enable";
inline constexpr char kActionRestore[] = "restore";

inline constexpr char kErrUnexpectedValueType[] = "unexpected key value type";
inline constexpr char kErrBackupTooLarge[] = "sauvegarde de clavier trop volumineuse";
inline constexpr char kErrInvalidAction[] = "action de correction invalide";
inline constexpr char kErrMapChangedSinceTest[] = "le remappage Windows a changé ; relance le test des deux touches";
inline constexpr char kErrNothingToRestore[] = "aucune correction Vrel à annuler";
inline constexpr char kErrCorrectionExists[] = "une correction existe déjà ; utilise Annuler la correction";
inline constexpr char kErrBackupWriteFormat[] = "sauvegarde du clavier : {}";  // with the status
inline constexpr char kErrChangedDuringConfirmation[] =
    "configuration modifiée pendant la confirmation ; aucune touche changée";
inline constexpr char kErrVerification[] = "la vérification du remappage a échoué";

// The keys of one correction. Reading needs no elevation; writing under HKEY_LOCAL_MACHINE does.
struct nativeRepairRegistry {
  win::Registry* registry = nullptr;
  win::HKEY root{};
  std::u16string mapPath;
  std::u16string backupPath;  // in the 64-bit view

  // An absent value is an absent snapshot, not an error.
  Result<nativekeys::Snapshot> readMap() const;
  // No key or no value: none. A backup that does not check out is an error.
  Result<std::optional<nativekeys::Backup>> readBackup() const;
  // An absent snapshot deletes the value (already absent is fine).
  Result<void> writeMap(const nativekeys::Snapshot& snapshot) const;
  // "enable" or "restore" against the map whose fingerprint the person confirmed. The backup
  // is on disk before the map changes; when the map changed meanwhile nothing is written, and
  // the backup as it was before is put back.
  Result<void> apply(std::string_view action, std::string_view expected) const;
};

// Windows' own locations, under HKEY_LOCAL_MACHINE.
nativeRepairRegistry systemNativeRepair(win::Registry& registry);

}  // namespace vrel::ui
