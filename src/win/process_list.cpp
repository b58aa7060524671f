#include "win/process_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

#include "base/utf16.h"
#include "win/errors.h"
#include "win/failure_rules.h"

namespace vrel::win {

namespace {

constexpr std::string_view kCalls[] = {"CreateToolhelp32Snapshot", "Process32FirstW",      "Process32NextW",
                                       "OpenProcess",              "GetProcessTimes",      "GetProcessHandleCount",
                                       "GetProcessMemoryInfo",     "CloseHandle"};

// 100-nanosecond units from 1601 to 1970.
constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000ULL;

struct Snapshot {
  std::vector<SimulatedProcess> processes;
  size_t next = 0;
};
using Handle = std::variant<Snapshot, SimulatedProcess>;

std::string readProc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

uint64_t number(std::string_view text) {
  uint64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \n", start), text.size());
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// The seconds since 1970 at which the machine started.
uint64_t bootTime() {
  const std::string stat = readProc("/proc/stat");
  const size_t at = stat.find("\nbtime ");
  return at == std::string::npos ? 0 : number(std::string_view(stat).substr(at + 7));
}

bool endsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".exe";
}

// The image's file name as Windows lists it: the program's file with ".exe"; a kernel thread,
// which has no image, by its bare name as Windows lists "System".
std::string imageName(const std::string& dir, std::string_view comm) {
  std::error_code ec;
  std::string name = std::filesystem::read_symlink(dir + "/exe", ec).filename().string();
  if (ec || name.empty()) {
    const std::string cmdline = readProc(dir + "/cmdline");
    name = std::filesystem::path(cmdline.substr(0, cmdline.find('\0'))).filename().string();
  }
  if (name.empty()) return std::string(comm);
  // An image replaced on disk while it runs reads "name (deleted)".
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return endsWithExe(name) ? name : name + ".exe";
}

// What reading any process's entry needs to know of the machine and of this process.
struct ProcReading {
  uint64_t boot = bootTime();
  uint64_t ticksPerSecond = static_cast<uint64_t>(std::max(::sysconf(_SC_CLK_TCK), 1L));
  bool root = ::geteuid() == 0;
};

std::optional<SimulatedProcess> readProcess(DWORD pid, const ProcReading& machine) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = readProc(dir + "/stat");
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // After the name: state, ppid, ... utime (14th field), stime (15th), starttime (22nd).
  const std::vector<std::string_view> fields = words(std::string_view(stat).substr(close + 1));
  if (fields.size() < 20) return std::nullopt;
  struct stat owner {};
  if (::stat(dir.c_str(), &owner) != 0) return std::nullopt;
  const auto hundredNs = [&](uint64_t ticks) { return ticks * 10'000'000ULL / machine.ticksPerSecond; };
  SimulatedProcess p;
  p.pid = pid;
  p.parent = static_cast<DWORD>(number(fields[1]));
  p.exeFile = utf16::fromUtf8(imageName(dir, std::string_view(stat).substr(open + 1, close - open - 1)));
  p.user = hundredNs(number(fields[11]));
  p.kernel = hundredNs(number(fields[12]));
  p.created = kUnixEpochFileTime + machine.boot * 10'000'000ULL + hundredNs(number(fields[19]));
  p.accessDenied = !machine.root && owner.st_uid != ::geteuid();
  if (!p.accessDenied) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir + "/fd", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
      ++p.handles;
    }
  }
  // statm: size, resident, shared, text, lib, data (+ stack), in pages.
  const std::string statm = readProc(dir + "/statm");
  const std::vector<std::string_view> pages = words(statm);
  const auto pageBytes = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (pages.size() >= 6) {
    p.workingSet = number(pages[1]) * pageBytes;
    p.privateBytes = number(pages[5]) * pageBytes;
  }
  return p;
}

}  // namespace

std::vector<SimulatedProcess> machineProcesses() {
  std::vector<DWORD> pids;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      pids.push_back(static_cast<DWORD>(number(name)));
    }
  }
  std::sort(pids.begin(), pids.end());
  const ProcReading machine;
  std::vector<SimulatedProcess> processes;
  for (DWORD pid : pids) {
    if (auto p = readProcess(pid, machine)) processes.push_back(std::move(*p));
  }
  return processes;
}

struct SimulatedProcessList::State {
  mutable std::mutex mu;
  std::optional<std::vector<SimulatedProcess>> set;
  std::map<uint64_t, Handle> handles;
  uint64_t next = 0x3004;
  FailureRules failures{kCalls, "process list"};

  HANDLE add(Handle h) {
    const uint64_t id = next;
    next += 4;
    handles.emplace(id, std::move(h));
    return HANDLE{id};
  }

  template <typename T>
  T* find(HANDLE h) {
    auto it = handles.find(static_cast<uint64_t>(h));
    return it == handles.end() ? nullptr : std::get_if<T>(&it->second);
  }

  Result<void> step(std::string_view call, HANDLE snapshot, PROCESSENTRY32W& entry, bool first) {
    if (auto err = failures.take(call)) return *err;
    Snapshot* s = find<Snapshot>(snapshot);
    if (s == nullptr) return systemError(ERROR_INVALID_HANDLE);
    if (entry.dwSize != sizeof(PROCESSENTRY32W)) return systemError(ERROR_BAD_LENGTH);
    if (first) s->next = 0;
    if (s->next >= s->processes.size()) return systemError(ERROR_NO_MORE_FILES);
    const SimulatedProcess& p = s->processes[s->next++];
    entry = PROCESSENTRY32W{};
    entry.dwSize = sizeof(PROCESSENTRY32W);
    entry.th32ProcessID = p.pid;
    entry.cntThreads = 1;
    entry.th32ParentProcessID = p.parent;
    entry.pcPriClassBase = 8;
    const size_t n = std::min(p.exeFile.size(), std::size(entry.szExeFile) - 1);
    std::copy_n(p.exeFile.begin(), n, entry.szExeFile);
    return ok();
  }
};

SimulatedProcessList::SimulatedProcessList() : s_(std::make_unique<State>()) {}
SimulatedProcessList::~SimulatedProcessList() = default;

void SimulatedProcessList::setProcesses(std::optional<std::vector<SimulatedProcess>> processes) {
  std::lock_guard lock(s_->mu);
  s_->set = std::move(processes);
}

void SimulatedProcessList::failCall(std::string_view call, uint32_t code, int times) {
  std::lock_guard lock(s_->mu);
  s_->failures.fail(call, code, times);
}

size_t SimulatedProcessList::openHandles() const {
  std::lock_guard lock(s_->mu);
  return s_->handles.size();
}

Result<HANDLE> SimulatedProcessList::createToolhelp32Snapshot(DWORD flags, DWORD) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failures.take("CreateToolhelp32Snapshot")) return *err;
  if (flags != TH32CS_SNAPPROCESS) return systemError(ERROR_INVALID_PARAMETER);
  if (s_->set) return s_->add(Snapshot{*s_->set});
  lock.unlock();  // /proc is read without holding the list
  std::vector<SimulatedProcess> running = machineProcesses();
  lock.lock();
  return s_->add(Snapshot{std::move(running)});
}

Result<void> SimulatedProcessList::process32First(HANDLE snapshot, PROCESSENTRY32W& entry) {
  std::lock_guard lock(s_->mu);
  return s_->step("Process32FirstW", snapshot, entry, true);
}

Result<void> SimulatedProcessList::process32Next(HANDLE snapshot, PROCESSENTRY32W& entry) {
  std::lock_guard lock(s_->mu);
  return s_->step("Process32NextW", snapshot, entry, false);
}

Result<HANDLE> SimulatedProcessList::openProcess(DWORD, bool, DWORD processId) {
  std::unique_lock lock(s_->mu);
  if (auto err = s_->failures.take("OpenProcess")) return *err;
  std::optional<SimulatedProcess> found;
  if (s_->set) {
    auto it = std::find_if(s_->set->begin(), s_->set->end(), [&](const auto& p) { return p.pid == processId; });
    if (it != s_->set->end()) found = *it;
  } else {
    lock.unlock();
    found = readProcess(processId, ProcReading{});
    lock.lock();
  }
  if (!found) return systemError(ERROR_INVALID_PARAMETER);
  if (found->accessDenied) return systemError(ERROR_ACCESS_DENIED);
  return s_->add(std::move(*found));
}

Result<ProcessTimes> SimulatedProcessList::getProcessTimes(HANDLE process) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failures.take("GetProcessTimes")) return *err;
  const SimulatedProcess* p = s_->find<SimulatedProcess>(process);
  if (p == nullptr) return systemError(ERROR_INVALID_HANDLE);
  return ProcessTimes{p->created, 0, p->kernel, p->user};
}

Result<DWORD> SimulatedProcessList::getProcessHandleCount(HANDLE process) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failures.take("GetProcessHandleCount")) return *err;
  const SimulatedProcess* p = s_->find<SimulatedProcess>(process);
  if (p == nullptr) return systemError(ERROR_INVALID_HANDLE);
  return p->handles;
}

Result<void> SimulatedProcessList::getProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS_EX& counters,
                                                        DWORD cb) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failures.take("GetProcessMemoryInfo")) return *err;
  const SimulatedProcess* p = s_->find<SimulatedProcess>(process);
  if (p == nullptr) return systemError(ERROR_INVALID_HANDLE);
  if (cb != sizeof(PROCESS_MEMORY_COUNTERS_EX)) return systemError(ERROR_INSUFFICIENT_BUFFER);
  counters = PROCESS_MEMORY_COUNTERS_EX{};
  counters.cb = cb;
  counters.WorkingSetSize = counters.PeakWorkingSetSize = p->workingSet;
  counters.PrivateUsage = counters.PagefileUsage = counters.PeakPagefileUsage = p->privateBytes;
  return ok();
}

Result<void> SimulatedProcessList::closeHandle(HANDLE handle) {
  std::lock_guard lock(s_->mu);
  if (auto err = s_->failures.take("CloseHandle")) return *err;
  if (s_->handles.erase(static_cast<uint64_t>(handle)) == 0) return systemError(ERROR_INVALID_HANDLE);
  return ok();
}

SimulatedProcessList& simulatedProcessList() {
  // Never destroyed: threads of the program may read it until the process ends.
  static auto* list = new SimulatedProcessList();
  return *list;
}

ProcessList& processList() { return simulatedProcessList(); }

}  // namespace vrel::win
