// Global memory, as the clipboard takes and gives it: GlobalAlloc, GlobalLock, GlobalUnlock,
// GlobalSize, GlobalFree.
//
// A block belongs to the program that allocated it until SetClipboardData takes it; from then on
// the clipboard owns it and frees it. Blocks given by GetClipboardData are the clipboard's too.
// The desktop keeps the account (Driver::globalMemory): the blocks a program still holds, and
// every misuse as a fault: a second free, a free of a block the clipboard owns, a call on a
// freed block, an unlock of a block that is not locked, a fixed block handed to the clipboard.
// Where Windows would go on with a corrupted heap the call fails with ERROR_INVALID_HANDLE and
// leaves the block as it was.
#pragma once

#include <cstddef>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class GlobalMemory {
 public:
  virtual ~GlobalMemory() = default;

  // GMEM_FIXED or GMEM_MOVEABLE, with GMEM_ZEROINIT or not (other flags: ERROR_INVALID_PARAMETER);
  // ERROR_NOT_ENOUGH_MEMORY past the desktop's memory limit. A movable block of 0 bytes is
  // allocated discarded, as on Windows: it cannot be locked (ERROR_DISCARDED).
  virtual Result<HGLOBAL> globalAlloc(UINT flags, size_t bytes) = 0;
  // The block's first byte, valid until it is freed; a movable block counts its locks.
  virtual Result<std::byte*> globalLock(HGLOBAL memory) = 0;
  // True while the block stays locked; ERROR_NOT_LOCKED when it was not locked.
  virtual Result<bool> globalUnlock(HGLOBAL memory) = 0;
  virtual Result<size_t> globalSize(HGLOBAL memory) = 0;
  // A locked block is freed too, as Windows does.
  virtual Result<void> globalFree(HGLOBAL memory) = 0;
};

}  // namespace vrel::win
