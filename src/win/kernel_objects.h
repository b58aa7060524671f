// Named kernel objects that our processes share: CreateEventW, OpenEventW, SetEvent,
// ResetEvent, CreateMutexW, ReleaseMutex, WaitForSingleObject, CloseHandle, and shared memory
// backed by the paging file: CreateFileMappingW, OpenFileMappingW, MapViewOfFile,
// UnmapViewOfFile.
//
// The objects are real cross-process objects: a POSIX shared-memory segment per object with a
// process-shared mutex and condition, in a namespace of the current user, named from the
// Windows name ("Local\\VrelDariro.KeyboardRemote.42" becomes
// "/vrel-<uid>.Local_005cVrelDariro.KeyboardRemote.42"). As on Windows an object and its name
// live while a handle to it is open in some process; a view of shared memory keeps the memory
// but not the name, which goes with the last handle. The handles of a process that ended without
// closing them are dropped by the next create or open of that object, and objects that only
// such processes held are removed at the first create or open of each process. Events,
// mutexes and shared memory share one namespace: a name taken by another kind fails with
// ERROR_INVALID_HANDLE.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class NamedEvents {
 public:
  virtual ~NamedEvents() = default;

  // An existing event of that name is opened instead (its state and reset mode kept), as
  // Windows does. An empty name makes an event private to this process.
  virtual Result<HANDLE> createEvent(bool manualReset, bool initialState, std::u16string_view name) = 0;
  // `desiredAccess` is SYNCHRONIZE (wait), EVENT_MODIFY_STATE (set, reset) or both
  // (EVENT_ALL_ACCESS); a call the handle has no right for fails with ERROR_ACCESS_DENIED.
  // ERROR_FILE_NOT_FOUND when no such event exists.
  virtual Result<HANDLE> openEvent(DWORD desiredAccess, bool inheritHandle, std::u16string_view name) = 0;
  virtual Result<void> setEvent(HANDLE event) = 0;
  virtual Result<void> resetEvent(HANDLE event) = 0;
  // WAIT_OBJECT_0 when signalled (an auto-reset event is reset by the wait), WAIT_TIMEOUT
  // after `milliseconds` (INFINITE: no limit).
  virtual Result<DWORD> waitForSingleObject(HANDLE event, DWORD milliseconds) = 0;
  virtual Result<void> closeHandle(HANDLE handle) = 0;
};

class NamedMutexes {
 public:
  virtual ~NamedMutexes() = default;

  // An existing mutex of that name is opened instead, as Windows does (where GetLastError
  // then says ERROR_ALREADY_EXISTS); `initialOwner` gives the calling thread a mutex it made,
  // never one it opened. An empty name makes a private mutex.
  virtual Result<HANDLE> createMutex(bool initialOwner, std::u16string_view name) = 0;
  // ERROR_NOT_OWNER unless the calling thread owns the mutex; a thread that took it n times
  // releases it after n calls.
  virtual Result<void> releaseMutex(HANDLE mutex) = 0;
  // For a mutex: WAIT_OBJECT_0 when the calling thread owns it (again, for its owner),
  // WAIT_ABANDONED when it took it from a thread that ended owning it, WAIT_TIMEOUT after
  // `milliseconds`. For an event as NamedEvents says.
  virtual Result<DWORD> waitForSingleObject(HANDLE object, DWORD milliseconds) = 0;
  virtual Result<void> closeHandle(HANDLE handle) = 0;
};

class NamedSections {
 public:
  virtual ~NamedSections() = default;

  // CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name): zeroed
  // memory of `size` bytes. An existing section of that name is opened instead, with its own
  // size, as Windows does.
  virtual Result<HANDLE> createFileMapping(DWORD size, std::u16string_view name) = 0;
  // `desiredAccess` is FILE_MAP_READ, FILE_MAP_WRITE (which reads too) or FILE_MAP_ALL_ACCESS.
  // ERROR_FILE_NOT_FOUND when no such section exists.
  virtual Result<HANDLE> openFileMapping(DWORD desiredAccess, std::u16string_view name) = 0;
  // A view of the whole section, within the handle's rights (writing a view mapped for reading
  // faults, as on Windows). It stays valid until it is unmapped, also after the handle is closed;
  // the section's name does not: once its last handle is closed, it opens no more.
  virtual Result<std::span<std::byte>> mapViewOfFile(HANDLE mapping, DWORD desiredAccess) = 0;
  virtual Result<void> unmapViewOfFile(const void* view) = 0;
  virtual Result<void> closeHandle(HANDLE handle) = 0;
};

// The events, mutexes and shared memory of one namespace, with failure injection as on the
// desktop (call names "CreateEventW", "OpenEventW", "SetEvent", "ResetEvent", "CreateMutexW",
// "ReleaseMutex", "WaitForSingleObject", "CloseHandle", "CreateFileMappingW",
// "OpenFileMappingW", "MapViewOfFile", "UnmapViewOfFile").
class SharedNamedEvents final : public NamedEvents, public NamedMutexes, public NamedSections {
 public:
  // `nameSpace` empty: the current user's ("vrel-<uid>"). A test passes its own to keep its
  // objects apart from a running program's.
  explicit SharedNamedEvents(std::string nameSpace = {});
  ~SharedNamedEvents() override;

  void failCall(std::string_view call, uint32_t code, int times = 1);

  Result<HANDLE> createEvent(bool manualReset, bool initialState, std::u16string_view name) override;
  Result<HANDLE> openEvent(DWORD desiredAccess, bool inheritHandle, std::u16string_view name) override;
  Result<void> setEvent(HANDLE event) override;
  Result<void> resetEvent(HANDLE event) override;
  Result<HANDLE> createMutex(bool initialOwner, std::u16string_view name) override;
  Result<void> releaseMutex(HANDLE mutex) override;
  Result<DWORD> waitForSingleObject(HANDLE object, DWORD milliseconds) override;
  Result<HANDLE> createFileMapping(DWORD size, std::u16string_view name) override;
  Result<HANDLE> openFileMapping(DWORD desiredAccess, std::u16string_view name) override;
  Result<std::span<std::byte>> mapViewOfFile(HANDLE mapping, DWORD desiredAccess) override;
  Result<void> unmapViewOfFile(const void* view) override;
  Result<void> closeHandle(HANDLE handle) override;

 private:
  struct Creation;
  Result<HANDLE> createObject(const Creation& creation, std::u16string_view name);
  Result<HANDLE> openObject(uint32_t kind, DWORD access, std::u16string_view name);

  struct State;
  std::unique_ptr<State> s_;
};

// This process's events, mutexes and shared memory in the current user's namespace.
SharedNamedEvents& processNamedEvents();

// The shared-memory name of a Windows object name in `nameSpace`; empty when too long.
std::string sharedObjectName(std::string_view nameSpace, std::u16string_view name);

}  // namespace vrel::win
