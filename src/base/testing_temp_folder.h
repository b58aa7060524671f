// Tests only: a private folder under /tmp, removed with everything in it when the object goes.
// /tmp rather than $TMPDIR keeps Unix socket paths inside their short limit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vrel {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/vrel-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { std::filesystem::remove_all(path_); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vrel
