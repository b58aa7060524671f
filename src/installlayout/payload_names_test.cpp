#include "installlayout/payload_names.h"

#include <gtest/gtest.h>

namespace vrel::installlayout {
namespace {

TEST(PayloadNames, InstalledProgramsOfAnyVersionAreKnownByName) {
  struct Case {
    const char* name;
    bool program;
  };
  const Case cases[] = {
      {"VrelDariroUI-0.6.37-preview.exe", true}, {"vrelsyncnode-1.2.3.EXE", true},
      {"VrelClipboardAgent-2.0.0.exe", true},    {"VrelSyncNode.exe", true},
      {"Vrel Fernlink.exe", true},               {"vrelsyncupdater.exe", true},
      {"VrelSyncNodeX.exe", false},              {"VrelDariroUI-1.0.0.dll", false},
      {"VrelDariroUI", false},                   {"explorer.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProgramFile(c.name), c.program);
  }
  EXPECT_TRUE(IsProgramFile(VersionedUI("9.9.9")));
}

}  // namespace
}  // namespace vrel::installlayout
