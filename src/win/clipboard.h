// The clipboard of the desktop: OpenClipboard, CloseClipboard, EmptyClipboard,
// SetClipboardData, GetClipboardData, IsClipboardFormatAvailable, EnumClipboardFormats,
// CountClipboardFormats, GetClipboardSequenceNumber, RegisterClipboardFormatW,
// GetClipboardFormatNameW, GetClipboardOwner.
//
// As on Windows: one thread at a time has the clipboard open (opening fails with
// ERROR_ACCESS_DENIED while another holds it; the same thread may open it again); changing or
// reading it needs it open by the calling thread (else ERROR_CLIPBOARD_NOT_OPEN). EmptyClipboard
// makes the opener's window the owner. SetClipboardData adds or replaces one format, also
// without a prior EmptyClipboard, and takes the global memory block: from then on it belongs to
// the clipboard, which frees it when the format is replaced or emptied (win/global_memory.h).
// Formats are listed in the order they were set; CF_UNICODETEXT made from CF_TEXT follows them
// once the writer closes. The sequence number changes with every EmptyClipboard and every
// SetClipboardData, while the clipboard is still open.
//
// Each call's failure carries its system code (win/errors.h), the last error of that call.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "win/types.h"

namespace vrel::win {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // `newOwner` may be kNoWindow; then an EmptyClipboard leaves the clipboard without owner and
  // SetClipboardData fails until it is closed, as Windows documents.
  virtual Result<void> openClipboard(HWND newOwner) = 0;
  virtual Result<void> closeClipboard() = 0;
  virtual Result<void> emptyClipboard() = 0;
  // Returns `memory`, now the clipboard's. A null handle (delayed rendering) is refused with
  // ERROR_INVALID_PARAMETER: nothing here renders on request.
  virtual Result<HGLOBAL> setClipboardData(UINT format, HGLOBAL memory) = 0;
  // The clipboard's block for `format`: the caller may lock and read it until it closes the
  // clipboard, never free it. A format that is not there fails with the code Windows leaves,
  // ERROR_SUCCESS.
  virtual Result<HGLOBAL> getClipboardData(UINT format) = 0;
  // Needs no open clipboard; false also when the call fails.
  virtual bool isClipboardFormatAvailable(UINT format) = 0;
  // The format after `format` (0: the first); 0 after the last one or for a format that is not
  // there.
  virtual Result<UINT> enumClipboardFormats(UINT format) = 0;
  virtual Result<int> countClipboardFormats() = 0;
  // 0 when access is refused (failure injection), never otherwise.
  virtual DWORD getClipboardSequenceNumber() = 0;
  // An id from 0xC000 up; the same name in any letter case gives the same id. Window classes
  // share the table, as their atoms do on Windows.
  virtual Result<UINT> registerClipboardFormat(std::u16string_view name) = 0;
  // The name as first registered; ERROR_INVALID_PARAMETER for a predefined or unknown format.
  virtual Result<std::u16string> getClipboardFormatName(UINT format) = 0;
  // The window that last emptied the clipboard; kNoWindow when none (or once it is destroyed).
  virtual HWND getClipboardOwner() = 0;
};

}  // namespace vrel::win
