#include <mutex>
#include <optional>
#include <string>

#include "win/errors.h"
#include "win/failure_rules.h"
#include "win/kernel_objects.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ours;

namespace {

constexpr std::string_view kCalls[] = {"CreateEventW",        "OpenEventW",   "SetEvent",           "ResetEvent",
                                       "CreateMutexW",        "ReleaseMutex", "WaitForSingleObject", "CloseHandle",
                                       "CreateFileMappingW",  "OpenFileMappingW", "MapViewOfFile", "UnmapViewOfFile"};

Result<HANDLE> handleOr(::HANDLE handle) {
  if (handle == nullptr) return lastError();
  return ours(handle);
}

Result<void> doneOr(::BOOL done) {
  if (!done) return lastError();
  return {};
}

}  // namespace

// The system's own objects; a test's name space is put before the name (after its "Local\" or
// "Global\"), so the test's objects never meet a running program's.
struct SharedNamedEvents::State {
  std::mutex mu;
  std::u16string nameSpace;
  FailureRules failures{kCalls, "kernel object"};

  std::optional<Error> failure(std::string_view call) {
    std::lock_guard lock(mu);
    return failures.take(call);
  }

  std::wstring systemName(std::u16string_view name) const {
    if (name.empty()) return {};
    std::u16string out(name);
    if (!nameSpace.empty()) {
      const size_t slash = out.find(u'\\');
      const size_t at = slash == std::u16string::npos ? 0 : slash + 1;
      out.insert(at, nameSpace + u".");
    }
    return std::wstring(out.begin(), out.end());
  }
};

SharedNamedEvents::SharedNamedEvents(std::string nameSpace) : s_(std::make_unique<State>()) {
  s_->nameSpace.assign(nameSpace.begin(), nameSpace.end());
}

SharedNamedEvents::~SharedNamedEvents() = default;

void SharedNamedEvents::failCall(std::string_view call, uint32_t code, int times) {
  std::lock_guard lock(s_->mu);
  s_->failures.fail(call, code, times);
}

Result<HANDLE> SharedNamedEvents::createEvent(bool manualReset, bool initialState, std::u16string_view name) {
  if (auto err = s_->failure("CreateEventW")) return *err;
  const std::wstring systemName = s_->systemName(name);
  return handleOr(::CreateEventW(nullptr, manualReset, initialState, name.empty() ? nullptr : systemName.c_str()));
}

Result<HANDLE> SharedNamedEvents::openEvent(DWORD desiredAccess, bool inheritHandle, std::u16string_view name) {
  if (auto err = s_->failure("OpenEventW")) return *err;
  return handleOr(::OpenEventW(desiredAccess, inheritHandle, s_->systemName(name).c_str()));
}

Result<void> SharedNamedEvents::setEvent(HANDLE event) {
  if (auto err = s_->failure("SetEvent")) return *err;
  return doneOr(::SetEvent(native(event)));
}

Result<void> SharedNamedEvents::resetEvent(HANDLE event) {
  if (auto err = s_->failure("ResetEvent")) return *err;
  return doneOr(::ResetEvent(native(event)));
}

Result<HANDLE> SharedNamedEvents::createMutex(bool initialOwner, std::u16string_view name) {
  if (auto err = s_->failure("CreateMutexW")) return *err;
  const std::wstring systemName = s_->systemName(name);
  return handleOr(::CreateMutexW(nullptr, initialOwner, name.empty() ? nullptr : systemName.c_str()));
}

Result<void> SharedNamedEvents::releaseMutex(HANDLE mutex) {
  if (auto err = s_->failure("ReleaseMutex")) return *err;
  return doneOr(::ReleaseMutex(native(mutex)));
}

Result<DWORD> SharedNamedEvents::waitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (auto err = s_->failure("WaitForSingleObject")) return *err;
  const ::DWORD result = ::WaitForSingleObject(native(object), milliseconds);
  if (result == WAIT_FAILED) return lastError();
  return result;
}

Result<HANDLE> SharedNamedEvents::createFileMapping(DWORD size, std::u16string_view name) {
  if (auto err = s_->failure("CreateFileMappingW")) return *err;
  const std::wstring systemName = s_->systemName(name);
  return handleOr(::CreateFileMappingW(system::invalidHandle(), nullptr, PAGE_READWRITE, 0, size,
                                       name.empty() ? nullptr : systemName.c_str()));
}

Result<HANDLE> SharedNamedEvents::openFileMapping(DWORD desiredAccess, std::u16string_view name) {
  if (auto err = s_->failure("OpenFileMappingW")) return *err;
  return handleOr(::OpenFileMappingW(desiredAccess, FALSE, s_->systemName(name).c_str()));
}

// The view's size is the section's rounded up to whole pages, the zeroed tail included: the
// system tells no section's own size to a process that opened it.
Result<std::span<std::byte>> SharedNamedEvents::mapViewOfFile(HANDLE mapping, DWORD desiredAccess) {
  if (auto err = s_->failure("MapViewOfFile")) return *err;
  void* view = ::MapViewOfFile(native(mapping), desiredAccess, 0, 0, 0);
  if (view == nullptr) return lastError();
  ::MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(view, &region, sizeof region) == 0) {
    Error failed = lastError();
    ::UnmapViewOfFile(view);
    return failed;
  }
  return std::span<std::byte>(static_cast<std::byte*>(view), region.RegionSize);
}

Result<void> SharedNamedEvents::unmapViewOfFile(const void* view) {
  if (auto err = s_->failure("UnmapViewOfFile")) return *err;
  return doneOr(::UnmapViewOfFile(view));
}

Result<void> SharedNamedEvents::closeHandle(HANDLE handle) {
  if (auto err = s_->failure("CloseHandle")) return *err;
  return doneOr(::CloseHandle(native(handle)));
}

SharedNamedEvents& processNamedEvents() {
  // Never destroyed: handles stay valid until the process ends.
  static auto* events = new SharedNamedEvents();
  return *events;
}

}  // namespace vrel::win
