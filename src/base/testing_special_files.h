// Tests only: what a few file and socket tests need of the system that Windows does not have:
// named pipes in the file system, and limits on the size of the files a process writes and on
// the descriptors it opens. Such a test skips on Windows first (SKIP_ON_WINDOWS); there these
// only report that they cannot.
#pragma once

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <mutex>

namespace vrel {

// Makes a named pipe of mode 0600 at `path`; false when it could not.
inline bool makeNamedPipe(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// While it lives, a write of this process past `bytes` fails with EFBIG instead of ending it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
#ifdef _WIN32
    (void)bytes;
#else
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (!active_) ::signal(SIGXFSZ, oldHandler_);
#endif
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
#ifndef _WIN32
    if (!active_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
#endif
  }

  // False when the limit could not be set.
  bool active() const { return active_; }

 private:
  bool active_ = false;
#ifndef _WIN32
  struct rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
#endif
};

// Runs the process out of descriptors: tighten() lowers the limit to the lowest free descriptor,
// so that opening one more fails with EMFILE until release() (from any thread) or the end of
// the scope puts the limit back.
class DescriptorSqueeze {
 public:
  DescriptorSqueeze() = default;
  DescriptorSqueeze(const DescriptorSqueeze&) = delete;
  DescriptorSqueeze& operator=(const DescriptorSqueeze&) = delete;
  ~DescriptorSqueeze() { release(); }

  // True when a new descriptor now fails.
  bool tighten() {
#ifdef _WIN32
    return false;
#else
    std::lock_guard lock(mu_);
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return false;
    const int lowestFree = ::dup(0);
    if (lowestFree < 0) return false;
    ::close(lowestFree);
    struct rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return false;
    tightened_ = true;
    const int more = ::dup(0);
    if (more >= 0) ::close(more);
    return more < 0;
#endif
  }

  void release() {
#ifndef _WIN32
    std::lock_guard lock(mu_);
    if (!tightened_) return;
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    tightened_ = false;
#endif
  }

 private:
#ifndef _WIN32
  std::mutex mu_;
  bool tightened_ = false;
  struct rlimit saved_{};
#endif
};

}  // namespace vrel
