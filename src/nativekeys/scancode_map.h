// Windows' "Scancode Map" registry value and the correction of ISO keyboards (Apple ISO ones
// in particular) whose "²" and "<" keys reach Windows swapped.
//
// The value, little-endian: 8 zero bytes, a 32-bit count (mappings + 1), the mappings (a
// 16-bit new scan code, then the 16-bit source scan code), a zero 32-bit terminator.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace vrel::nativekeys {

inline constexpr uint16_t squareScan = 0x29;  // the "²" key position
inline constexpr uint16_t lessScan = 0x56;    // the "<" key position

// The highest count Windows' map holds.
inline constexpr uint32_t kMaxMapCount = 512;

inline constexpr char kErrDataWithoutValue[] = "données présentes sans valeur de registre";
inline constexpr char kErrHeader[] = "Scancode Map invalide : en-tête";
inline constexpr char kErrLength[] = "Scancode Map invalide : longueur ou terminaison";
inline constexpr char kErrSource[] = "Scancode Map invalide : source vide ou répétée";
inline constexpr char kErrTooManyMappings[] = "trop de remappages Windows pour ajouter cette correction";
// With the conflicting mapping's source and new codes.
inline constexpr char kErrKeysInvolvedFormat[] =
    "les touches ² / < sont déjà impliquées dans un remappage Windows (code {:04X} → {:04X}) ; corrige ce "
    "conflit dans l’outil d’origine";

// The map as the registry holds it: whether the value exists, and its bytes (empty when not).
struct Snapshot {
  bool Present = false;
  std::string Data;

  // SHA-256 of one byte (1 when present, else 0) and the bytes, as 64 lower-case hex digits:
  // it names the exact map a person tested against.
  std::string Fingerprint() const;

  bool operator==(const Snapshot&) const = default;
};

// A map Windows reads as we expect; an absent value must carry no bytes.
Result<void> validate(const Snapshot& snapshot);

// The map with the two mappings that exchange "²" and "<" added after the existing ones.
Result<Snapshot> SwapISO(const Snapshot& before);

}  // namespace vrel::nativekeys
