#include "ui/events/engine_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/utf16.h"
#include "ui/events/ui_state.h"
#include "ui/startup/start_at_login.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/errors.h"
#include "win/power_requests.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

// The node's event lines, written by the scripted node, as the interface shows them.
class EngineEventsTest : public UiProgramTest {
 protected:
  win::ControlState state(int id) { return controlState(id); }
  std::string text(int id) { return utf16::toUtf8(state(id).text); }
};

constexpr char kSnapshot[] =
    R"({"event":"snapshot","local":{"id":"l1","name":"salon","address":"10.0.0.1","screen_width":1920},)"
    R"("peers":[{"id":"b2","name":"Bureau","address":"10.0.0.2","platform":"windows","online":true,"paired":true},)"
    R"({"id":"m3","name":"Mac","platform":"darwin","online":true,"paired":false},{"id":"","name":"sans id"}],)"
    R"("config":{"allow_remote_control":false,"edge":"left","mouse_scale":3,"screen_local_scale":0.25,)"
    R"("screen_offset":9,"keyboard_overrides":{"a":3,"b":4,"c":231.5},"auto_share":true,"sharing_hotkey":"F12",)"
    R"("keyboard_rules":"not a list","clipboard_history_hotkey":"Ctrl+Alt+V"},"session":{"state":"idle"}})";

TEST_F(EngineEventsTest, ASnapshotFillsTheListsSelectionAndSettings) {
  startWithEvents({kSnapshot, R"({"event":"peer","kind":"lost","peer":{"id":"b2","name":"Bureau","online":true,"paired":true}})",
       R"({"event":"peer","kind":"lost","peer":{"id":"z9","name":"Zed","online":true,"paired":true}})"});
  // The lost computer stays, offline, and selected; the unknown one is added as it came.
  EXPECT_EQ(state(kPairedList).items,
            (std::vector<std::u16string>{u"  Zed • en ligne · appairé", u"  Bureau • hors ligne · appairé"}));
  EXPECT_EQ(state(kPairedList).selected, 1);
  EXPECT_EQ(text(-3), "PC — salon");
  EXPECT_EQ(text(-6), "Mac — Bureau") << "a record without platform reads as a Mac";
  EXPECT_EQ(text(idPair), "Dissocier");
  EXPECT_TRUE(state(idPair).enabled);
  EXPECT_EQ(state(idAllowRemote).checked, win::BST_UNCHECKED);
  EXPECT_EQ(state(idEdge).selected, 1);
  EXPECT_EQ(state(idAutoShare).checked, win::BST_CHECKED);
  EXPECT_TRUE(state(idAutoShare).enabled);
  EXPECT_EQ(text(idDevicesStatus), kReadyStatus);
  EXPECT_EQ(text(idStatusLine), kReadyStatus);
  quit(main_);
  const App& app = *ui_->app();
  EXPECT_EQ(app.localScreenWidth, 1920);
  EXPECT_EQ(app.mouseScale, 1.0) << "3 is out of range";
  EXPECT_EQ(app.screenLocalScale, 0.25);
  EXPECT_EQ(app.screenOffset, 0.0);
  EXPECT_EQ(app.keyboardOverrides, (std::map<std::string, uint16_t>{{"b", 4}}));
  EXPECT_TRUE(app.keyboardRules.empty());
  EXPECT_EQ(app.sharingHotkey, "F12");
  EXPECT_FALSE(app.clipboardHistoryEnabled);
  EXPECT_EQ(app.clipboardHistoryHotkey, "Ctrl+Alt+V");
}

TEST_F(EngineEventsTest, TheOnlyOnlinePairedComputerIsSelectedWithItsTexts) {
  startWithEvents({kSnapshot, R"({"event":"session","state":"connecting"})"});
  EXPECT_EQ(state(kPairedList).items, (std::vector<std::u16string>{u"PC  Bureau · 10.0.0.2 • en ligne · appairé"}));
  EXPECT_EQ(state(kPairedList).selected, 0);
  EXPECT_EQ(text(-6), "PC — Bureau");
  EXPECT_EQ(text(idPair), "Dissocier");
  EXPECT_TRUE(state(idPair).enabled);
  EXPECT_EQ(state(idDirection).items,
            (std::vector<std::u16string>{u"salon contrôle Bureau", u"Bureau contrôle salon"}));
  EXPECT_EQ(text(idStatusLine), "Connexion sécurisée à Bureau…");
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idPair));
  quit(main_);
  const std::vector<std::string> sent = commands();
  EXPECT_NE(std::ranges::find(sent, R"({"command":"unpair","peer_id":"b2"})"), sent.end());
}

TEST_F(EngineEventsTest, PairingPromptsAndErrorsAreShownAndAnswered) {
  startWithEvents({R"({"event":"pair_prompt","request_id":"r1","name":"Mac"})",
       R"({"event":"pair_prompt","request_id":"r3","code":"654321"})",
       R"({"event":"pair_prompt","request_id":"r2","code":"123456","incoming":true,"name":"Mac"})", R"({"event":"error"})",
       R"({"event":"fatal","message":"vault: sealed key unreadable"})", "not json"});
  EXPECT_EQ(text(idStatusLine), kMsgErrorStatus);
  ASSERT_TRUE(desktop_->driver().answerBox(win::IDYES));
  ASSERT_TRUE(desktop_->driver().answerBox(win::IDOK));  // the fatal box, once the question is answered
  quit(main_);
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 2u) << "no box without a code; none for a second pairing while one waits";
  EXPECT_EQ(utf16::toUtf8(boxes[0].caption), "Vérifier l’appairage");
  EXPECT_EQ(utf16::toUtf8(boxes[0].text),
            "Confirme uniquement si le même code est affiché sur les deux ordinateurs :\r\n\r\n        654321\r\n\r\n"
            "Aucune adresse IP ni aucun secret ne doivent être recopiés.");
  EXPECT_EQ(boxes[0].type, win::MB_YESNO | win::MB_ICONINFORMATION | win::MB_DEFBUTTON2);
  EXPECT_EQ(boxes[0].owner, main_);
  EXPECT_EQ(utf16::toUtf8(boxes[1].text), "vault: sealed key unreadable");
  EXPECT_EQ(utf16::toUtf8(boxes[1].caption), "Vrel Dariro");
  const std::vector<std::string> sent = commands();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"accept":false,"command":"pair_decision","request_id":"r2"})") << "refused as busy at once";
  EXPECT_EQ(sent[1], R"({"accept":true,"command":"pair_decision","request_id":"r3"})");
  const std::string log = ui_->app()->log.text();
  for (const char* line : {"[ERROR] Erreur inconnue", "[ERROR] vault: sealed key unreadable", "[ERROR] Message interne invalide",
                           "[WARNING] Demande d’appairage de Mac refusée : une autre demande attend déjà une réponse"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

std::string pairPrompt(const std::string& request, const std::string& name) {
  return R"({"event":"pair_prompt","request_id":")" + request + R"(","code":"123456","incoming":true,"name":")" + name +
         R"("})";
}

TEST_F(EngineEventsTest, AFloodOfPairingRequestsOpensOneQuestionAndRefusesTheRest) {
  // Each question used to open inside the previous one's loop: thousands of them overflowed the
  // stack. The first is asked; the others are refused while it waits.
  std::vector<std::string> events = {pairPrompt("r0", "Mac")};
  constexpr int kFlood = 500;
  for (int i = 1; i <= kFlood; ++i) events.push_back(pairPrompt("r" + std::to_string(i), "Pirate"));
  startWithEvents(events);
  std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].answer);
  EXPECT_EQ(utf16::toUtf8(boxes[0].caption), "Autoriser Mac ?");
  EXPECT_TRUE(utf16::toUtf8(boxes[0].text).starts_with("Autorise uniquement si le même code"));
  ASSERT_TRUE(desktop_->driver().answerBox(win::IDYES));
  quit(main_);
  EXPECT_EQ(desktop_->driver().shownBoxes().size(), 1u);
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& l) { return l.starts_with(R"({"accept":false)"); }), kFlood);
  EXPECT_NE(std::ranges::find(sent, R"({"accept":true,"command":"pair_decision","request_id":"r0"})"), sent.end());
}

TEST_F(EngineEventsTest, AQuestionTheNodeGaveUpClosesAndWarningsWaitTheirTurnCapped) {
  script("out " + pairPrompt("r0", "Mac") + "\nout {\"event\":\"log\",\"level\":\"info\",\"message\":\"fin du script\"}\n"
         "record\n");
  useDesktop({});
  // While the question is open, ten failures arrive, then the node gives the request up; the
  // person acknowledges each warning at once.
  desktop_->driver().onBox([this](const win::ShownBox& box) {
    if (box.caption != u"Autoriser Mac ?") return;
    desktop_->driver().scriptAnswers(std::vector<int>(9, win::IDOK));
    uinode::NodeChannel& node = *ui_->app()->node;
    for (int i = 0; i < 10; ++i) {
      node.enqueueJSON(node.generation(), R"({"event":"fatal","message":"panne )" + std::to_string(i) + "\"}");
    }
    node.enqueueJSON(node.generation(), R"({"event":"pair_prompt_ended","request_id":"r0"})");
  });
  startUi({});
  ASSERT_TRUE(logged("fin du script"));
  ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(main_).threadId));
  quit(main_);
  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 10u) << "the question, 8 warnings and the count of the others";
  EXPECT_EQ(utf16::toUtf8(boxes[0].caption), "Autoriser Mac ?");
  EXPECT_TRUE(boxes[0].answer) << "closed without the person";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(utf16::toUtf8(boxes[size_t(i) + 1].text), "panne " + std::to_string(i));
  EXPECT_EQ(utf16::toUtf8(boxes[9].text),
            "2 autre(s) message(s) n’ont pas été affichés ; le journal les garde (page Diagnostic).");
  EXPECT_NE(ui_->app()->log.text().find("[ERROR] panne 9"), std::string::npos) << "every one is in the log";
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& l) { return l.find("pair_decision") != std::string::npos; }), 0)
      << "no answer to a request the node no longer holds";
}

TEST_F(EngineEventsTest, LinesAreStillHandledWhileThePairingBoxIsOpen) {
  startWithEvents({R"({"event":"pair_prompt","request_id":"r1","code":"123456","incoming":true,"name":"Mac"})",
                   R"({"event":"peer","kind":"found","peer":{"id":"m3","name":"Mac","online":true}})"});
  // The script's last line has been handled, and the box still waits for its answer.
  const std::vector<win::ShownBox> shown = desktop_->driver().shownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].answer);
  EXPECT_EQ(utf16::toUtf8(shown[0].caption), "Autoriser Mac ?");
  EXPECT_EQ(text(-6), "Mac — Mac") << "the peer line came after the box opened";
  ASSERT_TRUE(desktop_->driver().answerBox(win::IDYES));
  quit(main_);
  const std::vector<std::string> sent = commands();
  EXPECT_NE(std::ranges::find(sent, R"({"accept":true,"command":"pair_decision","request_id":"r1"})"), sent.end());
}

TEST_F(EngineEventsTest, ValuesOfTheWrongTypeCountAsAbsent) {
  // After kSnapshot, each key of this snapshot has the wrong type: the last good values stay,
  // but for the clipboard history's, which absence clears.
  constexpr char kMistyped[] =
      R"({"event":"snapshot","local":"salon","peers":{"id":"x","name":"X"},"session":"active",)"
      R"("config":{"allow_remote_control":"true","edge":2,"mouse_scale":"1.5","screen_local_scale":"1",)"
      R"("screen_offset":"1","keyboard_profile":7,"clipboard_text":"false","clipboard_history":"true",)"
      R"("clipboard_history_hotkey":5,"sharing_hotkey_enabled":0,"sharing_hotkey":14,"auto_share":"true",)"
      R"("keyboard_overrides":{"a":"5","b":true,"c":[7],"d":7}}})";
  const std::vector<std::string> invalid = {"not json", R"({"event":"log")", R"([{"event":"log"}])", R"("log")", "42",
                                            "null"};
  std::vector<std::string> lines = {kSnapshot, kMistyped,
                                    R"({"event":7,"message":"sans nom"})",
                                    R"({"event":"log","level":3,"message":"niveau illisible"})",
                                    R"({"event":"sharing","armed":"true","restart_required":1,"message":"non"})",
                                    R"({"event":"peer","kind":"found","peer":"b2"})",
                                    R"({"event":"pair_prompt","request_id":"r1","code":123456})",
                                    R"({"event":"pair_prompt","request_id":"r2","code":"123456","incoming":"true"})",
                                    R"({"event":"error","message":42})"};
  lines.insert(lines.end(), invalid.begin(), invalid.end());
  startWithEvents(lines, {win::IDNO});
  EXPECT_EQ(state(kPairedList).items.size(), 1u);
  EXPECT_EQ(text(-3), "PC — salon");
  EXPECT_EQ(state(idAllowRemote).checked, win::BST_UNCHECKED);
  EXPECT_EQ(state(idEdge).selected, 1) << "left";
  EXPECT_EQ(state(idAutoShare).checked, win::BST_UNCHECKED);
  EXPECT_FALSE(state(idStop).enabled) << "not armed";
  EXPECT_EQ(text(idStatusLine), kMsgErrorStatus);
  quit(main_);
  const App& app = *ui_->app();
  EXPECT_EQ(app.peers.size(), 2u);
  EXPECT_EQ(app.localName, "salon");
  EXPECT_EQ(app.mouseScale, 1.0);
  EXPECT_EQ(app.screenLocalScale, 0.25);
  EXPECT_EQ(app.screenOffset, 0.0);
  EXPECT_EQ(app.keyboardProfile, "fr-azerty");
  EXPECT_TRUE(app.clipboardText);
  EXPECT_FALSE(app.clipboardHistoryEnabled);
  EXPECT_EQ(app.clipboardHistoryHotkey, "") << "absent clears it";
  EXPECT_TRUE(app.sharingHotkeyEnabled);
  EXPECT_EQ(app.sharingHotkey, "F12");
  EXPECT_EQ(app.keyboardOverrides, (std::map<std::string, uint16_t>{{"d", 7}}));
  EXPECT_FALSE(app.sharing.armed);

  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u) << "a code that is a number is no code";
  EXPECT_EQ(utf16::toUtf8(boxes[0].caption), "Vérifier l’appairage") << "\"true\" is not true";
  const std::vector<std::string> sent = commands();
  EXPECT_NE(std::ranges::find(sent, R"({"accept":false,"command":"pair_decision","request_id":"r2"})"), sent.end());
  for (const std::string& line : sent) EXPECT_EQ(line.find("\"r1\""), std::string::npos) << line;

  const std::string log = app.log.text();
  for (const char* line : {"[INFO] niveau illisible", "[ERROR] Erreur inconnue"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("sans nom"), std::string::npos);
  size_t refused = 0;
  for (size_t at = log.find("[ERROR] Message interne invalide"); at != std::string::npos;
       at = log.find("[ERROR] Message interne invalide", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, invalid.size());
}

TEST_F(EngineEventsTest, SnapshotsHoldThePowerRequestsAndTheShutdownDropsThem) {
  win::SimulatedPowerRequests& power = win::simulatedPowerRequests();
  // The first snapshot's request cannot be made; the next ones try again.
  power.failCall("PowerCreateRequest", win::ERROR_ACCESS_DENIED);
  startWithEvents({R"({"event":"snapshot","config":{"prevent_mac_sleep":true}})",
                   R"({"event":"snapshot","config":{"prevent_display_sleep":true}})",
                   R"({"event":"snapshot","config":{"prevent_mac_sleep":true,"prevent_display_sleep":"true"}})",
                   R"({"event":"snapshot","config":"none"})"});
  EXPECT_TRUE(power.held(win::PowerRequestSystemRequired));
  EXPECT_FALSE(power.held(win::PowerRequestDisplayRequired)) << "a text is not true";
  EXPECT_EQ(power.reasons(), std::vector<std::u16string>{kPowerRequestReason});
  EXPECT_NE(ui_->app()->log.text().find("[ERROR] PowerCreateRequest : Access is denied."), std::string::npos);
  quit(main_);
  EXPECT_FALSE(power.held(win::PowerRequestSystemRequired));
  EXPECT_TRUE(power.reasons().empty());
}

TEST_F(EngineEventsTest, TheFirstSnapshotWritesAnExistingStartAtLoginValueAgainAndTellsTheNode) {
  auto key = registry_.regCreateKeyEx(win::HKEY_CURRENT_USER, kRunSubKey, 0, win::KEY_ALL_ACCESS);
  ASSERT_TRUE(key);
  const std::u16string old = u"\"C:\\Ancien\\Vrel Fernlink.exe\" --background";
  ASSERT_TRUE(registry_.regSetValueEx(*key, kRunValueName, win::REG_SZ,
                                      {reinterpret_cast<const std::byte*>(old.c_str()), (old.size() + 1) * 2}));
  const std::string snapshot = R"({"event":"snapshot","config":{"start_at_login":false}})";
  startWithEvents({R"({"event":"snapshot","peers":[]})", snapshot, snapshot});
  quit(main_);
  auto value = registry_.regQueryValueEx(*key, kRunValueName);
  ASSERT_TRUE(value);
  const std::u16string written = runValueText(root() + "/" + installlayout::VersionedUI(kProductVersion)) + u'\0';
  EXPECT_EQ(value->data.size(), written.size() * 2);
  EXPECT_EQ(std::memcmp(value->data.data(), written.data(), value->data.size()), 0) << "this installation's launcher";
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::ranges::count(sent, std::string(R"({"command":"set_config","start_at_login":true})")), 1)
      << "once, at the first snapshot that carries the settings";

  // Without a value and with the setting off, nothing is written.
  ASSERT_TRUE(registry_.regDeleteValue(*key, kRunValueName));
  std::filesystem::remove(dataDir() + "/commands");
  startWithEvents({snapshot});
  quit(main_);
  EXPECT_FALSE(registry_.regQueryValueEx(*key, kRunValueName));
  EXPECT_EQ(std::ranges::count(commands(), std::string(R"({"command":"set_config","start_at_login":true})")), 0);
}

}  // namespace
}  // namespace vrel::ui
