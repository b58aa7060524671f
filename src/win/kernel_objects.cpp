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
#include <system_error>
#include <thread>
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

enum class Kind : uint32_t { kEvent = 0, kMutex = 1, kSection = 2 };

// One event, mutex or section, as it lies at the start of its shared segment. A section's
// memory follows it.
struct SharedObject {
  uint32_t magic;
  Kind kind;
  uint32_t manualReset;  // events
  uint32_t signalled;
  int32_t ownerPid;      // mutexes: the owning thread, while recursion > 0
  int32_t ownerTid;
  uint32_t recursion;
  uint32_t dataBytes;    // sections
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  Holder holders[kHolders];  // changed only under the namespace's registry lock
};

size_t segmentBytes(Kind kind, DWORD dataBytes) {
  return sizeof(SharedObject) + (kind == Kind::kSection ? dataBytes : 0);
}

bool alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool threadAlive(pid_t pid, pid_t tid) {
  std::error_code ec;
  return alive(pid) && std::filesystem::exists(fmt::format("/proc/{}/task/{}", pid, tid), ec);
}

void initObject(SharedObject* e, Kind kind, bool manualReset, bool initialState, DWORD dataBytes) {
  std::memset(e, 0, segmentBytes(kind, dataBytes));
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
  e->dataBytes = kind == Kind::kSection ? dataBytes : 0;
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

Result<SharedObject*> mapEvent(int fd, size_t bytes = sizeof(SharedObject)) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Error::fromErrno("mmap", errno);
  return static_cast<SharedObject*>(p);
}

// The whole segment's size as its header says, once the header is known to be one of ours.
bool wholeSegment(const SharedObject* e, off_t fileBytes) {
  return e->magic == kMagic && static_cast<off_t>(segmentBytes(e->kind, e->dataBytes)) == fileBytes;
}

// POSIX shared memory objects appear here on Linux.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

// Removes the namespace's events that no live process holds: those of processes that ended
// without closing them, which Windows would have destroyed with the process. The folder is read
// without the registry lock, which is taken for each candidate only: a sweep of a full folder
// takes milliseconds, and the process's own creations and openings go on meanwhile.
void sweepDeadEvents(const std::string& nameSpace) {
  std::error_code ec;
  const std::string prefix = nameSpace + ".";
  std::vector<std::string> candidates;
  for (const auto& entry : std::filesystem::directory_iterator(kSharedMemoryFolder, ec)) {
    std::string file = entry.path().filename().string();
    if (file.starts_with(prefix) && file != nameSpace + ".lock") candidates.push_back("/" + file);
  }
  for (const std::string& shared : candidates) {
    auto registry = RegistryLock::take(nameSpace);
    if (!registry) return;
    int fd = ::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat st {};
    bool dead = false;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
      dead = true;  // its creator ended before sizing it
    } else if (st.st_size >= static_cast<off_t>(sizeof(SharedObject))) {
      if (auto e = mapEvent(fd)) {
        dead = !wholeSegment(*e, st.st_size) || liveHolders(*e) == 0;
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
    size_t bytes = sizeof(SharedObject);  // what is mapped at `event`
    DWORD access = 0;
    std::string sharedName;  // empty for a private object
  };
  // A view keeps the memory, never the name: that goes with the last handle.
  struct View {
    void* base = nullptr;
    size_t bytes = 0;
  };
  std::string nameSpace;
  std::once_flag swept;
  std::mutex mu;
  std::map<uint64_t, Entry> handles;
  std::map<const void*, View> views;  // by the address handed out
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
  // Drops this process's hold on a named object; the object goes with its last holder.
  void release(SharedObject* e, const std::string& sharedName) {
    if (sharedName.empty()) return;
    auto registry = RegistryLock::take(nameSpace);
    removeHolder(e, ::getpid());
    if (registry && liveHolders(e) == 0) ::shm_unlink(sharedName.c_str());
  }
};

struct SharedNamedEvents::Creation {
  Kind kind;
  bool manualReset = false;
  bool initialState = false;
  DWORD dataBytes = 0;
  DWORD access = 0;
};

SharedNamedEvents::SharedNamedEvents(std::string nameSpace) : s_(std::make_unique<State>()) {
  s_->nameSpace = nameSpace.empty() ? "vrel-" + std::to_string(::getuid()) : std::move(nameSpace);
}

SharedNamedEvents::~SharedNamedEvents() {
  std::vector<uint64_t> open;
  std::vector<const void*> views;
  {
    std::lock_guard lock(s_->mu);
    for (const auto& [h, e] : s_->handles) open.push_back(h);
    for (const auto& [v, view] : s_->views) views.push_back(v);
  }
  for (uint64_t h : open) (void)closeHandle(HANDLE{h});
  for (const void* v : views) (void)unmapViewOfFile(v);
}

void SharedNamedEvents::failCall(std::string_view call, uint32_t code, int times) {
  static constexpr std::string_view kCalls[] = {"CreateEventW",       "OpenEventW",       "SetEvent",
                                                "ResetEvent",         "CreateMutexW",     "ReleaseMutex",
                                                "WaitForSingleObject", "CloseHandle",     "CreateFileMappingW",
                                                "OpenFileMappingW",   "MapViewOfFile",    "UnmapViewOfFile"};
  if (std::find(std::begin(kCalls), std::end(kCalls), call) == std::end(kCalls)) {
    throw std::invalid_argument("no kernel object call " + std::string(call));
  }
  if (!knownErrorCode(code)) throw std::invalid_argument("unknown Windows error code " + std::to_string(code));
  std::lock_guard lock(s_->mu);
  s_->failures[std::string(call)] = FailRule{code, std::max(times, 0)};
}

Result<HANDLE> SharedNamedEvents::createEvent(bool manualReset, bool initialState, std::u16string_view name) {
  if (auto err = s_->failure("CreateEventW")) return *err;
  return createObject(Creation{Kind::kEvent, manualReset, initialState, 0, EVENT_ALL_ACCESS}, name);
}

Result<HANDLE> SharedNamedEvents::createMutex(bool initialOwner, std::u16string_view name) {
  if (auto err = s_->failure("CreateMutexW")) return *err;
  return createObject(Creation{Kind::kMutex, false, initialOwner, 0, MUTEX_ALL_ACCESS}, name);
}

Result<HANDLE> SharedNamedEvents::createFileMapping(DWORD size, std::u16string_view name) {
  if (auto err = s_->failure("CreateFileMappingW")) return *err;
  // Only named sections are shared, and only shared ones are of use here.
  if (size == 0 || name.empty()) return systemError(ERROR_INVALID_PARAMETER);
  return createObject(Creation{Kind::kSection, false, false, size, FILE_MAP_ALL_ACCESS}, name);
}

Result<HANDLE> SharedNamedEvents::createObject(const Creation& c, std::u16string_view name) {
  const size_t bytes = segmentBytes(c.kind, c.dataBytes);
  if (name.empty()) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return systemError(ERROR_NOT_ENOUGH_MEMORY);
    auto* e = static_cast<SharedObject*>(p);
    initObject(e, c.kind, c.manualReset, c.initialState, c.dataBytes);
    return s_->add(State::Entry{e, bytes, c.access, {}});
  }
  std::string shared = sharedObjectName(s_->nameSpace, name);
  if (shared.empty()) return systemError(ERROR_FILENAME_EXCED_RANGE);
  auto registry = TRY(RegistryLock::take(s_->nameSpace));
  // Nothing of this creation depends on the sweep: a program's start does not wait for it. It
  // holds nothing of this object, which a program never destroys, and may end with the process.
  std::call_once(s_->swept, [&] {
    try {
      std::thread(sweepDeadEvents, s_->nameSpace).detach();
    } catch (const std::system_error&) {  // NOLINT(bugprone-empty-catch): a later process sweeps
    }
  });
  int fd = ::shm_open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return posixError("shm_open " + shared, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(SharedObject))) {
    // New, or left unsized by a creator that ended: made anew.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      int err = errno;
      ::close(fd);
      ::shm_unlink(shared.c_str());
      return posixError("ftruncate " + shared, err);
    }
    auto mapped = mapEvent(fd, bytes);
    ::close(fd);
    SharedObject* e = TRY(std::move(mapped));
    initObject(e, c.kind, c.manualReset, c.initialState, c.dataBytes);
    addHolder(e, ::getpid());
    return s_->add(State::Entry{e, bytes, c.access, shared});
  }
  auto header = mapEvent(fd);
  if (!header) {
    ::close(fd);
    return header.error();
  }
  SharedObject* e = *header;
  // An object whose every holder has gone no longer exists on Windows: start it anew.
  if (!wholeSegment(e, st.st_size) || liveHolders(e) == 0) {
    ::munmap(e, sizeof *e);
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
      int err = errno;
      ::close(fd);
      return posixError("ftruncate " + shared, err);
    }
    auto mapped = mapEvent(fd, bytes);
    ::close(fd);
    e = TRY(std::move(mapped));
    initObject(e, c.kind, c.manualReset, c.initialState, c.dataBytes);
    addHolder(e, ::getpid());
    return s_->add(State::Entry{e, bytes, c.access, shared});
  }
  ::close(fd);
  if (e->kind != c.kind) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (!addHolder(e, ::getpid())) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_NOT_ENOUGH_QUOTA);
  }
  return s_->add(State::Entry{e, sizeof *e, c.access, shared});
}

Result<HANDLE> SharedNamedEvents::openEvent(DWORD desiredAccess, bool, std::u16string_view name) {
  if (auto err = s_->failure("OpenEventW")) return *err;
  return openObject(static_cast<uint32_t>(Kind::kEvent), desiredAccess & EVENT_ALL_ACCESS, name);
}

Result<HANDLE> SharedNamedEvents::openFileMapping(DWORD desiredAccess, std::u16string_view name) {
  if (auto err = s_->failure("OpenFileMappingW")) return *err;
  // Writing implies reading, as on Windows.
  DWORD access = desiredAccess & FILE_MAP_ALL_ACCESS;
  if ((access & FILE_MAP_WRITE) != 0) access |= FILE_MAP_READ;
  return openObject(static_cast<uint32_t>(Kind::kSection), access, name);
}

Result<HANDLE> SharedNamedEvents::openObject(uint32_t kind, DWORD access, std::u16string_view name) {
  if (name.empty()) return systemError(ERROR_INVALID_PARAMETER);
  std::string shared = sharedObjectName(s_->nameSpace, name);
  if (shared.empty()) return systemError(ERROR_FILENAME_EXCED_RANGE);
  // No sweep here: a dead object of this name is found below, and a process that only opens
  // (a watchdog getting ready) need not look at every other one under the lock.
  auto registry = TRY(RegistryLock::take(s_->nameSpace));
  int fd = ::shm_open(shared.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ENOENT) return systemError(ERROR_FILE_NOT_FOUND);
    return posixError("shm_open " + shared, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(SharedObject))) {
    ::close(fd);
    return systemError(ERROR_FILE_NOT_FOUND);
  }
  auto mapped = mapEvent(fd);
  ::close(fd);
  SharedObject* e = TRY(std::move(mapped));
  if (!wholeSegment(e, st.st_size) || liveHolders(e) == 0) {
    ::munmap(e, sizeof *e);
    ::shm_unlink(shared.c_str());
    return systemError(ERROR_FILE_NOT_FOUND);
  }
  if (e->kind != static_cast<Kind>(kind)) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_INVALID_HANDLE);
  }
  if (!addHolder(e, ::getpid())) {
    ::munmap(e, sizeof *e);
    return systemError(ERROR_NOT_ENOUGH_QUOTA);
  }
  return s_->add(State::Entry{e, sizeof *e, access, shared});
}

Result<std::span<std::byte>> SharedNamedEvents::mapViewOfFile(HANDLE mapping, DWORD desiredAccess) {
  if (auto err = s_->failure("MapViewOfFile")) return *err;
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  auto entry = TRY(s_->find(mapping, write ? FILE_MAP_WRITE : FILE_MAP_READ, Kind::kSection));
  const size_t bytes = segmentBytes(Kind::kSection, entry.event->dataBytes);
  auto registry = TRY(RegistryLock::take(s_->nameSpace));
  int fd = ::shm_open(entry.sharedName.c_str(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return posixError("shm_open " + entry.sharedName, errno);
  void* base = ::mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (base == MAP_FAILED) return systemError(ERROR_NOT_ENOUGH_MEMORY);
  auto* data = static_cast<std::byte*>(base) + sizeof(SharedObject);
  std::lock_guard lock(s_->mu);
  s_->views[data] = State::View{base, bytes};
  return std::span<std::byte>(data, entry.event->dataBytes);
}

Result<void> SharedNamedEvents::unmapViewOfFile(const void* view) {
  if (auto err = s_->failure("UnmapViewOfFile")) return *err;
  State::View taken;
  {
    std::lock_guard lock(s_->mu);
    auto it = s_->views.find(view);
    if (it == s_->views.end()) return systemError(ERROR_INVALID_ADDRESS);
    taken = it->second;
    s_->views.erase(it);
  }
  ::munmap(taken.base, taken.bytes);
  return ok();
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
  auto entry = TRY(s_->find(object, 0));
  SharedObject* e = entry.event;
  if (e->kind == Kind::kSection) return systemError(ERROR_INVALID_HANDLE);
  if ((entry.access & SYNCHRONIZE) == 0) return systemError(ERROR_ACCESS_DENIED);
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
  s_->release(entry.event, entry.sharedName);
  ::munmap(entry.event, entry.bytes);
  return ok();
}

SharedNamedEvents& processNamedEvents() {
  // Never destroyed: handles stay valid until the process ends, as on Windows.
  static auto* events = new SharedNamedEvents();
  return *events;
}

}  // namespace vrel::win
