// The error texts of the update feed, compared byte for byte by callers and tests.
#pragma once

namespace vrel::updatefeed {

inline constexpr char kErrEmbeddedKeyInvalid[] = "embedded update public key is invalid";
inline constexpr char kErrRotationAuthority[] = "invalid embedded rotation authority";

inline constexpr char kErrAuthority[] = "invalid update authority";
inline constexpr char kErrMetadata[] = "update manifest metadata is invalid";
inline constexpr char kErrPreviewLimits[] = "update manifest content exceeds preview limits";
inline constexpr char kErrValidityInterval[] = "invalid update validity interval";
inline constexpr char kErrSignatureInvalid[] = "update manifest signature is invalid";
inline constexpr char kErrSignatureRejected[] = "update manifest signature was rejected";
inline constexpr char kErrDuplicatePlatform[] = "duplicate artifact platform ";  // followed by the quoted platform
inline constexpr char kErrArtifactMetadata[] = "update artifact metadata is invalid";
inline constexpr char kErrArtifactHash[] = "update artifact hash is invalid";
inline constexpr char kErrArtifactSignature[] = "update artifact signature is invalid";
inline constexpr char kErrNotTrusted[] = "update manifest authority or validity rejected; check date and retry online";

inline constexpr char kErrURLRule[] = "update URL must use HTTPS without credentials or fragment";
inline constexpr char kErrLocalServer[] = "local update servers are no longer supported";

inline constexpr char kErrNoArtifact[] = "manifest has no artifact for ";  // followed by the platform
inline constexpr char kErrArtifactSHA256[] = "artifact SHA-256 mismatch";
inline constexpr char kErrArtifactRejected[] = "artifact Ed25519 signature was rejected";

inline constexpr char kErrManifestTooLarge[] = "update manifest exceeds size limit";
inline constexpr char kDecodeManifest[] = "decode update manifest";
inline constexpr char kErrTrailingData[] = "trailing update data";
inline constexpr char kErrServiceUnavailable[] = "HTTPS update service unavailable";

inline constexpr char kErrInvalidReceipt[] = "invalid update receipt";
inline constexpr char kErrRollbackRefused[] = "update rollback or same-version replacement refused";

inline constexpr char kErrFileTypeOrSize[] = "invalid update file type or size";
inline constexpr char kErrFileTooLarge[] = "update file too large";

inline constexpr char kErrAttestationUnreadable[] = "installation attestation missing or unreadable";
inline constexpr char kErrAttestationInvalid[] = "invalid installation attestation";
inline constexpr char kErrInstallationSignature[] = "installation signature rejected";
inline constexpr char kErrSignedPath[] = "invalid signed executable path";
inline constexpr char kErrIntegrityRejected[] = "installation integrity rejected for ";  // followed by the name
inline constexpr char kErrIncompleteSet[] = "incomplete signed executable set";
inline constexpr char kErrExecutableTypeOrSize[] = "invalid executable type or size";
inline constexpr char kErrOversizedExecutable[] = "oversized executable";

}  // namespace vrel::updatefeed
