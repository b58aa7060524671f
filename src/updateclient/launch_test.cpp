#include "updateclient/launch.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/testing_env.h"
#include "base/testing_temp_folder.h"

namespace vrel::updateclient {
namespace {

// A launcher stand-in that writes where it ran, its argument count and the update variables.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string launcher = temp.path() + "/Vrel Fernlink.exe";
    ASSERT_TRUE(replaceFile(launcher, "#!/bin/sh\n{ pwd; echo $#; env | grep '^VREL_DARIRO_' | sort; } > \"" + record +
                                          ".part\" && mv \"" + record + ".part\" \"" + record + "\"\n"));
    ASSERT_EQ(::chmod(launcher.c_str(), 0700), 0);
  }

  std::string recorded() {
    for (int i = 0; i < 1000; ++i) {
      if (auto text = readFileBounded(record, 65536)) return *text;
      std::this_thread::sleep_for(10ms);
    }
    return "(the launcher wrote nothing)";
  }

  TempFolder temp;
  TempFolder out;
  std::string record = out.path() + "/record";
};

TEST_F(Launch, TheUpdatedLauncherGetsTheHandOverPaths) {
  ASSERT_TRUE(startUpdatedLauncher(temp.path(), "/run/ready.json", "/run/child.json"));
  EXPECT_EQ(recorded(), temp.path() + "\n0\nVREL_DARIRO_UPDATE_CHILD_PID=/run/child.json\n" +
                            "VREL_DARIRO_UPDATE_READY=/run/ready.json\n");
}

TEST_F(Launch, ThePreviousLauncherGetsNoHandOverPaths) {
  // As when the user interface that ran this client was itself started by an update.
  const ScopedEnv ready("VREL_DARIRO_UPDATE_READY", "/old/ready.json");
  const ScopedEnv child("VREL_DARIRO_UPDATE_CHILD_PID", "/old/child.json");
  const ScopedEnv root("VREL_DARIRO_INSTALL_ROOT", "/opt/app");
  ASSERT_TRUE(relaunchPrevious(temp.path()));
  EXPECT_EQ(recorded(), temp.path() + "\n0\nVREL_DARIRO_INSTALL_ROOT=/opt/app\n");
}

TEST_F(Launch, AMissingLauncherIsAnError) {
  TempFolder empty;
  auto started = relaunchPrevious(empty.path());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().is(kNotExist));
  EXPECT_FALSE(startUpdatedLauncher(empty.path(), "/r", "/c"));
}

}  // namespace
}  // namespace vrel::updateclient
