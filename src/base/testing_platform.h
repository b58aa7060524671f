// Tests only: which build the tests run on, for the few that cannot hold on Windows. Such a test
// says why in one line: SKIP_ON_WINDOWS("no named pipes in the file system").
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vrel {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

// Checks the permission bits of `path` itself. Windows keeps access in ACLs, not modes: there
// the mode is not looked at.
inline void expectMode(const std::filesystem::path& path, unsigned mode) {
  if (kWindowsBuild) return;
  std::error_code failed;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, failed);
  ASSERT_FALSE(failed) << path;
  EXPECT_EQ(static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask), mode) << path;
}

}  // namespace vrel

#define SKIP_ON_WINDOWS(reason) \
  if (::vrel::kWindowsBuild) GTEST_SKIP() << "not on Windows: " << (reason)
