#include "base/process.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/command_line.h"
#include "base/process_detail.h"
#include "base/win32.h"

namespace vrel {

using win32::UniqueHandle;
using win32::wide;

struct Process::State {
  UniqueHandle process;  // held until destruction, so the id stays this child's
  pid_t pid = -1;
  std::unique_ptr<PipeWriter> input;
  std::unique_ptr<PipeReader> output;
  std::unique_ptr<PipeReader> errors;
  std::mutex mu;
  std::optional<ExitStatus> status;  // set once the end has been seen
  bool released = false;
};

namespace {

// Whatever TerminateProcess gives a killed process as its exit code.
constexpr UINT kKilledExitCode = 1;
constexpr DWORD kPipeBytes = 1 << 20;

Error pipeFailure(std::string_view op, DWORD code) {
  Error cause = Error::fromErrno(op, win32::errnoOf(code));
  return Error::of(ErrPipeFailed, cause.text(), cause);
}

SECURITY_ATTRIBUTES inheritable() { return {.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE}; }

struct ChildStream {
  UniqueFd parentEnd;        // overlapped, never inherited
  UniqueHandle childEnd;     // synchronous and inheritable, as a child's runtime expects
};

// A named pipe with a name of its own: anonymous pipes cannot be overlapped, and the parent's
// end must be, so that closing it wakes a waiting read or write.
Result<ChildStream> makePipe(bool childReads) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = wide(fmt::format(R"(\\.\pipe\vrel-process-{}-{}-{})", ::GetCurrentProcessId(), counter++,
                                             ::GetTickCount64()));
  UniqueHandle server(::CreateNamedPipeW(
      name.c_str(), (childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBytes, kPipeBytes, 0, nullptr));
  if (!server.valid()) return pipeFailure("start process: pipe", ::GetLastError());
  SECURITY_ATTRIBUTES inherit = inheritable();
  UniqueHandle client(::CreateFileW(name.c_str(), childReads ? GENERIC_READ : GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!client.valid()) return pipeFailure("start process: pipe", ::GetLastError());
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(server.get()), (childReads ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return pipeFailure("start process: pipe", ERROR_TOO_MANY_OPEN_FILES);
  server.release();
  return ChildStream{UniqueFd(fd), std::move(client)};
}

Result<UniqueHandle> inheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return wrap(win32::systemErrorOf(::GetLastError()), "start process: pass a stream");
  }
  return UniqueHandle(copy);
}

// The inherited environment with the options applied, as the sorted block of UTF-16
// "NAME=value" entries that Windows wants: names compared without case, in code-unit order.
std::wstring environmentBlock(const ProcessOptions& options) {
  std::vector<std::string> inheritedTexts;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      inheritedTexts.push_back(win32::narrow(entry));
    }
    ::FreeEnvironmentStringsW(strings);
  }
  std::vector<std::string_view> inherited(inheritedTexts.begin(), inheritedTexts.end());
  std::vector<std::wstring> entries;
  for (const std::string& entry : detail::childEnvironment(inherited, options, true)) entries.push_back(wide(entry));
  auto nameOf = [](const std::wstring& entry) { return std::wstring_view(entry).substr(0, entry.find(L'=', 1)); };
  std::ranges::stable_sort(entries, [&](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = nameOf(a), y = nameOf(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // An empty block still needs its two NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The handles that the child inherits, and nothing else of this process.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (attributes_) ::DeleteProcThreadAttributeList(attributes_);
  }

  void add(HANDLE handle) {
    if (handle != nullptr && std::ranges::find(list_, handle) == list_.end()) list_.push_back(handle);
  }

  // Null when there is nothing to inherit.
  Result<LPPROC_THREAD_ATTRIBUTE_LIST> attributes() {
    if (list_.empty()) return nullptr;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return wrap(win32::systemErrorOf(::GetLastError()), "start process: attribute list");
    }
    attributes_ = list;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list_.data(), list_.size() * sizeof(HANDLE),
                                     nullptr, nullptr)) {
      return wrap(win32::systemErrorOf(::GetLastError()), "start process: inherited handles");
    }
    return list;
  }

 private:
  std::vector<HANDLE> list_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes_ = nullptr;
};

// The child's standard streams: the handles it gets, which this process closes after the start.
struct ChildStdio {
  UniqueHandle null;
  UniqueHandle owned[3];
  HANDLE handles[3] = {nullptr, nullptr, nullptr};
};

Result<void> setUpStream(int stream, Stdio mode, const ProcessOptions& options, ChildStdio& stdio, ChildStream& pipe) {
  static constexpr DWORD kStandard[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  switch (mode) {
    case Stdio::kNull:
      if (!stdio.null.valid()) {
        SECURITY_ATTRIBUTES inherit = inheritable();
        stdio.null.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!stdio.null.valid()) return wrap(win32::systemErrorOf(::GetLastError()), "start process: open NUL");
      }
      stdio.handles[stream] = stdio.null.get();
      return ok();
    case Stdio::kPipe:
      pipe = TRY(makePipe(stream == 0));
      stdio.handles[stream] = pipe.childEnd.get();
      return ok();
    case Stdio::kInherit: {
      // A program without a console may have no such stream: the child then has none either.
      const HANDLE own = ::GetStdHandle(kStandard[stream]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) return ok();
      stdio.owned[stream] = TRY(inheritableCopy(own));
      stdio.handles[stream] = stdio.owned[stream].get();
      return ok();
    }
    case Stdio::kFile: {
      const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(options.file));
      if (file == INVALID_HANDLE_VALUE) return Error::fromErrno("start process: file for a stream", EBADF);
      stdio.owned[stream] = TRY(inheritableCopy(file));
      stdio.handles[stream] = stdio.owned[stream].get();
      return ok();
    }
    case Stdio::kOutput:
      stdio.handles[stream] = stdio.handles[1];
      return ok();
  }
  return ok();
}

// A relative program is found from the working folder, as on POSIX.
std::wstring programPath(const ProcessOptions& options) {
  std::filesystem::path program(wide(options.program));
  if (program.is_relative() && !options.workingDir.empty()) program = std::filesystem::path(wide(options.workingDir)) / program;
  return program.wstring();
}

ExitStatus exitStatusOf(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return ExitStatus{.code = static_cast<int>(code), .signal = 0};
}

void killAndWait(HANDLE process) {
  ::TerminateProcess(process, kKilledExitCode);
  ::WaitForSingleObject(process, INFINITE);
}

bool ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// Shared with the cancel callback: a context that is ending may still run the callback after
// the waiter has left.
Result<std::shared_ptr<UniqueHandle>> sharedEvent() {
  auto event = std::make_shared<UniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event->valid()) return wrap(win32::systemErrorOf(::GetLastError()), "wait for process");
  return event;
}

enum class Waited { kEnded, kWoken, kTimedOut };

Result<Waited> waitForEnd(HANDLE process, HANDLE wake, Deadline deadline) {
  const HANDLE handles[2] = {process, wake};
  for (;;) {
    DWORD timeoutMs = INFINITE;
    if (auto left = deadline.remaining(systemClock())) {
      if (*left <= Duration::zero()) return Waited::kTimedOut;
      timeoutMs = static_cast<DWORD>(std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(*left).count(), INFINITE - 1));
    }
    const DWORD woken = ::WaitForMultipleObjects(wake ? 2 : 1, handles, FALSE, timeoutMs);
    if (woken == WAIT_OBJECT_0) return Waited::kEnded;
    if (woken == WAIT_OBJECT_0 + 1) return Waited::kWoken;
    if (woken == WAIT_FAILED) return wrap(win32::systemErrorOf(::GetLastError()), "wait for process");
  }
}

}  // namespace

std::string ExitStatus::text() const { return fmt::format("exit status {}", static_cast<uint32_t>(code)); }

Process::Process(std::unique_ptr<State> state) : state_(std::move(state)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  if (!state_->released && !state_->status) killAndWait(state_->process.get());
}

Result<Process> Process::start(const ProcessOptions& options) {
  TRY(detail::checkProcessOptions(options));
  const std::wstring program = programPath(options);
  std::wstring commandLine = wide(TRY(windowsCommandLine(options.program, options.args)));
  std::wstring environment = environmentBlock(options);

  const Stdio modes[3] = {options.input, options.output, options.errors};
  ChildStdio stdio;
  ChildStream pipes[3];
  for (int stream = 0; stream < 3; ++stream) TRY(setUpStream(stream, modes[stream], options, stdio, pipes[stream]));
  auto state = std::make_unique<State>();
  if (pipes[0].parentEnd.valid()) state->input = TRY(PipeWriter::adopt(std::move(pipes[0].parentEnd)));
  if (pipes[1].parentEnd.valid()) state->output = TRY(PipeReader::adopt(std::move(pipes[1].parentEnd)));
  if (pipes[2].parentEnd.valid()) state->errors = TRY(PipeReader::adopt(std::move(pipes[2].parentEnd)));

  InheritedHandles inherited;
  for (HANDLE handle : stdio.handles) inherited.add(handle);
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  info.StartupInfo.wShowWindow = SW_HIDE;
  info.StartupInfo.hStdInput = stdio.handles[0];
  info.StartupInfo.hStdOutput = stdio.handles[1];
  info.StartupInfo.hStdError = stdio.handles[2];
  info.lpAttributeList = TRY(inherited.attributes());
  // No console at all rather than a hidden one: a console host made for the child (Wine's
  // holds the child's stream handles past its end) is nothing our children use.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT;
  if (options.newSession) flags |= CREATE_NEW_PROCESS_GROUP;
  const std::wstring workingDir = wide(options.workingDir);

  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, info.lpAttributeList != nullptr, flags,
                        environment.data(), workingDir.empty() ? nullptr : workingDir.c_str(), &info.StartupInfo, &started)) {
    const DWORD code = ::GetLastError();
    // The system's word for a working folder that is not there.
    return Error::file("start", options.program, code == ERROR_DIRECTORY ? systemError(ENOENT) : win32::systemErrorOf(code));
  }
  ::CloseHandle(started.hThread);
  state->process.reset(started.hProcess);
  state->pid = static_cast<pid_t>(started.dwProcessId);
  return Process(std::move(state));
}

pid_t Process::pid() const { return state_->pid; }
PipeWriter* Process::input() const { return state_->input.get(); }
PipeReader* Process::output() const { return state_->output.get(); }
PipeReader* Process::errors() const { return state_->errors.get(); }

Result<ExitStatus> Process::wait(Deadline deadline) { return waitUntil(nullptr, deadline); }

Result<ExitStatus> Process::wait(const Context& ctx) { return waitUntil(&ctx, Deadline::never()); }

Result<ExitStatus> Process::waitUntil(const Context* ctx, Deadline deadline) {
  State& s = *state_;
  {
    std::lock_guard lock(s.mu);
    if (s.status) return *s.status;
  }
  std::shared_ptr<UniqueHandle> wake;
  CancelCallback onDone;
  if (ctx) {
    wake = TRY(sharedEvent());
    onDone = ctx->onDone([wake] { ::SetEvent(wake->get()); });
  }
  switch (TRY(waitForEnd(s.process.get(), wake ? wake->get() : nullptr, deadline))) {
    case Waited::kTimedOut:
      return Error::of(kTimedOut, "wait for process: timed out");
    case Waited::kWoken:
      return *ctx->err();
    case Waited::kEnded:
      break;
  }
  std::lock_guard lock(s.mu);
  if (!s.status) s.status = exitStatusOf(s.process.get());
  return *s.status;
}

Result<void> Process::kill() {
  std::lock_guard lock(state_->mu);
  if (state_->status || ended(state_->process.get())) return ok();
  if (!::TerminateProcess(state_->process.get(), kKilledExitCode) && !ended(state_->process.get())) {
    return wrap(win32::systemErrorOf(::GetLastError()), "kill process");
  }
  return ok();
}

void Process::release() {
  std::lock_guard lock(state_->mu);
  state_->released = true;
}

struct ProcessWatch::Held {
  UniqueHandle process;
};

ProcessWatch::ProcessWatch(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProcessWatch::ProcessWatch(ProcessWatch&&) noexcept = default;
ProcessWatch& ProcessWatch::operator=(ProcessWatch&&) noexcept = default;
ProcessWatch::~ProcessWatch() = default;

Result<ProcessWatch> ProcessWatch::open(pid_t pid) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     static_cast<DWORD>(pid)));
  if (!process.valid()) {
    const DWORD code = ::GetLastError();
    // The system's word for an id that no process holds.
    Error cause = code == ERROR_INVALID_PARAMETER ? systemError(ESRCH) : win32::systemErrorOf(code);
    return wrap(std::move(cause), fmt::format("watch process {}", pid));
  }
  return ProcessWatch(std::make_unique<Held>(std::move(process)));
}

Result<void> ProcessWatch::wait(const Context& ctx) const {
  auto wake = TRY(sharedEvent());
  CancelCallback onDone = ctx.onDone([wake] { ::SetEvent(wake->get()); });
  if (TRY(waitForEnd(held_->process.get(), wake->get(), Deadline::never())) == Waited::kEnded) return ok();
  if (ended(held_->process.get())) return ok();
  return *ctx.err();
}

Result<void> ProcessWatch::kill() const {
  const HANDLE process = held_->process.get();
  if (ended(process)) return ok();
  if (!::TerminateProcess(process, kKilledExitCode) && !ended(process)) {
    return wrap(win32::systemErrorOf(::GetLastError()), "kill process");
  }
  return ok();
}

pid_t currentProcessId() { return static_cast<pid_t>(::GetCurrentProcessId()); }

std::optional<std::string> hostName() {
  wchar_t name[256] = {};
  DWORD size = std::size(name);
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return std::nullopt;
  return win32::narrow(std::wstring_view(name, size));
}

// An ended process whose handle someone still holds keeps its id: only a running one counts.
bool processExists(pid_t pid) {
  if (pid <= 0) return false;
  win32::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

uint64_t creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return UINT64_MAX;
  return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

std::optional<DWORD> recordedParent() {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return std::nullopt;
}

}  // namespace

pid_t parentProcessId() {
  const std::optional<DWORD> parent = recordedParent();
  if (!parent || *parent == 0) return 0;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *parent));
  // A process that this one may not look at is still there: its id is the parent's.
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED ? static_cast<pid_t>(*parent) : 0;
  DWORD code = 0;
  const bool running = ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
  // A process started after this one took the id of a parent that has ended.
  const bool before = creationTime(process.get()) <= creationTime(::GetCurrentProcess());
  return running && before ? static_cast<pid_t>(*parent) : 0;
}

Result<std::string> executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return Error::file("GetModuleFileName", "", win32::systemErrorOf(::GetLastError()));
    if (n < path.size()) {
      path.resize(n);
      return win32::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace vrel
