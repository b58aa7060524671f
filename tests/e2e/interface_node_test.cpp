// The real user interface over a scripted node that reads none of its commands: the person's
// drops are refused with a word once the node's queue is full, the interface keeps answering,
// and "Quitter complètement" ends it and its node.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include <fmt/format.h>

#include "base/testing_files.h"
#include "base/testing_temp_folder.h"
#include "base/utf16.h"
#include "interface_process.h"
#include "ui/filedrop/file_drop.h"
#include "ui/window/control_ids.h"
#include "uinode/node_channel.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kQuit = ui::idQuit;

// What the control `id` of `window` shows.
std::string textOfControl(DesktopControl& desktop, uint64_t window, int id) {
  auto shown = desktop.call(R"({"op":"control","window":)" + std::to_string(window) + R"(,"id":)" + std::to_string(id) +
                            "}");
  return shown ? textOf(*shown, "text") : "";
}

TEST(InterfaceOverAHungNode, DropsAreRefusedAndQuittingEndsIt) {
  TempFolder folder;
  const std::string app = folder.path() + "/app";
  installInterface(app, VREL_TEST_FAKE_NODE);
  const std::string computer = folder.path() + "/a";
  fs::create_directories(computer + "/local/Vrel Fernlink");
  writeText(computer + "/local/Vrel Fernlink/script",
            "out {\"event\":\"engine_ready\"}\n"
            "out {\"event\":\"snapshot\",\"config\":{},\"peers\":[{\"id\":\"b2\",\"name\":\"Poste B\",\"online\":true,"
            "\"paired\":true}]}\n"
            "hang\n");
  InterfaceProcess ui(app, "", computer, "Poste A-machine");
  ASSERT_NE(ui.mainWindow(), 0u);
  ASSERT_TRUE(eventually([&] { return ui.log().find("Moteur prêt") != std::string::npos; })) << ui.log();
  const pid_t node = ui.nodePid();
  ASSERT_NE(node, 0);

  ASSERT_TRUE(ui.click(ui::idFiles));
  uint64_t dropWindow = 0;
  ASSERT_TRUE(eventually([&] {
    auto found = ui.windows(utf16::toUtf8(ui::kFileDropClass));
    if (found && !found->empty()) dropWindow = integerOf(found->front(), "window").value_or(0);
    return dropWindow != 0;
  }));

  // Drops of about 330 kB of command each, every one a different count so that each answer shows.
  std::string said;
  int drops = 0;
  for (; drops < 16; ++drops) {
    const int count = 10'000 - drops;
    std::string files;
    for (int i = 0; i < count; ++i) files += (i ? ",\"" : "\"") + fmt::format("/home/moi/photos/IMG_{:05}.jpg", i) + "\"";
    ASSERT_TRUE(ui.desktop().call(R"({"op":"drop_files","window":)" + std::to_string(dropWindow) +
                                  R"(,"x":100,"y":120,"files":[)" + files + "]}"));
    const std::string sent = fmt::format(
        "Préparation de {} élément(s). La progression apparaît dans l’encadré de transfert.", count);
    ASSERT_TRUE(eventually([&] {
      said = textOfControl(ui.desktop(), dropWindow, ui::idFileDropFeedback);
      return said == sent || said == ui::kFileDropNodeBusy;
    })) << said;
    if (said == ui::kFileDropNodeBusy) break;
  }
  EXPECT_EQ(said, ui::kFileDropNodeBusy);
  EXPECT_GE(drops, 3) << "the node's pipe and queue take a few";

  // The writer has waited on the full pipe: the status line says the node does not answer.
  EXPECT_TRUE(eventually([&] {
    auto status = ui.control(ui::idStatusLine);
    return status && textOf(*status, "text") == uinode::kMsgNodeStalled;
  })) << ui.log();

  ASSERT_TRUE(ui.click(kQuit));
  EXPECT_TRUE(ui.endsWithin(std::chrono::seconds(15))) << "the 2.2 s for the node, then its kill";
  EXPECT_NE(::kill(node, 0), 0) << "the node has ended";
}

}  // namespace
}  // namespace vrel::e2e
