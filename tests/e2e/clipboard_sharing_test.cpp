// Copied text between two computers: each node runs its real clipboard agent on its computer's
// desktop; another program copies on A through A's desktop, and the text is found on B's
// clipboard with the marker that names A as its origin.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/utf16.h"
#include "lan_nodes.h"

namespace vrel::e2e {
namespace {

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

}  // namespace
}  // namespace vrel::e2e
