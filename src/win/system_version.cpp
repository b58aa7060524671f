#include "win/system_version.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vrel::win {

namespace {
// A current Windows 11 release: the version a user of this build most likely runs.
constexpr SystemVersion kStandInVersion{10, 0, 22631};
}  // namespace

Result<SystemVersion> rtlGetVersion() {
  const char* text = std::getenv(kSystemVersionVariable);
  if (text == nullptr || *text == '\0') return kStandInVersion;
  SystemVersion v;
  int consumed = 0;
  if (std::sscanf(text, "%u.%u.%u%n", &v.major, &v.minor, &v.build, &consumed) != 3 ||
      text[consumed] != '\0') {
    return Error(std::string("RtlGetVersion: invalid ") + kSystemVersionVariable + " " + text);
  }
  return v;
}

}  // namespace vrel::win
