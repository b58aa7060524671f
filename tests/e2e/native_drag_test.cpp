// A file dragged from A's desktop to an application on B's, through the nodes' command lines
// and the user interfaces' lines on both computers played by the test: the offer, the items
// sent ahead, the hand-over at A's edge with the button still held, B's drop surface under the
// injected pointer, and the person's release on A that drops the file on B.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kDragID = "5f0e3a9c1b7d42e8a6c0f9b3d2e1a4c7";
constexpr uint32_t kLeftDown = 0x2;  // MOUSEEVENTF_LEFTDOWN
constexpr uint32_t kLeftUp = 0x4;    // MOUSEEVENTF_LEFTUP

std::string moveRequest(int dx, int dy) {
  return R"({"op":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}";
}
std::string leftButton(bool down) {
  return std::string(R"({"op":"button","button":"left","down":)") + (down ? "true" : "false") + "}";
}
std::function<bool(const json::Value&)> ofDrag(const std::string& id) {
  return [id](const json::Value& e) { return textOf(e, "drag_id") == id; };
}

class NativeDrag : public PairedNodes {
 protected:
  bool injectedOnB(uint32_t flags) {
    auto records = deskB_->injected();
    if (!records) return false;
    for (const json::Value& r : *records) {
      if (textOf(r, "type") == "mouse" && integerOf(r, "flags") == flags) return true;
    }
    return false;
  }
};

TEST_F(NativeDrag, AFileDraggedAcrossTheEdgeIsDroppedInAnApplicationOnB) {
  ASSERT_NO_FATAL_FAILURE(startSharing());
  // B tells A when the drop is over, so B must have found A on the network too.
  ASSERT_TRUE(b_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == idA_; }));
  const fs::path report = fs::path(folder_.path()) / "Rapport annuel.txt";
  std::ofstream(report) << "Chiffres de l’année";

  // B's application takes dropped files; its user interface keeps its drop surface where A's
  // pointer will come in (B's left edge, mid-height), above the application.
  auto app = deskB_->createWindow({.className = "Bloc-notes", .pid = 4300, .image = "C:\\Windows\\notepad.exe",
                                   .rect = {200, 200, 1100, 900}, .acceptFiles = true});
  auto surface = deskB_->createWindow({.className = "VrelDragTarget", .pid = 4301, .image = "C:\\Vrel\\ui.exe",
                                       .rect = {0, 500, 40, 580}});
  ASSERT_TRUE(app && surface);
  const size_t fromA = a_->eventCount();
  const size_t fromB = b_->eventCount();
  for (NodeProcess* node : {&*a_, &*b_}) ASSERT_TRUE(node->send(R"({"command":"drag_dariro_ready"})"));

  // A's person picks the file up and holds it at A's right edge.
  ASSERT_TRUE(deskA_->call(moveRequest(920, 0)));
  ASSERT_TRUE(deskA_->call(leftButton(true)));
  ASSERT_TRUE(deskA_->call(moveRequest(35, 0)));
  ASSERT_TRUE(a_->send(R"({"command":"drag_offer","drag_id":")" + kDragID + R"(","paths":[")" + report.string() +
                       R"("],"peer_id":"","edge":"right"})"));

  // A's user interface hands the drag over once its file is on B.
  ASSERT_TRUE(a_->waitEvent("drag_source_ready", fromA, ofDrag(kDragID))) << firstError(*a_, fromA);
  ASSERT_TRUE(a_->send(R"({"command":"drag_handoff","drag_id":")" + kDragID + R"("})"));

  // B's user interface answers the entry with its surface and starts its native drag.
  const auto prepare = b_->waitEvent("drag_target_prepare", fromB, ofDrag(kDragID));
  ASSERT_TRUE(prepare) << firstError(*b_, fromB);
  ASSERT_TRUE(b_->send(R"({"command":"drag_target_ready","drag_id":")" + kDragID +
                       R"(","window_id":)" + std::to_string(*surface) + "}"));
  ASSERT_TRUE(b_->send(R"({"command":"drag_target_started","drag_id":")" + kDragID + R"("})"));
  const json::Value* listed = prepare->find("paths");
  ASSERT_TRUE(listed != nullptr && listed->asArray() != nullptr && listed->asArray()->size() == 1u);
  const std::string stored = *(*listed->asArray())[0].asString();
  EXPECT_EQ(fs::path(stored).filename(), "Rapport annuel.txt");
  EXPECT_EQ(fs::path(stored).parent_path().parent_path().filename(), "Drag Transfers");
  std::ifstream copy(stored);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "Chiffres de l’année");
  EXPECT_EQ(integerOf(*prepare, "x"), 2);
  EXPECT_EQ(integerOf(*prepare, "y"), 540);

  ASSERT_TRUE(eventually([&] { return injectedOnB(kLeftDown); })) << "B never pressed over its surface";
  auto dragging = b_->desktop();
  ASSERT_TRUE(dragging);
  auto drop = std::async(std::launch::async, [&] { return dragging->dragDrop({stored}); });

  // The person carries the file over B's application and lets go on A.
  ASSERT_TRUE(deskA_->call(moveRequest(400, 0)));
  ASSERT_TRUE(deskA_->call(leftButton(false)));
  const auto dropped = drop.get();
  ASSERT_TRUE(dropped) << dropped.error().text();
  EXPECT_TRUE(dropped->dropped);
  EXPECT_TRUE(dropped->copied);
  EXPECT_EQ(dropped->window, *app);
  EXPECT_TRUE(injectedOnB(kLeftUp));
  ASSERT_TRUE(b_->send(R"({"command":"drag_target_ended","drag_id":")" + kDragID + R"("})"));

  // Each side tells its user interface that the drag is over.
  EXPECT_TRUE(b_->waitEvent("drag_cancelled", fromB, ofDrag(kDragID)));
  EXPECT_TRUE(a_->waitEvent("drag_cancelled", fromA, ofDrag(kDragID)));
  const auto sent = a_->waitEvent("clipboard_transfer", fromA, [](const json::Value& e) {
    return textOf(e, "id") == "drag:" + kDragID && textOf(e, "status") == "completed";
  });
  ASSERT_TRUE(sent);
  EXPECT_EQ(textOf(*sent, "message"), "Fichier prêt — poursuivez le glissement sur l’autre écran");
  EXPECT_EQ(firstError(*a_, fromA), "");
  EXPECT_EQ(firstError(*b_, fromB), "");
}

}  // namespace
}  // namespace vrel::e2e
