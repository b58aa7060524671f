// Copied text between two computers: each node runs its real clipboard agent on its computer's
// desktop; another program copies on A through A's desktop, and the text is found on B's
// clipboard with the marker that names A as its origin.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/utf16.h"
#include "lan_nodes.h"
#include "net/tcp.h"

namespace vrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAgentProgram = VREL_CLIPBOARD_AGENT_PROGRAM;
constexpr std::string_view kMarkerFormat = "VrelDariroClipboardOriginV1";

struct Pasted {
  std::string text;
  std::string marker;  // "" without one
};

class ClipboardSharing : public PairedNodes {
 protected:
  ClipboardSharing() { nodeFlags_ = {"--clipboard-agent", kAgentProgram}; }

  void SetUp() override {
    PairedNodes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startSharing());
  }

  // What a person pasting on `desk` would get, once its text is `text` with its marker (or
  // after 10 s). The control endpoint looks at the clipboard without opening it, so it can see
  // an agent's write between the text and the marker, which no program could.
  static Pasted pasteOnce(DesktopControl& desk, const std::string& text) {
    Pasted pasted;
    for (int i = 0; i < 200; ++i) {
      auto clipboard = desk.clipboard();
      EXPECT_TRUE(clipboard) << clipboard.error().text();
      if (!clipboard) return pasted;
      pasted.text = clipboard->text.value_or("");
      if (pasted.text == text) {
        for (const auto& format : clipboard->formats) {
          if (format.name == kMarkerFormat) pasted.marker = markerText(desk.clipboardData(format.format).value());
        }
        if (!pasted.marker.empty()) return pasted;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pasted;
  }

  // The marker's format holds UTF-16 text ending with a null.
  static std::string markerText(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
      if (unit == 0) break;
      units.push_back(unit);
    }
    return utf16::toUtf8(units);
  }

  std::regex markerOf(const std::string& origin, const std::string& revision) const {
    return std::regex("vrel-clipboard-v1:" + origin + ":" + revision + ":[0-9a-f]{64}");
  }

  // Whether the node logged a warning from event `from` on, within `limit`.
  static bool warned(NodeProcess& node, size_t from, std::chrono::milliseconds limit) {
    return node.waitEvent("log", from, [](const json::Value& e) { return textOf(e, "level") == "warning"; }, limit)
        .has_value();
  }

  // The export folder of the clipboard agent that `node` started: the folder whose owner file
  // names a child of the node.
  static std::filesystem::path exportFolderOf(NodeProcess& node) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(temporaryFolder())) {
      if (!entry.path().filename().string().starts_with("vrel-clipboard-")) continue;
      std::string pid;
      std::ifstream(entry.path() / "agent.pid") >> pid;
      std::string stat;
      std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
      // "pid (name) state ppid ...": the name may hold spaces, the state and parent follow it.
      const size_t close = stat.rfind(')');
      if (pid.empty() || close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == node.pid()) return entry.path();
    }
    return {};
  }

  // Opens connections from A's address to B's node as fast as they go until `stop`: B's
  // listener spends its budget for A on them.
  void spendBudgetOfA(const std::atomic<bool>& stop) {
    const std::string address = (*hosts_)[1].privateAddress + ":39482";
    ASSERT_TRUE(inNetns((*hosts_)[0].netns, [&] {
      while (!stop.load()) (void)net::TcpConnection::dial(Context::background(), address, {.timeout = 1s});
    }));
  }
};

TEST_F(ClipboardSharing, TextCopiedOnAIsPastedOnBAndDoesNotComeBack) {
  ASSERT_TRUE(deskA_->copyText("Copié sur A — 1"));
  const Pasted onB = pasteOnce(*deskB_, "Copié sur A — 1");
  EXPECT_EQ(onB.text, "Copié sur A — 1");
  EXPECT_TRUE(std::regex_match(onB.marker, markerOf(idA_, "1"))) << onB.marker;
  ASSERT_TRUE(b_->waitEvent("log", 0, message("Presse-papiers texte reçu (18 octets, révision 1)")));

  // B's write was not sent back: B's first send is a text copied there, with B's revision 1.
  // B dials A from its discovery table.
  ASSERT_TRUE(b_->waitEvent("peer", 0, [&](const json::Value& e) { return textOf(*e.find("peer"), "id") == idA_; }));
  ASSERT_TRUE(deskB_->copyText("Réponse de B"));
  const Pasted onA = pasteOnce(*deskA_, "Réponse de B");
  EXPECT_EQ(onA.text, "Réponse de B");
  EXPECT_TRUE(std::regex_match(onA.marker, markerOf(idB_, "1"))) << onA.marker;
}

TEST_F(ClipboardSharing, OfSeveralQuickCopiesTheLastIsOnB) {
  for (int i = 1; i <= 5; ++i) {
    const auto copied = deskA_->copyText("copie " + std::to_string(i));
    ASSERT_TRUE(copied) << copied.error().text();
  }
  const Pasted onB = pasteOnce(*deskB_, "copie 5");
  EXPECT_EQ(onB.text, "copie 5");
  // A later copy of an earlier text never overwrites it: B keeps the newest.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(deskB_->clipboard().value().text, "copie 5");
}

// The person copies a long text on A, then a short one on B a moment later, and the two copies
// cross on the network as they will, neither computer having seen the other's: both computers
// end with the same copy, never each its own. Which copy is the later is known as each agent
// reports it (it looks every 100 ms), so a loaded computer that reports late may rank its long
// copy last; the order itself is tested on set clocks with the engine's clipboard flow.
TEST_F(ClipboardSharing, ALongCopyAndALaterShortOneThatCrossItEndTheSameOnBothComputers) {
  int round = 0;
  for (const auto gap : {150ms, 150ms, 150ms, 150ms, 225ms, 300ms}) {
    ++round;
    SCOPED_TRACE(::testing::Message() << "round " << round << ": B copied " << gap.count() << " ms after A");
    const std::string longText(4 << 20, static_cast<char>('a' + round));
    const std::string copiedOnB = "Copie de B, tour " + std::to_string(round);
    const auto copiedOnA = deskA_->copyText(longText);
    std::this_thread::sleep_for(gap);
    const auto copiedB = deskB_->copyText(copiedOnB);
    ASSERT_TRUE(copiedOnA) << copiedOnA.error().text();
    ASSERT_TRUE(copiedB) << copiedB.error().text();
    auto held = [](DesktopControl& desk) { return desk.clipboard().value().text.value_or(""); };
    EXPECT_TRUE(eventually([&] {
      const std::string onB = held(*deskB_);
      return (onB == copiedOnB || onB == longText) && held(*deskA_) == onB;
    })) << "A holds " << held(*deskA_).substr(0, 40) << ", B holds " << held(*deskB_).substr(0, 40);
    // Whatever was still on its way has arrived by now, and changed neither.
    std::this_thread::sleep_for(3s);
    const std::string onB = held(*deskB_);
    EXPECT_EQ(held(*deskA_), onB);
    EXPECT_TRUE(onB == copiedOnB || onB == longText) << onB.substr(0, 40);
  }
}

// Another program holding B's clipboard open delays the text; it is written once it frees.
TEST_F(ClipboardSharing, AHeldClipboardDelaysATextWithoutDroppingIt) {
  ASSERT_TRUE(deskB_->holdClipboard(std::chrono::milliseconds(1500)));
  const size_t fromA = a_->eventCount();
  ASSERT_TRUE(deskA_->copyText("Attendu sur B"));
  const Pasted onB = pasteOnce(*deskB_, "Attendu sur B");
  EXPECT_EQ(onB.text, "Attendu sur B");
  EXPECT_TRUE(std::regex_match(onB.marker, markerOf(idA_, "1"))) << onB.marker;
  EXPECT_FALSE(warned(*a_, fromA, std::chrono::milliseconds(0)));
}

// B's listener takes 12 connections a second from one computer, every channel counted; a copy
// whose connection it turned away goes again once it takes A's connections again.
TEST_F(ClipboardSharing, ACopyTheBudgetTurnedAwayLandsOnceItAllows) {
  std::atomic<bool> stop{false};
  std::thread flood([&] { spendBudgetOfA(stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto copied = deskA_->copyText("Malgré l’encombrement");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  stop = true;
  flood.join();
  ASSERT_TRUE(copied) << copied.error().text();
  const Pasted onB = pasteOnce(*deskB_, "Malgré l’encombrement");
  EXPECT_EQ(onB.text, "Malgré l’encombrement");
}

// A cleaner of temporary files took B's agent's export folder: texts still land, and what A
// is told or logs names no folder of B.
TEST_F(ClipboardSharing, TextsLandAfterACleanerTookTheAgentsExportFolder) {
  const std::filesystem::path folder = exportFolderOf(*b_);
  ASSERT_FALSE(folder.empty());
  std::filesystem::remove_all(folder);
  const size_t fromA = a_->eventCount();
  ASSERT_TRUE(deskA_->copyText("Après le nettoyage"));
  const Pasted onB = pasteOnce(*deskB_, "Après le nettoyage");
  EXPECT_EQ(onB.text, "Après le nettoyage");
  EXPECT_FALSE(warned(*a_, fromA, std::chrono::milliseconds(0)));
  const std::filesystem::path again = exportFolderOf(*b_);
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, folder);
}

// Files copied on A arrive while B's agent re-publishes its last text (an explorer window
// comes to the front): that is no copy of the person's, and the files land.
class SlowClipboardSharing : public ClipboardSharing {
 protected:
  // Bulk content at 1 MiB a second, read by the nodes as they start.
  SlowClipboardSharing() { ::setenv("VREL_CLIPBOARD_BYTES_PER_SECOND", "1048576", 1); }
  ~SlowClipboardSharing() override { ::unsetenv("VREL_CLIPBOARD_BYTES_PER_SECOND"); }
};

TEST_F(SlowClipboardSharing, FilesLandWhileTheReceiversAgentRepublishesItsText) {
  ASSERT_TRUE(deskA_->copyText("Texte d’abord"));
  ASSERT_EQ(pasteOnce(*deskB_, "Texte d’abord").text, "Texte d’abord");

  const std::string file = folder_.path() + "/trois-mo.bin";
  std::ofstream(file) << std::string(3 << 20, 'f');
  const size_t fromA = a_->eventCount();
  ASSERT_TRUE(deskA_->copy({.files = {file}}));
  ASSERT_TRUE(b_->waitEvent("clipboard_transfer", 0, [](const json::Value& e) {
    return textOf(e, "direction") == "receive" && textOf(e, "status") == "transferring";
  }));
  // An explorer window of the Windows folder in front: B's agent adds the text's file.
  auto explorer = deskB_->createWindow({.className = "CabinetWClass", .pid = 4000, .image = "C:\\Windows\\explorer.exe"});
  ASSERT_TRUE(explorer) << explorer.error().text();
  auto view = deskB_->createWindow({.className = "SHELLDLL_DefView", .parent = *explorer});
  ASSERT_TRUE(view) << view.error().text();
  ASSERT_TRUE(deskB_->setFocus(*view));
  const uint32_t before = deskB_->clipboard().value().sequence;
  ASSERT_TRUE(deskB_->setForeground(*explorer));

  auto completed = a_->waitEvent("clipboard_transfer", fromA, [](const json::Value& e) {
    const std::string status = textOf(e, "status");
    return status == "completed" || status == "failed" || status == "cancelled";
  }, std::chrono::seconds(30));
  ASSERT_TRUE(completed);
  EXPECT_EQ(textOf(*completed, "status"), "completed") << textOf(*completed, "message");
  const auto onB = deskB_->clipboard();
  ASSERT_TRUE(onB && onB->files && onB->files->size() == 1u);
  EXPECT_EQ(std::filesystem::path(onB->files->front()).filename(), "trois-mo.bin");
  EXPECT_GT(onB->sequence, before + 1);  // re-published, then written
}

// The tc program's output for `args`, or an error.
Result<std::string> tc(const std::vector<std::string>& args) {
  const std::string program = std::filesystem::exists("/usr/sbin/tc") ? "/usr/sbin/tc" : "/sbin/tc";
  Process p = TRY(Process::start({.program = program, .args = args, .output = Stdio::kPipe}));
  std::string out;
  std::array<char, 4096> buffer;
  for (auto n = p.output()->read(buffer); n && *n > 0; n = p.output()->read(buffer)) out.append(buffer.data(), *n);
  const ExitStatus status = TRY(p.wait(Deadline::after(systemClock(), 10s)));
  if (!status.success()) return Error("tc " + status.text());
  return out;
}

// While A's long text is on its way to B, the person copies on B: both computers end with B's
// copy, the last one made.
TEST_F(ClipboardSharing, TheLatestCopyWinsOnBothComputers) {
  if (!std::filesystem::exists("/usr/sbin/tc") && !std::filesystem::exists("/sbin/tc")) GTEST_SKIP() << "no tc";
  // A's side of the link at 16 Mbit/s: the text takes about three seconds to reach B.
  const Host& hostA = (*hosts_)[0];
  ASSERT_TRUE(tc({"-n", hostA.netns, "qdisc", "add", "dev", hostA.device, "root", "tbf", "rate", "16mbit", "burst",
                  "32kbit", "latency", "400ms"}));
  auto sentByA = [&]() -> int64_t {
    const std::string shown = tc({"-s", "-n", hostA.netns, "qdisc", "show", "dev", hostA.device}).value_or("");
    std::smatch sent;
    return std::regex_search(shown, sent, std::regex("Sent ([0-9]+) bytes")) ? std::stoll(sent[1]) : -1;
  };
  const int64_t before = sentByA();
  ASSERT_GE(before, 0);

  ASSERT_TRUE(deskA_->copyText(std::string(4 << 20, 'a')));
  // A megabyte of it on the way: B took up the reception.
  for (int i = 0; i < 600 && sentByA() - before < 1'000'000; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(sentByA() - before, 1'000'000);
  ASSERT_TRUE(deskB_->copyText("Copie de B, la dernière"));

  const Pasted onA = pasteOnce(*deskA_, "Copie de B, la dernière");
  EXPECT_EQ(onA.text, "Copie de B, la dernière");
  EXPECT_TRUE(std::regex_match(onA.marker, markerOf(idB_, "1"))) << onA.marker;
  // Once A's text had all its time to arrive, B still has its own copy.
  for (int i = 0; i < 20; ++i) {
    const int64_t was = sentByA();
    std::this_thread::sleep_for(1s);
    if (sentByA() - was < 20'000) break;
  }
  EXPECT_EQ(deskB_->clipboard().value().text.value_or(""), "Copie de B, la dernière");
  EXPECT_EQ(deskA_->clipboard().value().text.value_or(""), "Copie de B, la dernière");
}

}  // namespace
}  // namespace vrel::e2e
