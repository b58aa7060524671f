#include "win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "win/desktop_link.h"
#include "win/errors.h"
#include "win/failure_rules.h"
#include "win/registry_hive.h"

namespace vrel::win {

namespace {

constexpr std::u16string_view kCurrentUser = u"HKEY_CURRENT_USER";
constexpr std::u16string_view kLocalMachine = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kWow64Folder = u"WOW6432Node";
// KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK, DELETE, WRITE_DAC, WRITE_OWNER.
constexpr REGSAM kChangeRights = 0x000D0026;

constexpr std::string_view kCalls[] = {"RegOpenKeyExW",   "RegCreateKeyExW", "RegQueryValueExW", "RegSetValueExW",
                                       "RegDeleteValueW", "RegFlushKey",     "RegCloseKey"};

struct OpenKey {
  std::u16string path;
  REGSAM access = 0;
};

bool underLocalMachine(std::u16string_view path) {
  return registry::fold(path.substr(0, kLocalMachine.size())) == kLocalMachine &&
         (path.size() == kLocalMachine.size() || path[kLocalMachine.size()] == u'\\');
}

std::vector<std::u16string> components(std::u16string_view path) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find(u'\\', start), path.size());
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A 32-bit view of HKLM\SOFTWARE is its WOW6432Node key.
std::u16string toView(std::u16string path, REGSAM sam) {
  if ((sam & KEY_WOW64_32KEY) == 0 || !underLocalMachine(path)) return path;
  std::vector<std::u16string> parts = components(path);
  if (parts.size() < 2 || registry::fold(parts[1]) != u"SOFTWARE") return path;
  if (parts.size() > 2 && registry::fold(parts[2]) == registry::fold(kWow64Folder)) return path;
  parts.insert(parts.begin() + 2, std::u16string(kWow64Folder));
  std::u16string out;
  for (const std::u16string& p : parts) out += (out.empty() ? u"" : u"\\") + p;
  return out;
}

// The lock that makes one call's read, change and write of the file whole among processes.
class FileLock {
 public:
  static Result<FileLock> take(const std::string& file) {
    std::string path = file + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error::file("open", path, Error::fromErrno("open", errno));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        Error err = Error::file("lock", path, Error::fromErrno("flock", errno));
        ::close(fd);
        return err;
      }
    }
    return FileLock(fd);
  }
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

struct SimulatedRegistry::State {
  RegistryOptions options;
  mutable std::mutex mu;
  registry::Hive memory;  // the registry itself when it has no file
  std::map<uint64_t, OpenKey> handles;
  uint64_t next = 0x1000;
  FailureRules failures{kCalls, "registry"};
  int flushes = 0;

  std::optional<Error> failure(std::string_view call) { return failures.take(call); }

  // What a key handle stands for; the predefined roots are always open.
  Result<OpenKey> key(HKEY handle) const {
    if (handle == HKEY_CURRENT_USER) return OpenKey{std::u16string(kCurrentUser), KEY_ALL_ACCESS};
    if (handle == HKEY_LOCAL_MACHINE) {
      return OpenKey{std::u16string(kLocalMachine), options.elevated ? KEY_ALL_ACCESS : KEY_READ};
    }
    auto it = handles.find(static_cast<uint64_t>(handle));
    if (it == handles.end()) return systemError(ERROR_INVALID_HANDLE);
    return it->second;
  }

  Result<std::u16string> resolve(HKEY root, std::u16string_view subKey, REGSAM sam) const {
    if ((sam & KEY_WOW64_32KEY) && (sam & KEY_WOW64_64KEY)) return systemError(ERROR_INVALID_PARAMETER);
    OpenKey base = TRY(key(root));
    std::u16string path = base.path;
    for (const std::u16string& part : components(subKey)) path += u"\\" + part;
    return toView(std::move(path), sam);
  }

  Result<void> checkRights(const std::u16string& path, REGSAM sam) const {
    if ((sam & kChangeRights) != 0 && !options.elevated && underLocalMachine(path)) {
      return systemError(ERROR_ACCESS_DENIED);
    }
    return ok();
  }

  HKEY add(std::u16string path, REGSAM sam) {
    uint64_t h = next;
    next += 4;
    handles[h] = OpenKey{std::move(path), sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY)};
    return HKEY{h};
  }

  // Runs `change` on the current registry and keeps what it changed; under `mu`.
  template <typename F>
  auto withHive(F&& change) -> decltype(change(memory)) {
    if (options.file.empty()) return change(memory);
    auto lock = TRY(FileLock::take(options.file));
    registry::Hive hive = TRY(registry::readHive(options.file));
    registry::Hive before = hive;
    auto result = change(hive);
    if (result && !sameHive(before, hive)) TRY(registry::writeHive(options.file, hive));
    return result;
  }

  static bool sameHive(const registry::Hive& a, const registry::Hive& b) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia->first != ib->first || ia->second.values.size() != ib->second.values.size()) return false;
      for (size_t i = 0; i < ia->second.values.size(); ++i) {
        const auto& va = ia->second.values[i];
        const auto& vb = ib->second.values[i];
        if (va.name != vb.name || va.value != vb.value) return false;
      }
    }
    return true;
  }
};

namespace {

bool isRoot(const std::u16string& path) {
  std::u16string folded = registry::fold(path);
  return folded == kCurrentUser || folded == kLocalMachine;
}

registry::Key* findKey(registry::Hive& hive, const std::u16string& path) {
  auto it = hive.find(registry::fold(path));
  return it == hive.end() ? nullptr : &it->second;
}

std::vector<registry::NamedValue>::iterator findValue(registry::Key& key, std::u16string_view name) {
  std::u16string folded = registry::fold(name);
  return std::find_if(key.values.begin(), key.values.end(),
                      [&](const registry::NamedValue& v) { return registry::fold(v.name) == folded; });
}

// The key of an open handle, made anew for a root that holds nothing yet.
Result<registry::Key*> keyOf(registry::Hive& hive, const std::u16string& path) {
  if (registry::Key* key = findKey(hive, path)) return key;
  if (!isRoot(path)) return systemError(ERROR_KEY_DELETED);
  registry::Key& root = hive[registry::fold(path)];
  root.path = path;
  return &root;
}

}  // namespace

SimulatedRegistry::SimulatedRegistry(RegistryOptions options) : s_(std::make_unique<State>()) {
  s_->options = std::move(options);
}

SimulatedRegistry::~SimulatedRegistry() = default;

void SimulatedRegistry::failCall(std::string_view call, uint32_t code, int times) {
  std::lock_guard lock(s_->mu);
  s_->failures.fail(call, code, times);
}

int SimulatedRegistry::flushes() const {
  std::lock_guard lock(s_->mu);
  return s_->flushes;
}

Result<HKEY> SimulatedRegistry::regOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD, REGSAM sam) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegOpenKeyExW")) return *err;
  std::u16string path = TRY(s_->resolve(root, subKey, sam));
  TRY(s_->withHive([&](registry::Hive& hive) -> Result<void> {
    if (!isRoot(path) && findKey(hive, path) == nullptr) return systemError(ERROR_FILE_NOT_FOUND);
    return ok();
  }));
  TRY(s_->checkRights(path, sam));
  return s_->add(std::move(path), sam);
}

Result<HKEY> SimulatedRegistry::regCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD, REGSAM sam) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegCreateKeyExW")) return *err;
  std::u16string path = TRY(s_->resolve(root, subKey, sam));
  TRY(s_->withHive([&](registry::Hive& hive) -> Result<void> {
    if (isRoot(path) || findKey(hive, path) != nullptr) return ok();
    // A new key under HKLM needs the right to create it.
    TRY(s_->checkRights(path, KEY_CREATE_SUB_KEY));
    std::u16string partial;
    for (const std::u16string& part : components(path)) {
      partial += (partial.empty() ? u"" : u"\\") + part;
      if (isRoot(partial) || findKey(hive, partial) != nullptr) continue;
      hive[registry::fold(partial)] = registry::Key{partial, {}};
    }
    return ok();
  }));
  TRY(s_->checkRights(path, sam));
  return s_->add(std::move(path), sam);
}

Result<RegistryValue> SimulatedRegistry::regQueryValueEx(HKEY key, std::u16string_view name) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegQueryValueExW")) return *err;
  OpenKey open = TRY(s_->key(key));
  if ((open.access & KEY_QUERY_VALUE) == 0) return systemError(ERROR_ACCESS_DENIED);
  return s_->withHive([&](registry::Hive& hive) -> Result<RegistryValue> {
    registry::Key* k = TRY(keyOf(hive, open.path));
    auto it = findValue(*k, name);
    if (it == k->values.end()) return systemError(ERROR_FILE_NOT_FOUND);
    return it->value;
  });
}

Result<void> SimulatedRegistry::regSetValueEx(HKEY key, std::u16string_view name, DWORD type,
                                              std::span<const std::byte> data) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegSetValueExW")) return *err;
  OpenKey open = TRY(s_->key(key));
  if ((open.access & KEY_SET_VALUE) == 0) return systemError(ERROR_ACCESS_DENIED);
  return s_->withHive([&](registry::Hive& hive) -> Result<void> {
    registry::Key* k = TRY(keyOf(hive, open.path));
    RegistryValue value{type, std::vector<std::byte>(data.begin(), data.end())};
    auto it = findValue(*k, name);
    if (it == k->values.end()) {
      k->values.push_back(registry::NamedValue{std::u16string(name), std::move(value)});
    } else {
      it->value = std::move(value);
    }
    return ok();
  });
}

Result<void> SimulatedRegistry::regDeleteValue(HKEY key, std::u16string_view name) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegDeleteValueW")) return *err;
  OpenKey open = TRY(s_->key(key));
  if ((open.access & KEY_SET_VALUE) == 0) return systemError(ERROR_ACCESS_DENIED);
  return s_->withHive([&](registry::Hive& hive) -> Result<void> {
    registry::Key* k = TRY(keyOf(hive, open.path));
    auto it = findValue(*k, name);
    if (it == k->values.end()) return systemError(ERROR_FILE_NOT_FOUND);
    k->values.erase(it);
    return ok();
  });
}

Result<void> SimulatedRegistry::regFlushKey(HKEY key) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegFlushKey")) return *err;
  // Every change is already on disk when its call returns (the file is replaced and flushed).
  TRY(s_->key(key));
  ++s_->flushes;
  return ok();
}

Result<void> SimulatedRegistry::regCloseKey(HKEY key) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failure("RegCloseKey")) return *err;
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ok();
  if (s_->handles.erase(static_cast<uint64_t>(key)) == 0) return systemError(ERROR_INVALID_HANDLE);
  return ok();
}

SimulatedRegistry& simulatedProcessRegistry() {
  // Never destroyed: threads of the program may use it until the process ends.
  static auto* made = [] {
    RegistryOptions options;
    if (const char* folder = std::getenv(kDesktopHostVariable); folder != nullptr && *folder != '\0') {
      options.file = std::string(folder) + "/" + kRegistryFileName;
    }
    const char* elevated = std::getenv(kElevatedVariable);
    options.elevated = elevated != nullptr && std::string_view(elevated) == "1";
    return new SimulatedRegistry(std::move(options));
  }();
  return *made;
}

Registry& processRegistry() { return simulatedProcessRegistry(); }

}  // namespace vrel::win
