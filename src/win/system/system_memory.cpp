#include <cstddef>

#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ourMemory;

Result<HGLOBAL> SystemDesktop::globalAlloc(UINT flags, size_t bytes) {
  // The flags the simulated desktop takes too, so that no caller leans on one only Windows has.
  if ((flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) return systemError(ERROR_INVALID_PARAMETER);
  const ::HGLOBAL memory = ::GlobalAlloc(flags, bytes);
  if (memory == nullptr) return lastError();
  return ourMemory(memory);
}

Result<std::byte*> SystemDesktop::globalLock(HGLOBAL memory) {
  void* first = ::GlobalLock(native(memory));
  if (first == nullptr) return lastError();
  return static_cast<std::byte*>(first);
}

Result<bool> SystemDesktop::globalUnlock(HGLOBAL memory) {
  // FALSE both when the last lock went and when there was none: only the latter sets an error.
  ::SetLastError(0);
  if (::GlobalUnlock(native(memory))) return true;
  if (::GetLastError() != 0) return lastError();
  return false;
}

Result<size_t> SystemDesktop::globalSize(HGLOBAL memory) {
  // A movable block of 0 bytes has size 0 without failing.
  ::SetLastError(0);
  const ::SIZE_T size = ::GlobalSize(native(memory));
  if (size == 0 && ::GetLastError() != 0) return lastError();
  return size;
}

Result<void> SystemDesktop::globalFree(HGLOBAL memory) {
  if (::GlobalFree(native(memory)) != nullptr) return lastError();
  return {};
}

}  // namespace vrel::win
