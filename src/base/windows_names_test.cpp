#include "base/windows_names.h"

#include <gtest/gtest.h>

namespace vrel {
namespace {

TEST(WindowsNames, DeviceNamesInAnyCaseWithAnyExtension) {
  struct Case {
    std::string_view name;
    bool device;
  };
  const Case cases[] = {
      {"CON", true},          {"con", true},           {"Con.txt", true},       {"PRN", true},
      {"aux.tar.gz", true},   {"NUL", true},           {"nul .log", true},      {"CON  ", true},
      {"COM0", true},         {"com1", true},          {"COM9.log", true},      {"LPT0", true},
      {"lpt9", true},         {"LPT1.txt", true},      {"COM\u00B9", true},     {"lpt\u00B2.txt", true},
      {"LPT\u00B3", true},    {"COM10", false},        {"LPT", false},          {"COM", false},
      {"COMA", false},        {"COM\u2074", false},    {"CONSOLE", false},      {"con2.txt", false},
      {"CON_", false},        {" CON", false},         {".con", false},         {"", false},
      {"nul-device", false},  {"a.con", false},        {"LPT 1", false},        {"COM\u00B9\u00B9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isWindowsDeviceName(c.name), c.device);
  }
}

}  // namespace
}  // namespace vrel
