// The names Windows takes for a device instead of a file, wherever they appear in a path.
// Every name that travels between computers or is extracted to disk is checked against them,
// since a receiver on Windows could not create such a file and would open a device instead.
#pragma once

#include <string_view>

namespace vrel {

// Whether Windows opens a device for this one path element: its stem (what comes before the
// first ".", without the blanks that end it) is CON, PRN, AUX or NUL, or COM or LPT followed
// by one digit 0 to 9 or a superscript ¹, ² or ³, in any letter case and whatever extension
// follows ("con.txt", "LPT1", "nul .log", "COM¹"; "COM10" and "CONSOLE" are ordinary names).
bool isWindowsDeviceName(std::string_view element);

}  // namespace vrel
