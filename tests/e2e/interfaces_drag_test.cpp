// Files dragged across the shared edge by a person, with each computer's real user interface
// and the node and clipboard agent it starts: the drag from A's file explorer enters the strip
// A's interface keeps along the edge, the files travel to B while the button is held, B's
// interface starts its own drag of them under the pointer, and the release on A drops them
// into an application on B.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "interface_process.h"
#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kStart = 1006;            // "Démarrer le partage"
constexpr int kSkipGuide = 1147;        // "Passer le guide"
constexpr uint32_t kDropped = 0x40100;  // DRAGDROP_S_DROP
constexpr uint32_t kCopy = 1;           // DROPEFFECT_COPY

std::string moveTo(int x, int y) {
  return R"({"op":"move_to","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}";
}
std::string moveBy(int dx, int dy) {
  return R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}";
}
std::string leftButton(bool down) {
  return std::string(R"({"op":"button","button":"left","down":)") + (down ? "true" : "false") + "}";
}

// The drags of `desktop`'s own programs (not the person's), or those of the person.
std::vector<DesktopControl::Drag> dragsBy(DesktopControl& desktop, bool person) {
  std::vector<DesktopControl::Drag> found;
  auto drags = desktop.drags();
  if (!drags) return found;
  for (const DesktopControl::Drag& drag : *drags) {
    if (drag.person == person) found.push_back(drag);
  }
  return found;
}

// A and B paired by their nodes alone, then each computer run by its user interface over the
// same data, identity and desktop folders.
class InterfacesDrag : public LanNodes {
 protected:
  void SetUp() override {
    dataFolder_ = "local/Vrel Fernlink";  // where an interface keeps its node's data
    LanNodes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(pairWithA(*b_));
    for (auto* node : {&a_, &b_}) ASSERT_EQ((*node)->stop(), 0);
    a_.reset();
    b_.reset();
    const std::string app = folder_.path() + "/app";
    installInterface(app);
    uiA_.emplace(app, (*hosts_)[0].netns, folder_.path() + "/a", "Poste A-machine");
    uiB_.emplace(app, (*hosts_)[1].netns, folder_.path() + "/b", "Poste B-machine");
    ASSERT_NE(uiA_->mainWindow(), 0u) << uiA_->log();
    ASSERT_NE(uiB_->mainWindow(), 0u) << uiB_->log();
  }

  void TearDown() override {
    uiA_.reset();
    uiB_.reset();
    LanNodes::TearDown();
  }

  // The strips A's interface keeps along its edges now.
  size_t stripsOnA() {
    auto strips = uiA_->windows("VrelNativeDrag");
    return strips ? strips->size() : 0;
  }

  std::optional<InterfaceProcess> uiA_, uiB_;
};

TEST_F(InterfacesDrag, FilesFromAsExplorerAreDroppedIntoAnApplicationOnB) {
  const fs::path report = fs::path(folder_.path()) / "Rapport annuel.txt";
  std::ofstream(report) << "Chiffres de l’année";
  DesktopControl& deskA = uiA_->desktop();
  DesktopControl& deskB = uiB_->desktop();
  auto app = deskB.createWindow({.className = "Bloc-notes", .pid = 4300, .image = "C:\\Windows\\notepad.exe",
                                 .rect = {200, 200, 1100, 900}, .acceptFiles = true});
  ASSERT_TRUE(app) << app.error().text();
  ASSERT_TRUE(deskB.setForeground(*app));

  // The person at A starts sharing with B, once A's interface shows B paired and online; a
  // fresh installation first shows its guide, which the person skips.
  auto shown = [&](int id, const char* flag) {
    auto control = uiA_->control(id);
    return control && flagOf(*control, "visible") == true && flagOf(*control, flag) == true;
  };
  // B's interface offers its node to take drags once that node is ready; a drag that reaches B
  // before finds nobody to take it.
  ASSERT_TRUE(eventually([&] { return uiB_->log().find("Moteur prêt") != std::string::npos; })) << uiB_->log();
  ASSERT_TRUE(eventually([&] {
    if (shown(kSkipGuide, "enabled")) (void)uiA_->click(kSkipGuide);
    return shown(kStart, "enabled");
  })) << uiA_->log();
  ASSERT_TRUE(uiA_->click(kStart));
  ASSERT_TRUE(eventually([&] { return stripsOnA() > 0; })) << "no strip on A\n" << uiA_->log();

  // A's person picks the file up in the explorer and carries it onto the strip at the right edge.
  ASSERT_TRUE(deskA.call(moveTo(1880, 540)));
  ASSERT_TRUE(deskA.call(leftButton(true)));
  ASSERT_TRUE(deskA.startFileDrag({report.string()}));
  ASSERT_TRUE(deskA.call(moveBy(35, 0)));

  // The file reaches B, whose interface drags it from under the pointer.
  ASSERT_TRUE(eventually([&] { return !dragsBy(deskB, false).empty(); }))
      << "B's interface started no drag\nA:\n" << uiA_->log() << "\nB:\n" << uiB_->log();

  // The person carries it over B's application and lets go on A.
  ASSERT_TRUE(deskA.call(moveBy(400, 0)));
  ASSERT_TRUE(deskA.call(leftButton(false)));
  ASSERT_TRUE(eventually([&] {
    auto drags = dragsBy(deskB, false);
    return !drags.empty() && drags.front().ended;
  }));
  const DesktopControl::Drag onB = dragsBy(deskB, false).front();
  EXPECT_EQ(onB.result, kDropped);
  EXPECT_EQ(onB.effect, kCopy);
  EXPECT_EQ(onB.window, *app);
  // B's interface puts its drop surface away once its drag is over.
  EXPECT_TRUE(eventually([&] {
    auto surfaces = uiB_->windows("VrelNativeDrag");
    return surfaces && surfaces->empty();
  }));

  // What B's application took is the file's copy on B.
  const auto copies = filesNamed(uiB_->dataFolder(), report.filename().string());
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream copy(copies.front());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "Chiffres de l’année");

  // On A the explorer's drag ended on the strip, as a copy.
  const auto person = dragsBy(deskA, true);
  ASSERT_EQ(person.size(), 1u);
  EXPECT_TRUE(person.front().ended);
  EXPECT_EQ(person.front().result, kDropped);
  EXPECT_EQ(person.front().effect, kCopy);
}

}  // namespace
}  // namespace vrel::e2e
