#include "win/errors.h"

#include <array>
#include <stdexcept>
#include <string>

namespace vrel::win {

namespace {

struct Known {
  uint32_t code;
  ErrorKind kind;
};

// One kind per code, so that callers recognise a code through any wrapping.
constexpr std::array kKnown{
    Known{ERROR_SUCCESS, {"The operation completed successfully."}},
    Known{ERROR_FILE_NOT_FOUND, {"The system cannot find the file specified."}},
    Known{ERROR_ACCESS_DENIED, {"Access is denied."}},
    Known{ERROR_INVALID_HANDLE, {"The handle is invalid."}},
    Known{ERROR_NOT_ENOUGH_MEMORY, {"Not enough memory resources are available to process this command."}},
    Known{ERROR_INVALID_DATA, {"The data is invalid."}},
    Known{ERROR_NO_MORE_FILES, {"There are no more files."}},
    Known{ERROR_BAD_LENGTH, {"The program issued a command but the command length is incorrect."}},
    Known{ERROR_INVALID_PARAMETER, {"The parameter is incorrect."}},
    Known{ERROR_INSUFFICIENT_BUFFER, {"The data area passed to a system call is too small."}},
    Known{ERROR_INVALID_NAME, {"The filename, directory name, or volume label syntax is incorrect."}},
    Known{ERROR_MOD_NOT_FOUND, {"The specified module could not be found."}},
    Known{ERROR_PROC_NOT_FOUND, {"The specified procedure could not be found."}},
    Known{ERROR_DISCARDED, {"The segment is already discarded and cannot be locked."}},
    Known{ERROR_NOT_LOCKED, {"The segment is already unlocked."}},
    Known{ERROR_ALREADY_EXISTS, {"Cannot create a file when that file already exists."}},
    Known{ERROR_FILENAME_EXCED_RANGE, {"The filename or extension is too long."}},
    Known{ERROR_KEY_DELETED, {"Illegal operation attempted on a registry key that has been marked for deletion."}},
    Known{ERROR_NOT_OWNER, {"Attempt to release mutex not owned by caller."}},
    Known{ERROR_INVALID_ADDRESS, {"Attempt to access invalid address."}},
    Known{ERROR_INVALID_WINDOW_HANDLE, {"Invalid window handle."}},
    Known{ERROR_INVALID_MENU_HANDLE, {"Invalid menu handle."}},
    Known{ERROR_INVALID_HOOK_HANDLE, {"Invalid hook handle."}},
    Known{ERROR_TLW_WITH_WSCHILD, {"Cannot create a top-level child window."}},
    Known{ERROR_CLASS_ALREADY_EXISTS, {"Class already exists."}},
    Known{ERROR_CLASS_DOES_NOT_EXIST, {"Class does not exist."}},
    Known{ERROR_WINDOW_OF_OTHER_THREAD, {"Invalid window; it belongs to other thread."}},
    Known{ERROR_HOTKEY_ALREADY_REGISTERED, {"Hot key is already registered."}},
    Known{ERROR_CLASS_HAS_WINDOWS, {"Class still has open windows."}},
    Known{ERROR_CLIPBOARD_NOT_OPEN, {"Thread does not have a clipboard open."}},
    Known{ERROR_HOTKEY_NOT_REGISTERED, {"Hot key is not registered."}},
    Known{ERROR_INVALID_HOOK_FILTER, {"Invalid hook procedure type."}},
    Known{ERROR_GLOBAL_ONLY_HOOK, {"This hook procedure can only be set globally."}},
    Known{ERROR_INVALID_THREAD_ID, {"Invalid thread identifier."}},
    Known{ERROR_RESOURCE_TYPE_NOT_FOUND, {"The specified resource type cannot be found in the image file."}},
    Known{ERROR_RESOURCE_NAME_NOT_FOUND, {"The specified resource name cannot be found in the image file."}},
    Known{ERROR_NOT_ENOUGH_QUOTA, {"Not enough quota is available to process this command."}},
    Known{ERROR_INVALID_OPERATION, {"The operation identifier is not valid."}},
};

const Known* find(uint32_t code) {
  for (const Known& k : kKnown) {
    if (k.code == code) return &k;
  }
  return nullptr;
}

}  // namespace

Error systemError(uint32_t code) {
  const Known* k = find(code);
  if (k == nullptr) throw std::invalid_argument("unknown Windows error code " + std::to_string(code));
  return Error::of(k->kind);
}

std::optional<uint32_t> errorCode(const Error& err) {
  for (const Known& k : kKnown) {
    if (err.is(k.kind)) return k.code;
  }
  return std::nullopt;
}

bool knownErrorCode(uint32_t code) { return find(code) != nullptr; }

}  // namespace vrel::win
