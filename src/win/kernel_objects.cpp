#include "win/kernel_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "win/constants.h"
#include "win/errors.h"

namespace vrel::win {

namespace {

constexpr uint32_t kMagic = 0x5652454C;  // "VREL"
constexpr size_t kHolders = 64;
// Room for the namespace and the fixed parts within the system's name limit.
constexpr size_t kMaxSharedName = 240;

struct Holder {
  int32_t pid;
  uint32_t count;
};

enum class Kind : uint32_t { kEvent = 0, kMutex = 1 };

// One event or mutex, as it lies in the shared segment.
struct SharedObject {
  uint32_t magic;
  Kind kind;
  uint32_t manualReset;  // events
  uint32_t signalled;
  int32_t ownerPid;      // mutexes: the owning thread, while recursion > 0
  int32_t ownerTid;
  uint32_t recursion;
  uint32_t reserved;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  Holder holders[kHolders];  // changed only under the namespace's registry lock
};

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool threadAlive(pid_t pid, pid_t tid) {
  std::error_code ec;
  return alive(pid) && std::filesystem::exists(fmt::format("/proc/{}/task/{}", pid, tid), ec);
}

void initObject(SharedObject* e, Kind kind, bool manualReset, bool initialState) {
  std::memset(e, 0, sizeof *e);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  // A process that dies holding the lock must not leave the event stuck.
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&e->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&e->cond, &ca);
  pthread_condattr_destroy(&ca);
  e->kind = kind;
  if (kind == Kind::kEvent) {
    e->manualReset = manualReset;
    e->signalled = initialState;
  } else if (initialState) {
    e->ownerPid = ::getpid();
    e->ownerTid = ::gettid();
    e->recursion = 1;
  }
  e->magic = kMagic;
}

void recover(SharedObject* e, int rc) {
  if (rc == EOWNERDEAD) pthread_mutex_consistent(&e->mutex);
}

// Live handles, after dropping those of processes that ended without closing them.
uint32_t liveHolders(SharedObject* e) {
  uint32_t total = 0;
  for (Holder& h : e->holders) {
    if (h.count == 0) continue;
    if (!alive(h.pid)) {
      h = Holder{0, 0};
      continue;
    }
    total += h.count;
  }
  return total;
}

bool addHolder(SharedObject* e, pid_t pid) {
  Holder* free = nullptr;
  for (Holder& h : e->holders) {
    if (h.count > 0 && h.pid == pid) {
      ++h.count;
      return true;
    }
    if (h.count == 0 && free == nullptr) free = &h;
  }
  if (free == nullptr) return false;
  *free = Holder{pid, 1};
  return true;
}

void removeHolder(SharedObject* e, pid_t pid) {
  for (Holder& h : e->holders) {
    if (h.count > 0 && h.pid == pid) {
      if (--h.count == 0) h.pid = 0;
      return;
    }
  }
}

Error posixError(const std::string& op, int errnum) {
  if (errnum == EACCES || errnum == EPERM) return systemError(ERROR_ACCESS_DENIED);
  return Error::fromErrno(op, errnum);
}

// Serialises creation, opening and the last close of the namespace's events.
class RegistryLock {
 public:
  static Result<RegistryLock> take(const std::string& nameSpace) {
    std::string name = "/" + nameSpace + ".lock";
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return posixError("shm_open " + name, errno);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        int err = errno;
        ::close(fd);
        return posixError("flock " + name, err);
      }
    }
    return RegistryLock(fd);
  }
  RegistryLock(RegistryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit RegistryLock(int fd) : fd_(fd) {}
  int fd_;
};

Result<SharedObject*> mapEvent(int fd) {
  void* p = ::mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Error::fromErrno("mmap", errno);
  return static_cast<SharedObject*>(p);
}

// POSIX shared memory objects appear here on Linux.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

// Removes the namespace's events that no live process holds: those of processes that ended
// without closing them, which Windows would have destroyed with the process.
void sweepDeadEvents(const std::string& nameSpace) {
  std::error_code ec;
  std::string prefix = nameSpace + ".";
  for (const auto& entry : std::filesystem::directory_iterator(kSharedMemoryFolder, ec)) {
    std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix) || file == nameSpace + ".lock") continue;
    std::string shared = "/" + file;
    int fd = ::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat st {};
    bool dead = false;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
      dead = true;  // its creator ended before sizing it
    } else if (st.st_size == static_cast<off_t>(sizeof(SharedObject))) {
      if (auto e = mapEvent(fd)) {
        dead = (*e)->magic != kMagic || liveHolders(*e) == 0;
        ::munmap(*e, sizeof(SharedObject));
      }
    }
    ::close(fd);
    if (dead) ::shm_unlink(shared.c_str());
  }
}

struct FailRule {
  uint32_t code;
  int remaining;
};


timespec deadlineAfter(DWORD milliseconds) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return until;
}

// Under the object's lock.
DWORD takeEvent(SharedObject* e, DWORD milliseconds, const timespec& until) {
  while (!e->signalled && milliseconds != 0) {
    int rc = milliseconds == INFINITE ? pthread_cond_wait(&e->cond, &e->mutex)
                                      : pthread_cond_timedwait(&e->cond, &e->mutex, &until);
    recover(e, rc);
    if (rc == ETIMEDOUT) break;
  }
  bool got = e->signalled != 0;
  if (got && !e->manualReset) e->signalled = 0;
  return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Under the object's lock. An owner that ended wakes no one, so the wait looks again now and
// then.
DWORD takeMutex(SharedObject* e, DWORD milliseconds, const timespec& until) {
  const pid_t pid = ::getpid();
  const pid_t tid = ::gettid();
  constexpr long kLookAgainNs = 20'000'000;
  for (;;) {
    if (e->recursion == 0 || (e->ownerPid == pid && e->ownerTid == tid)) {
      e->ownerPid = pid;
      e->ownerTid = tid;
      ++e->recursion;
      return WAIT_OBJECT_0;
    }
    if (!threadAlive(e->ownerPid, e->ownerTid)) {
      e->ownerPid = pid;
      e->ownerTid = tid;
      e->recursion = 1;
      return WAIT_ABANDONED;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (milliseconds == 0 || (milliseconds != INFINITE && (now.tv_sec > until.tv_sec ||
                                                           (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec)))) {
      return WAIT_TIMEOUT;
    }
    timespec slice = now;
    slice.tv_nsec += kLookAgainNs;
    if (slice.tv_nsec >= 1000000000L) {
      slice.tv_sec += 1;
      slice.tv_nsec -= 1000000000L;
    }
    if (milliseconds != INFINITE && (slice.tv_sec > until.tv_sec ||
                                     (slice.tv_sec == until.tv_sec && slice.tv_nsec > until.tv_nsec))) {
      slice = until;
    }
    recover(e, pthread_cond_timedwait(&e->cond, &e->mutex, &slice));
  }
}

}  // namespace

std::string sharedObjectName(std::string_view nameSpace, std::u16string_view name) {
  std::string out = "/" + std::string(nameSpace) + ".";
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-') {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += '_';
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out.size() > kMaxSharedName ? std::string() : out;
}

struct SharedNamedEvents::State {
  struct Entry {
    SharedObject* event = nullptr;
    DWORD access = 0;
    std::string sharedName;  // empty for a private event
  };
  std::string nameSpace;
  std::once_flag swept;
  std::mutex mu;
  std::map<uint64_t, Entry> handles;
  uint64_t next = 0x104;
  std::map<std::string, FailRule, std::less<>> failures;

  std::optional<Error> failure(std::string_view call) {
    std::lock_guard lock(mu);
    auto it = failures.find(call);
    if (it == failures.end()) return std::nullopt;
    Error err = systemError(it->second.code);
    if (it->second.remaining > 0 && --it->second.remaining == 0) failures.erase(it);
    return err;
  }
  HANDLE add(Entry e) {
    std::lock_guard lock(mu);
    uint64_t h = next;
    next += 4;
    handles[h] = std::move(e);
    return HANDLE{h};
  }
  // `kind`: the call takes only that kind of object.
  Result<Entry> find(HANDLE h, DWORD right, std::optional<Kind> kind = std::nullopt) {
    std::lock_guard lock(mu);
    auto it = handles.find(static_cast<uint64_t>(h));
    if (it == handles.end()) return systemError(ERROR_INVALID_HANDLE);
    if (kind && it->second.event->kind != *kind) return systemError(ERROR_INVALID_HANDLE);
    if ((it->second.access & right) != right) return systemError(ERROR_ACCESS_DENIED);
    return it->second;
  }
};

SharedNamedEvents::SharedNamedEvents(std::string nameSpace) : s_(std::make_unique<State>()) {
  s_->nameSpace = nameSpace.empty() ? "vrel-" + std::to_string(::getuid()) : std::move(nameSpace);
}

SharedNamedEvents::~SharedNamedEvents() {
  std::vector<uint64_t> open;
  {
    std::lock_guard lock(s_->mu);
    for (const auto& [h, e] : s_->handles) open.push_back(h);
  }
  for (uint64_t h : open) (void)closeHandle(HANDLE{h});
}

void SharedNamedEvents::failCall(std::string_view call, uint32_t code, int times) {
  static constexpr std::string_view kCalls[] = {"CreateEventW", "OpenEventW",   "SetEvent",
                                                "ResetEvent",   "CreateMutexW", "ReleaseMutex",
                                                "WaitForSingleObject", "CloseHandle"};
  if (std::find(std::begin(kCalls), std::end(kCalls), call) == std::end(kCalls)) {
    throw std::invalid_argument("no kernel object call " + std::string(call));
  }
  if (!knownErrorCode(code)) throw std::invalid_argument("unknown Windows error code " + std::to_string(code));
  std::lock_guard lock(s_->mu);
  s_->failures[std::string(call)] = FailRule{code, std::max(times, 0)};
}

Result<HANDLE> SharedNamedEvents::createEvent(bool manualReset, bool initialState, std::u16string_view name) {
  if (auto err = s_->failure("CreateEventW")) return *err;
  return createObject(false, manualReset, initialState, name, EVENT_ALL_ACCESS);
}

Result<HANDLE> SharedNamedEvents::createMutex(bool initialOwner, std::u16string_view name) {
  if (auto err = s_->failure("CreateMutexW")) return *err;
  return createObject(true, false, initialOwner, name, MUTEX_ALL_ACCESS);
}

Result<HANDLE> SharedNamedEvents::createObject(bool mutex, bool manualReset, bool initialState, std::u16string_view name,
                                               DWORD access) {
  const Kind kind = mutex ? Kind::kMutex : Kind::kEvent;
  if (name.empty()) {
    void* p = ::mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return systemError(ERROR_NOT_ENOUGH_MEMORY);
    auto* e = static_cast<SharedObject*>(p);
    initObject(e, kind, manualReset, initialState);
    return s_->add(State::Entry{e, access, {}});
  }
  std::string shared = sharedObjectName(s_->nameSpace, name);
  if (shared.empty()) return systemError(ERROR_FILENAME_EXCED_RANGE);
  auto registry = TRY(RegistryLock::take(s_->nameSpace));
  std::call_once(s_->swept, [&] { sweepDeadEvents(s_->nameSpace); });
  int fd = ::shm_open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return posixError("shm_open " + shared, errno);
  struct stat st {};
  bool fresh = false;
  if (::fstat(fd, &st) == 0 && st.st_size == 0) {
    fresh = true;
    if (::ftruncate(fd, sizeof(SharedObject)) != 0) {
      int err = errno;
      ::close(fd);
      ::shm_unlink(shared.c_str());
      return posixError("ftruncate " + shared, err);
    }
  } else if (st.st_size != static_cast<off_t>(sizeof(SharedObject))) {
    ::close(fd);
    return systemError(ERROR_INVALID_HANDLE);
  }
  auto mapped = mapEvent(fd);
  ::close(fd);
  SharedObject* e = TRY(std::move(mapped));
  // An object whose every holder has gone no longer exists on Windows: start it anew.
  if (fresh || e->magic != kMagic || liveHolders(e) == 0) {
    initObject(e, kind, manualReset, initialState);
  } else if (e->kind != kind) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (!addHolder(e, ::getpid())) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_NOT_ENOUGH_QUOTA);
  }
  return s_->add(State::Entry{e, access, shared});
}

Result<HANDLE> SharedNamedEvents::openEvent(DWORD desiredAccess, bool, std::u16string_view name) {
  if (auto err = s_->failure("OpenEventW")) return *err;
  if (name.empty()) return systemError(ERROR_INVALID_PARAMETER);
  std::string shared = sharedObjectName(s_->nameSpace, name);
  if (shared.empty()) return systemError(ERROR_FILENAME_EXCED_RANGE);
  auto registry = TRY(RegistryLock::take(s_->nameSpace));
  std::call_once(s_->swept, [&] { sweepDeadEvents(s_->nameSpace); });
  int fd = ::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT) return systemError(ERROR_FILE_NOT_FOUND);
    return posixError("shm_open " + shared, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(SharedObject))) {
    ::close(fd);
    return systemError(ERROR_FILE_NOT_FOUND);
  }
  auto mapped = mapEvent(fd);
  ::close(fd);
  SharedObject* e = TRY(std::move(mapped));
  if (e->magic != kMagic || liveHolders(e) == 0) {
    ::munmap(e, sizeof *e);
    ::shm_unlink(shared.c_str());
    return systemError(ERROR_FILE_NOT_FOUND);
  }
  if (e->kind != Kind::kEvent) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (!addHolder(e, ::getpid())) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_NOT_ENOUGH_QUOTA);
  }
  return s_->add(State::Entry{e, desiredAccess & EVENT_ALL_ACCESS, shared});
}

Result<void> SharedNamedEvents::setEvent(HANDLE event) {
  if (auto err = s_->failure("SetEvent")) return *err;
  auto entry = TRY(s_->find(event, EVENT_MODIFY_STATE, Kind::kEvent));
  SharedObject* e = entry.event;
  recover(e, pthread_mutex_lock(&e->mutex));
  e->signalled = 1;
  pthread_cond_broadcast(&e->cond);
  pthread_mutex_unlock(&e->mutex);
  return ok();
}

Result<void> SharedNamedEvents::resetEvent(HANDLE event) {
  if (auto err = s_->failure("ResetEvent")) return *err;
  auto entry = TRY(s_->find(event, EVENT_MODIFY_STATE, Kind::kEvent));
  SharedObject* e = entry.event;
  recover(e, pthread_mutex_lock(&e->mutex));
  e->signalled = 0;
  pthread_mutex_unlock(&e->mutex);
  return ok();
}

Result<DWORD> SharedNamedEvents::waitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (auto err = s_->failure("WaitForSingleObject")) return *err;
  auto entry = TRY(s_->find(object, SYNCHRONIZE));
  SharedObject* e = entry.event;
  const timespec until = deadlineAfter(milliseconds);
  recover(e, pthread_mutex_lock(&e->mutex));
  DWORD result = e->kind == Kind::kMutex ? takeMutex(e, milliseconds, until) : takeEvent(e, milliseconds, until);
  pthread_mutex_unlock(&e->mutex);
  return result;
}

Result<void> SharedNamedEvents::releaseMutex(HANDLE mutex) {
  if (auto err = s_->failure("ReleaseMutex")) return *err;
  auto entry = TRY(s_->find(mutex, SYNCHRONIZE, Kind::kMutex));
  SharedObject* e = entry.event;
  recover(e, pthread_mutex_lock(&e->mutex));
  const bool mine = e->recursion > 0 && e->ownerPid == ::getpid() && e->ownerTid == ::gettid();
  if (mine && --e->recursion == 0) {
    e->ownerPid = e->ownerTid = 0;
    pthread_cond_broadcast(&e->cond);
  }
  pthread_mutex_unlock(&e->mutex);
  if (!mine) return systemError(ERROR_NOT_OWNER);
  return ok();
}

Result<void> SharedNamedEvents::closeHandle(HANDLE handle) {
  if (auto err = s_->failure("CloseHandle")) return *err;
  State::Entry entry;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->handles.find(static_cast<uint64_t>(handle));
    if (it == s_->handles.end()) return systemError(ERROR_INVALID_HANDLE);
    entry = it->second;
    s_->handles.erase(it);
  }
  if (!entry.sharedName.empty()) {
    auto registry = RegistryLock::take(s_->nameSpace);
    removeHolder(entry.event, ::getpid());
    if (registry && liveHolders(entry.event) == 0) ::shm_unlink(entry.sharedName.c_str());
  }
  ::munmap(entry.event, sizeof(SharedObject));
  return ok();
}

SharedNamedEvents& processNamedEvents() {
  // Never destroyed: handles stay valid until the process ends, as on Windows.
  static auto* events = new SharedNamedEvents();
  return *events;
}

}  // namespace vrel::win
