#include "ui/window/boxes.h"

#include <string>

#include "base/utf16.h"
#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::ui {

int messageBox(win::InterfaceDesktop& desktop, win::HWND owner, std::string_view text, win::UINT flags,
               std::string_view caption) {
  return desktop.messageBox(owner, utf16::fromUtf8(text), utf16::fromUtf8(caption), flags).value_or(win::IDCANCEL);
}

void fatalBox(win::InterfaceDesktop& desktop, std::string_view message, const std::optional<Error>& error) {
  std::string text(message);
  if (error && win::errorCode(*error).value_or(1) != win::ERROR_SUCCESS) text += "\r\n" + error->text();
  (void)messageBox(desktop, win::kNoWindow, text, win::MB_ICONWARNING | win::MB_OK);
}

}  // namespace vrel::ui
