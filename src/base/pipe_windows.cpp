#include "base/pipe.h"

#include <winsock2.h>
#include <windows.h>
#include <winternl.h>

#include <io.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/thread_slot.h"
#include "base/win32.h"

// Pipes made here (a child's streams) are overlapped: a read or write waits on its own event
// and on the pipe's closing event, so close() wakes it. A synchronous pipe adopted from a
// parent (standard input) cannot be waited on: its reads wait for data in short steps, each
// of which close() ends.

namespace vrel {

using win32::UniqueHandle;

namespace {

Error closedError() { return Error::of(kClosed, "use of closed pipe"); }

constexpr DWORD kSynchronousPollMs = 10;

bool isSynchronous(HANDLE handle) {
  IO_STATUS_BLOCK status{};
  ULONG mode = 0;
  NTSTATUS rc = ::NtQueryInformationFile(handle, &status, &mode, sizeof mode, static_cast<FILE_INFORMATION_CLASS>(16));
  return rc < 0 || (mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0;
}

// One event per thread for its overlapped operations; a thread runs one at a time.
Result<HANDLE> operationEvent() {
  static ThreadSlot<UniqueHandle> events;
  UniqueHandle& event = events.get();
  if (!event.valid()) event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return wrap(win32::systemErrorOf(::GetLastError()), "pipe event");
  return event.get();
}

}  // namespace

namespace detail {

// The descriptor is closed once the last operation has left, so a handle is never reused
// under a reader.
class ClosablePipe {
 public:
  static Result<std::unique_ptr<ClosablePipe>> create(UniqueFd fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
    if (handle == INVALID_HANDLE_VALUE) return Error::fromErrno("adopt pipe", EBADF);
    UniqueHandle closing(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!closing.valid()) return wrap(win32::systemErrorOf(::GetLastError()), "pipe closing event");
    const bool synchronous = isSynchronous(handle);
    const bool pipe = ::GetFileType(handle) == FILE_TYPE_PIPE;
    return std::unique_ptr<ClosablePipe>(new ClosablePipe(std::move(fd), handle, std::move(closing), synchronous, pipe));
  }

  // The handle for one operation, kClosed once closed; every success needs a finish().
  Result<HANDLE> begin() {
    std::lock_guard lock(mu_);
    if (closed_) return closedError();
    ++users_;
    return handle_;
  }

  void finish() {
    std::lock_guard lock(mu_);
    if (--users_ == 0 && closed_) fd_.reset();
  }

  void close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    ::SetEvent(closing_.get());
    if (users_ == 0) fd_.reset();
  }

  HANDLE closing() const { return closing_.get(); }
  bool synchronous() const { return synchronous_; }
  bool pipe() const { return pipe_; }

 private:
  ClosablePipe(UniqueFd fd, HANDLE handle, UniqueHandle closing, bool synchronous, bool pipe)
      : fd_(std::move(fd)), handle_(handle), closing_(std::move(closing)), synchronous_(synchronous), pipe_(pipe) {}
  std::mutex mu_;
  UniqueFd fd_;
  HANDLE handle_;
  UniqueHandle closing_;
  const bool synchronous_;
  const bool pipe_;
  int users_ = 0;
  bool closed_ = false;
};

}  // namespace detail

namespace {

class Use {
 public:
  explicit Use(detail::ClosablePipe& pipe) : pipe_(pipe) {}
  ~Use() { pipe_.finish(); }

 private:
  detail::ClosablePipe& pipe_;
};

struct Transfer {
  bool closed = false;  // close() ended the wait and nothing moved
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;
};

// One ReadFile or WriteFile on an overlapped handle, waiting for it or for the close.
template <typename Start>
Result<Transfer> overlapped(HANDLE handle, HANDLE closing, Start start) {
  OVERLAPPED ov{};
  ov.hEvent = TRY(operationEvent());
  Transfer t;
  if (start(&ov)) {
    if (!::GetOverlappedResult(handle, &ov, &t.bytes, FALSE)) t.error = ::GetLastError();
    return t;
  }
  if (::GetLastError() != ERROR_IO_PENDING) {
    t.error = ::GetLastError();
    return t;
  }
  const HANDLE waits[2] = {ov.hEvent, closing};
  const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  if (woken == WAIT_OBJECT_0 + 1) ::CancelIoEx(handle, &ov);
  // The operation owns `ov` until it completes, cancelled or not.
  if (!::GetOverlappedResult(handle, &ov, &t.bytes, TRUE)) t.error = ::GetLastError();
  t.closed = woken == WAIT_OBJECT_0 + 1 && t.bytes == 0;
  return t;
}

DWORD clamp(size_t size) { return static_cast<DWORD>(std::min<size_t>(size, 1u << 30)); }

// A synchronous pipe: reads only what is there, so that no read blocks past a close.
Result<Transfer> synchronousPipeRead(HANDLE handle, HANDLE closing, std::span<char> buffer) {
  Transfer t;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      t.error = ::GetLastError();
      return t;
    }
    if (available > 0) {
      if (!::ReadFile(handle, buffer.data(), std::min(available, clamp(buffer.size())), &t.bytes, nullptr)) {
        t.error = ::GetLastError();
      }
      return t;
    }
    if (::WaitForSingleObject(closing, kSynchronousPollMs) == WAIT_OBJECT_0) {
      t.closed = true;
      return t;
    }
  }
}

}  // namespace

Result<std::unique_ptr<PipeReader>> PipeReader::adopt(UniqueFd fd) {
  return std::unique_ptr<PipeReader>(new PipeReader(TRY(detail::ClosablePipe::create(std::move(fd)))));
}

PipeReader::PipeReader(std::unique_ptr<detail::ClosablePipe> pipe) : pipe_(std::move(pipe)) {}
PipeReader::~PipeReader() = default;
void PipeReader::close() { pipe_->close(); }

Result<size_t> PipeReader::read(std::span<char> buffer) {
  if (buffer.empty()) return size_t{0};
  const HANDLE handle = TRY(pipe_->begin());
  Use use(*pipe_);
  for (;;) {
    Transfer t;
    if (!pipe_->synchronous()) {
      t = TRY(overlapped(handle, pipe_->closing(), [&](OVERLAPPED* ov) {
        return ::ReadFile(handle, buffer.data(), clamp(buffer.size()), nullptr, ov);
      }));
    } else if (pipe_->pipe()) {
      t = TRY(synchronousPipeRead(handle, pipe_->closing(), buffer));
    } else if (!::ReadFile(handle, buffer.data(), clamp(buffer.size()), &t.bytes, nullptr)) {
      t.error = ::GetLastError();
    } else if (t.bytes == 0) {
      t.error = ERROR_HANDLE_EOF;  // a file or NUL at its end
    }
    if (t.closed) return closedError();
    if (t.bytes > 0) return size_t{t.bytes};
    if (t.error == ERROR_BROKEN_PIPE || t.error == ERROR_HANDLE_EOF || t.error == ERROR_PIPE_NOT_CONNECTED) {
      return Error::of(kEndOfStream);
    }
    // A zero-byte write at the other end reads as nothing; the next read waits again.
    if (t.error != ERROR_SUCCESS && t.error != ERROR_MORE_DATA) {
      return Error::fromErrno("read pipe", win32::errnoOf(t.error));
    }
  }
}

Result<std::unique_ptr<PipeWriter>> PipeWriter::adopt(UniqueFd fd) {
  return std::unique_ptr<PipeWriter>(new PipeWriter(TRY(detail::ClosablePipe::create(std::move(fd)))));
}

PipeWriter::PipeWriter(std::unique_ptr<detail::ClosablePipe> pipe) : pipe_(std::move(pipe)) {}
PipeWriter::~PipeWriter() = default;
void PipeWriter::close() { pipe_->close(); }

Result<void> PipeWriter::write(std::string_view data) {
  const HANDLE handle = TRY(pipe_->begin());
  Use use(*pipe_);
  while (!data.empty()) {
    Transfer t;
    if (!pipe_->synchronous()) {
      t = TRY(overlapped(handle, pipe_->closing(), [&](OVERLAPPED* ov) {
        return ::WriteFile(handle, data.data(), clamp(data.size()), nullptr, ov);
      }));
    } else if (!::WriteFile(handle, data.data(), clamp(data.size()), &t.bytes, nullptr)) {
      // A synchronous handle's write is not woken by close(); ours to our children never are.
      t.error = ::GetLastError();
    }
    if (t.closed) return closedError();
    data.remove_prefix(t.bytes);
    if (t.error != ERROR_SUCCESS) return Error::fromErrno("write pipe", win32::errnoOf(t.error));
    if (t.bytes == 0 && !data.empty()) return Error::of(kEndOfStream);
  }
  return ok();
}

void writeStandardError(std::string_view text) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
    if (!::WriteFile(error, text.data(), chunk, &n, nullptr) || n == 0) return;
    text.remove_prefix(n);
  }
}

}  // namespace vrel
