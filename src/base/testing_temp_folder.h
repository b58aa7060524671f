// Tests only: a private folder, removed with everything in it when the object goes. On Linux it
// lies under /tmp rather than $TMPDIR, which keeps Unix socket paths inside their short limit.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "base/testing_platform.h"

namespace vrel {

class TempFolder {
 public:
  TempFolder() {
    auto made = makeTemporaryFolder("vrel-test-", kWindowsBuild ? std::string() : std::string("/tmp"));
    if (!made) throw std::runtime_error("make test folder: " + made.error().text());
    path_ = *made;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vrel
