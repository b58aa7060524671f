#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_api.h"

namespace vrel::win {

using system::lastError;
using system::native;
using system::ourMemory;
using system::ours;

namespace {

// Atom names, and so format names, are at most 255 units long.
constexpr int kFormatNameUnits = 256;

// Calls whose 0 is also an answer: the cleared last error tells the two apart.
template <typename Call>
Result<UINT> countOrError(Call call) {
  ::SetLastError(0);
  const ::UINT answer = call();
  if (answer == 0 && ::GetLastError() != 0) return lastError();
  return answer;
}

}  // namespace

Result<void> SystemDesktop::openClipboard(HWND newOwner) {
  if (!::OpenClipboard(native(newOwner))) return lastError();
  return {};
}

Result<void> SystemDesktop::closeClipboard() {
  if (!::CloseClipboard()) return lastError();
  return {};
}

Result<void> SystemDesktop::emptyClipboard() {
  if (!::EmptyClipboard()) return lastError();
  return {};
}

Result<HGLOBAL> SystemDesktop::setClipboardData(UINT format, HGLOBAL memory) {
  // A null block would ask for delayed rendering, which nothing of ours answers.
  if (memory == HGLOBAL{}) return systemError(ERROR_INVALID_PARAMETER);
  const ::HANDLE taken = ::SetClipboardData(format, native(memory));
  if (taken == nullptr) return lastError();
  return ourMemory(taken);
}

Result<HGLOBAL> SystemDesktop::getClipboardData(UINT format) {
  ::SetLastError(0);
  const ::HANDLE data = ::GetClipboardData(format);
  if (data != nullptr) return ourMemory(data);
  // A format that is not there sets no error: that is the answer, not a missing code.
  if (::GetLastError() == 0) return systemError(ERROR_SUCCESS);
  return lastError();
}

bool SystemDesktop::isClipboardFormatAvailable(UINT format) { return ::IsClipboardFormatAvailable(format) != 0; }

Result<UINT> SystemDesktop::enumClipboardFormats(UINT format) {
  return countOrError([format] { return ::EnumClipboardFormats(format); });
}

Result<int> SystemDesktop::countClipboardFormats() {
  return static_cast<int>(TRY(countOrError([] { return static_cast<::UINT>(::CountClipboardFormats()); })));
}

DWORD SystemDesktop::getClipboardSequenceNumber() { return ::GetClipboardSequenceNumber(); }

Result<UINT> SystemDesktop::registerClipboardFormat(std::u16string_view name) {
  const std::u16string text(name);
  const ::UINT format = ::RegisterClipboardFormatW(system::wideOf(text));
  if (format == 0) return lastError();
  return format;
}

Result<std::u16string> SystemDesktop::getClipboardFormatName(UINT format) {
  wchar_t name[kFormatNameUnits];
  const int size = ::GetClipboardFormatNameW(format, name, kFormatNameUnits);
  if (size <= 0) return lastError();
  return system::u16Of(name, static_cast<size_t>(size));
}

HWND SystemDesktop::getClipboardOwner() { return ours(::GetClipboardOwner()); }

}  // namespace vrel::win
