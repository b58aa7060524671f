// Names and texts of diagnostic sessions, as users and callers see them.
#pragma once

#include "base/error.h"

namespace vrel::sessiondiag {

// The session reached its size limit; recording stops there.
inline constexpr ErrorKind ErrLimit{"limite de 256 Mio atteinte ; démarrer une nouvelle session"};

inline constexpr char kInvalidLimitsText[] = "invalid recording limits";
inline constexpr char kRootTooLargeText[] =
    "Dossier Diagnostic supérieur à 2 Gio : archiver ou supprimer d’anciens rapports";
inline constexpr char kStorageFailureText[] =
    "Écriture du diagnostic interrompue (erreur de stockage ou d’accès). Les événements précédents sont conservés.";

inline constexpr char kFirstSegmentName[] = "events-0001.jsonl";
inline constexpr char kRecordingErrorName[] = "recording-error.txt";
inline constexpr char kReadMeName[] = "LIRE-MOI.txt";

}  // namespace vrel::sessiondiag
