// Message boxes of the user interface, titled "Vrel Dariro" unless they say otherwise.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "win/interface_desktop.h"

namespace vrel::ui {

inline constexpr char kBoxCaption[] = "Vrel Dariro";

// The button the person chose; IDCANCEL when the box could not be shown.
int messageBox(win::InterfaceDesktop& desktop, win::HWND owner, std::string_view text, win::UINT flags,
               std::string_view caption = kBoxCaption);

// The warning box without owner that ends a start-up: the message, then CR LF and the
// system's text of `error` unless there is none or it is the success code.
void fatalBox(win::InterfaceDesktop& desktop, std::string_view message, const std::optional<Error>& error = std::nullopt);

}  // namespace vrel::ui
