// The update client's error texts, compared byte for byte by callers and tests.
#pragma once

namespace vrel::updateclient {

inline constexpr char kErrUnsafePath[] = "update archive contains an unsafe path";
inline constexpr char kErrSymlink[] = "update archive contains a symbolic link";
inline constexpr char kErrExpandedTooLarge[] = "expanded update exceeds size limit";
inline constexpr char kErrPayloadNotFound[] = "Windows update payload was not found";

// Each followed by the file's name, ": " and the cause.
inline constexpr char kBackupFile[] = "backup update file ";
inline constexpr char kInstallFile[] = "install update file ";
inline constexpr char kRemoveLocked[] = "remove locked destination ";
inline constexpr char kRenameStaged[] = "rename staged file ";

}  // namespace vrel::updateclient
