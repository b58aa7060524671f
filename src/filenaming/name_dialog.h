// The small modal dialog that asks the name of a generated file just before it is pasted: it
// opens near the pointer with the suggested stem selected, keeps the extension, and accepts
// only names that the file name rules accept.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "win/program_desktop.h"

namespace vrel::filenaming {

inline constexpr std::u16string_view kInvalidNameMessage = u"Choisis un nom valide, sans / \\ : * ? ni nom réservé.";
inline constexpr std::string_view kErrCannotOpenDialog = "impossible d’ouvrir le renommage : ";
inline constexpr win::UINT kMaxNameChars = 170;
inline constexpr size_t kNameBufferUnits = 256;
// Where the dialog's top-left corner goes, from the pointer.
inline constexpr int kPointerOffsetX = 12;
inline constexpr int kPointerOffsetY = 16;

// The dialog's rectangle moved to the pointer plus the offset, then kept inside the work area
// when it is known: its right and bottom edges first, then its left and top ones.
win::RECT placeNearPointer(win::POINT pointer, const win::RECT& dialog, const std::optional<win::RECT>& workArea);

class NameDialog {
 public:
  // `promptEnabled`: the dialog closes as if cancelled once it is clear.
  NameDialog(win::ProgramDesktop& desktop, const std::atomic<bool>& promptEnabled)
      : desktop_(desktop), promptEnabled_(promptEnabled) {}

  // Shows the dialog modally, owned by `owner`, on the calling thread; the accepted file name,
  // or an empty one when the person cancelled or the dialog was closed.
  Result<std::string> show(win::HWND owner, std::string_view stem, std::string_view extension);

  // The open dialog, none when there is none; read from any thread.
  win::HWND open() const { return promptDialog_.load(); }

 private:
  struct State;
  intptr_t procedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
  void place(win::HWND dialog);

  win::ProgramDesktop& desktop_;
  const std::atomic<bool>& promptEnabled_;
  std::atomic<win::HWND> promptDialog_{win::kNoWindow};
};

}  // namespace vrel::filenaming
