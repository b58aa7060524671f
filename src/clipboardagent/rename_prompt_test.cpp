// The rename prompt over one simulated desktop: a text written by the agent, its generated
// "Texte.txt" offered to the explorer window in front, and a person pasting there.
#include "clipboardagent/rename_prompt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing_files.h"
#include "base/utf16.h"
#include "clipboardagent/agent_test_support.h"
#include "clipboardroute/route.h"
#include "filenaming/name_dialog.h"
#include "filenaming/name_dialog_template.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/window_constants.h"

namespace vrel::clipboardagent {
namespace {

using test_support::contains;
using test_support::ProjectionTest;

constexpr uint8_t kV = 0x56;

class PromptTest : public ProjectionTest {
 protected:
  void SetUp() override {
    ProjectionTest::SetUp();
    route = clipboardroute::Create(run.events, static_cast<uint32_t>(run.options.parentPid)).value();
    ASSERT_EQ(configure(true), "ok");
    writeText(3);
    ASSERT_GE(bringToFront(explorer), 0);
    ASSERT_TRUE(hasDrop());
    generated = generatedFile();
    ASSERT_EQ(generated.filename(), "Texte.txt");
    run.driver().clearLocalInput();
  }
  // "ok" or the reply's reason.
  std::string configure(bool on) {
    const uint64_t id = nextId++;
    const std::string reply = request(R"({"command":"configure_file_prompt","request_id":)" + std::to_string(id) +
                                          (on ? R"(,"rename_prompt":true})" : "}"),
                                      id);
    if (contains(reply, R"("ok":true)")) return "ok";
    const size_t at = reply.find(R"("reason":")");
    return at == std::string::npos ? reply : reply.substr(at + 10, reply.find('"', at + 10) - at - 10);
  }
  std::filesystem::path generatedFile() {
    const auto files = run.driver().clipboard().files();
    return files && files->size() == 1u ? std::filesystem::path(utf16::toUtf8(files->front())) : "none";
  }
  void keys(std::initializer_list<std::pair<uint8_t, bool>> strokes) {
    for (const auto& [vk, down] : strokes) ASSERT_TRUE(run.driver().keyVk(vk, down));
  }
  // Ctrl+V with a repeat of the V key, as a person pastes.
  void ctrlV() { keys({{win::VK_CONTROL, true}, {kV, true}, {kV, true}, {kV, false}, {win::VK_CONTROL, false}}); }
  // Ctrl+V once the agent has settled the paste before: until then a paste passes untouched.
  void ctrlVOnceSettled() {
    for (int i = 0; i < 500; ++i) {
      run.driver().clearLocalInput();
      ctrlV();
      if (seen(kV).empty()) return;
      std::this_thread::sleep_for(10ms);
    }
  }
  // The key events of `vk` that reached the system past every hook.
  std::vector<win::SeenInput> seen(uint8_t vk) {
    std::vector<win::SeenInput> out;
    for (const win::SeenInput& input : run.driver().localInput()) {
      if (input.vkCode == vk) out.push_back(input);
    }
    return out;
  }
  // The open name dialog, once its task has run (letting the agent's clock move while it
  // waits for the keys); its thread has painted and waits for the person.
  std::optional<win::ShownBox> openDialog() {
    for (int i = 0; i < 2000; ++i) {
      const auto boxes = run.driver().shownBoxes();
      if (!boxes.empty() && !boxes.back().answer && run.desktop->isWindow(boxes.back().window)) {
        EXPECT_TRUE(run.driver().waitIdle(boxes.back().thread));
        return boxes.back();
      }
      run.clock.advance(5ms);
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }
  // No dialog opens for what the person just did.
  bool noDialog() {
    run.advance(50ms);
    std::this_thread::sleep_for(20ms);
    return run.driver().shownBoxes().empty();
  }
  void type(const win::ShownBox& box, std::string_view name) {
    ASSERT_TRUE(run.desktop->setWindowText(run.driver().control(box.window, filenaming::kFileNameEdit).value(), u""));
    ASSERT_TRUE(run.driver().typeInto(box.window, filenaming::kFileNameEdit, name));
  }
  // The warning "Renommage : ..." from `from` on, or "" after a while.
  std::string renameWarning(size_t from) {
    const int at = waitFor(R"("message":"Renommage : )", from);
    if (at < 0) return "";
    const std::string l = line(at);
    const size_t start = l.find("Renommage : ") + 12;
    return l.substr(start, l.rfind('"') - start);
  }
  // Waits up to 5 s for the dialog's task to take it down.
  bool closed(win::HWND dialog) {
    for (int i = 0; i < 5000 && run.desktop->isWindow(dialog); ++i) std::this_thread::sleep_for(1ms);
    return !run.desktop->isWindow(dialog);
  }
  bool keyboardHooked() {
    for (const win::HookInfo& hook : run.driver().hooks()) {
      if (hook.type == win::WH_KEYBOARD_LL) return true;
    }
    return false;
  }

  clipboardroute::Flag route;
  std::filesystem::path generated;
  uint64_t nextId = 10;
};

TEST_F(PromptTest, CtrlVIntoTheExplorerNamesTheCopyAndPastesIt) {
  const win::DWORD offered = run.driver().clipboard().sequence;
  ctrlV();
  // The V key never reached the explorer; Ctrl did.
  EXPECT_TRUE(seen(kV).empty());
  EXPECT_EQ(seen(win::VK_LCONTROL).size() + seen(win::VK_CONTROL).size(), 2u);

  const std::optional<win::ShownBox> box = openDialog();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, u"Nommer avant de coller");
  EXPECT_EQ(box->owner, explorer);
  const win::ControlState edit = run.driver().controlState(run.driver().control(box->window, filenaming::kFileNameEdit).value());
  EXPECT_EQ(edit.text, u"abc");  // the text's first line
  EXPECT_TRUE(edit.focused);
  EXPECT_EQ(run.driver().controlState(run.driver().control(box->window, filenaming::kLabelId).value()).text,
            u"Nom du fichier — extension conservée : .txt");

  const size_t from = lineCount();
  ASSERT_TRUE(run.driver().typeText("Compte rendu"));
  ASSERT_TRUE(run.driver().keyVk(win::VK_RETURN, true));
  ASSERT_TRUE(run.driver().keyVk(win::VK_RETURN, false));
  const int renamed = advanceUntil(R"("event":"file_renamed")", from);
  ASSERT_GE(renamed, 0) << linesFrom(from);
  ASSERT_TRUE(run.driver().settle());

  // A copy under the new name in a new paste folder; the text stays beside it.
  const std::filesystem::path copy = generatedFile();
  EXPECT_EQ(copy.filename(), "Compte rendu.txt");
  EXPECT_NE(copy.parent_path(), generated.parent_path());
  EXPECT_TRUE(copy.parent_path().filename().string().starts_with("paste-"));
  EXPECT_EQ(readText(copy.string()), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(readText(generated.string()), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(run.driver().clipboard().text(), "abc");
  EXPECT_EQ(line(renamed), R"({"event":"file_renamed","sequence":)" + sequenceText() + "}");
  EXPECT_NE(run.driver().clipboard().sequence, offered);

  // The paste replayed: four tagged inputs, which the hook let through to the explorer.
  const std::vector<win::InjectedRecord> injected = run.driver().injected();
  ASSERT_EQ(injected.size(), 4u);
  const std::pair<uint16_t, win::DWORD> expected[] = {
      {win::VK_CONTROL, 0}, {kV, 0}, {kV, win::KEYEVENTF_KEYUP}, {win::VK_CONTROL, win::KEYEVENTF_KEYUP}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(injected[i].input.type, win::INPUT_KEYBOARD);
    EXPECT_EQ(injected[i].input.ki.wVk, expected[i].first);
    EXPECT_EQ(injected[i].input.ki.dwFlags, expected[i].second);
    EXPECT_EQ(injected[i].input.ki.wScan, 0);
    EXPECT_EQ(injected[i].input.ki.dwExtraInfo, kPromptInjectedTag);
  }
  const std::vector<win::SeenInput> pasted = seen(kV);
  ASSERT_EQ(pasted.size(), 2u);
  for (const win::SeenInput& v : pasted) {
    EXPECT_EQ(v.extraInfo, kPromptInjectedTag);
    EXPECT_EQ(v.foreground, explorer);
  }
  EXPECT_EQ(pasted[0].message, win::WM_KEYDOWN);

  // Not reported as a copy; a second paste of the same clipboard asks again, for the copy.
  const size_t after = lineCount();
  run.advance(250ms);
  for (size_t i = after; i < lineCount(); ++i) EXPECT_FALSE(contains(line(static_cast<int>(i)), R"("event":"change")"));
  ctrlV();
  const std::optional<win::ShownBox> again = openDialog();
  ASSERT_TRUE(again);
  EXPECT_EQ(run.driver().controlState(run.driver().control(again->window, filenaming::kFileNameEdit).value()).text,
            u"abc");
  ASSERT_TRUE(run.driver().clickControl(again->window, win::IDCANCEL));
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

TEST_F(PromptTest, ANameInAnyScriptNamesTheCopy) {
  ctrlV();
  const std::optional<win::ShownBox> box = openDialog();
  ASSERT_TRUE(box);
  const size_t from = lineCount();
  // Pasted into the box: no keyboard layout types all of it.
  ASSERT_TRUE(run.desktop->setWindowText(run.driver().control(box->window, filenaming::kFileNameEdit).value(),
                                         u"Résumé – été 😀"));
  ASSERT_TRUE(run.driver().clickControl(box->window, win::IDOK));
  ASSERT_GE(advanceUntil(R"("event":"file_renamed")", from), 0) << linesFrom(from);
  ASSERT_TRUE(run.driver().settle());

  const std::filesystem::path copy = generatedFile();
  EXPECT_EQ(copy.filename(), "Résumé – été 😀.txt");
  EXPECT_EQ(copy.parent_path().parent_path(), generated.parent_path().parent_path());
  EXPECT_EQ(readText(copy), "\xEF\xBB\xBF" "abc");
  EXPECT_EQ(run.driver().injected().size(), 4u);
}

TEST_F(PromptTest, PastesThatAreNotHeldBack) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::pair<uint8_t, bool>> strokes;
    uint8_t key = kV;
  };
  const Case cases[] = {
      {"Ctrl+Shift+V", {}, {{win::VK_CONTROL, true}, {win::VK_SHIFT, true}, {kV, true}, {kV, false}, {win::VK_SHIFT, false},
                            {win::VK_CONTROL, false}}},
      {"Ctrl+Alt+V", {}, {{win::VK_CONTROL, true}, {win::VK_MENU, true}, {kV, true}, {kV, false}, {win::VK_MENU, false},
                          {win::VK_CONTROL, false}}},
      {"Win+V", {}, {{win::VK_LWIN, true}, {kV, true}, {kV, false}, {win::VK_LWIN, false}}},
      {"Shift+Ctrl+Insert", {}, {{win::VK_SHIFT, true}, {win::VK_CONTROL, true}, {win::VK_INSERT, true},
                                 {win::VK_INSERT, false}, {win::VK_CONTROL, false}, {win::VK_SHIFT, false}},
       win::VK_INSERT},
      {"V alone", {}, {{kV, true}, {kV, false}}},
      {"the editor in front", [&] { ASSERT_GE(bringToFront(editor), 0); },
       {{win::VK_CONTROL, true}, {kV, true}, {kV, false}, {win::VK_CONTROL, false}}},
      {"keyboard on another computer", [&] { route.Set(true); },
       {{win::VK_CONTROL, true}, {kV, true}, {kV, false}, {win::VK_CONTROL, false}}},
      {"files the person copied", [&] {
         const std::u16string path = u"C:\\Users\\me\\a.txt";
         copy({win::clipboardFiles(std::span(&path, 1)).value()});
       },
       {{win::VK_CONTROL, true}, {kV, true}, {kV, false}, {win::VK_CONTROL, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    run.driver().clearLocalInput();
    for (const auto& [vk, down] : c.strokes) ASSERT_TRUE(run.driver().keyVk(vk, down));
    EXPECT_EQ(seen(c.key).size(), 2u);
    EXPECT_TRUE(noDialog());
  }
}

TEST_F(PromptTest, ASecondPasteWhileTheDialogIsOpenPassesAndCancelPastesNothing) {
  const win::DWORD offered = run.driver().clipboard().sequence;
  ctrlV();
  const std::optional<win::ShownBox> box = openDialog();
  ASSERT_TRUE(box);
  run.driver().clearLocalInput();
  keys({{win::VK_CONTROL, true}, {kV, true}, {kV, false}, {win::VK_CONTROL, false}});
  EXPECT_EQ(seen(kV).size(), 2u);
  EXPECT_EQ(run.driver().shownBoxes().size(), 1u);

  const size_t from = lineCount();
  ASSERT_TRUE(run.driver().clickControl(box->window, win::IDCANCEL));
  EXPECT_TRUE(closed(box->window));
  run.advance(100ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(run.driver().injected().empty());
  EXPECT_EQ(run.driver().clipboard().sequence, offered);
  EXPECT_EQ(generatedFile(), generated);
  for (size_t i = from; i < lineCount(); ++i) EXPECT_FALSE(contains(line(static_cast<int>(i)), "file_renamed"));
  // Settled: the next paste asks again.
  ctrlVOnceSettled();
  ASSERT_TRUE(openDialog());
}

TEST_F(PromptTest, SwitchingOffClosesTheDialogAndRemovesTheHook) {
  ctrlV();
  const std::optional<win::ShownBox> box = openDialog();
  ASSERT_TRUE(box);
  EXPECT_TRUE(keyboardHooked());
  EXPECT_EQ(configure(false), "ok");
  EXPECT_TRUE(closed(box->window));
  run.advance(100ms);
  EXPECT_TRUE(run.driver().injected().empty());
  EXPECT_EQ(generatedFile(), generated);
  EXPECT_FALSE(keyboardHooked());
  run.driver().clearLocalInput();
  ctrlV();
  EXPECT_EQ(seen(kV).size(), 3u);  // press, repeat, release
  EXPECT_TRUE(run.driver().shownBoxes().size() == 1u);

  // On again, then the agent's end switches it off.
  ASSERT_EQ(configure(true), "ok");
  EXPECT_TRUE(keyboardHooked());
  run.closeInput();
  ASSERT_TRUE(run.join());
  EXPECT_FALSE(keyboardHooked());
}

TEST_F(PromptTest, ADropThatIsNotTheAgentsLastFileIsNotRenamed) {
  // Drops that carry the generated-drop format without being the agent's last file.
  const std::vector<std::u16string> other{u"C:\\Users\\me\\a.txt"};
  const std::vector<std::u16string> two{utf16::fromUtf8(generated.string()), u"C:\\Users\\me\\b.txt"};
  struct Case {
    const std::vector<std::u16string>* paths;
    std::string_view warning;
  };
  for (const Case& c : {Case{&other, kErrNotThisAgents}, Case{&two, kErrNotGenerated}}) {
    SCOPED_TRACE(c.warning);
    copy({win::clipboardFiles(*c.paths).value(), win::ClipboardData{0, u"Vrel.Clipboard.FileAlternative.v1", {std::byte{1}}}});
    const size_t from = lineCount();
    ctrlV();
    EXPECT_EQ(renameWarning(from), c.warning);
    EXPECT_TRUE(noDialog());
  }
}

TEST_F(PromptTest, KeysStillHeldTwoSecondsLaterEndThePrompt) {
  keys({{win::VK_CONTROL, true}, {kV, true}, {kV, false}});
  const size_t from = lineCount();
  run.advance(1900ms);
  EXPECT_TRUE(run.driver().shownBoxes().empty());
  ASSERT_GE(advanceUntil("Renommage : ", from), 0);
  EXPECT_EQ(renameWarning(from), kErrReleaseKeys);
  EXPECT_TRUE(run.driver().shownBoxes().empty());
  keys({{win::VK_CONTROL, false}});
  // Settled: the next paste asks.
  ctrlV();
  EXPECT_TRUE(openDialog());
}

TEST_F(PromptTest, SettlementsWithoutAPaste) {
  const win::HWND otherView = child(u"SHELLDLL_DefView", explorer);
  struct Case {
    const char* name;
    std::function<void(const win::ShownBox&)> meanwhile;  // while the dialog is open, the name typed
    std::string warning;
    bool copyOffered;  // the copy under its new name is on the clipboard, "file_renamed" written
    size_t injected;
    std::function<void()> after;
  };
  const Case cases[] = {
      {"a copy by another program", [&](const win::ShownBox&) { copy({win::clipboardText("theirs")}); },
       std::string(kErrChangedDuringRename), false, 0, {}},
      {"the keyboard goes to another computer", [&](const win::ShownBox&) { route.Set(true); },
       std::string(kErrKeyboardRemote), false, 0, [&] { route.Set(false); }},
      {"the focus moves in the explorer", [&](const win::ShownBox&) { ASSERT_TRUE(run.driver().setFocus(otherView)); },
       std::string(kErrTargetMoved), true, 0, [&] { ASSERT_TRUE(run.driver().setFocus(fileView)); }},
      {"Shift held when pasting", [&](const win::ShownBox&) { ASSERT_TRUE(run.driver().keyVk(win::VK_SHIFT, true)); },
       std::string(kErrReleaseKeys), true, 0, [&] { ASSERT_TRUE(run.driver().keyVk(win::VK_SHIFT, false)); }},
      {"a short SendInput", [&](const win::ShownBox&) { run.desktop->failCall("SendInput", win::ERROR_ACCESS_DENIED); },
       std::string(kErrPasteNotSent) + win::systemError(win::ERROR_ACCESS_DENIED).text(), true, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Offered anew each time, the explorer in front.
    ASSERT_TRUE(run.driver().setForeground(editor));
    run.advance(25ms);
    writeText(nextId++);
    ASSERT_GE(bringToFront(explorer), 0);
    run.driver().clearInjected();
    ctrlV();
    const std::optional<win::ShownBox> box = openDialog();
    ASSERT_TRUE(box);
    const size_t from = lineCount();
    type(*box, "Nouveau nom");
    c.meanwhile(*box);
    ASSERT_TRUE(run.driver().clickControl(box->window, win::IDOK));
    EXPECT_EQ(renameWarning(from), c.warning);
    // Written before the warning when the copy was published.
    bool renamed = false;
    for (size_t i = from; i < lineCount(); ++i) renamed = renamed || contains(line(static_cast<int>(i)), "file_renamed");
    EXPECT_EQ(renamed, c.copyOffered);
    if (c.copyOffered) {
      EXPECT_EQ(generatedFile().filename(), "Nouveau nom.txt");
    } else {
      EXPECT_NE(generatedFile().filename(), "Nouveau nom.txt");
    }
    ASSERT_TRUE(run.driver().settle());
    const std::vector<win::InjectedRecord> injected = run.driver().injected();
    ASSERT_EQ(injected.size(), c.injected);
    if (c.injected == 2) {
      // The releases again, so that no key stays down.
      EXPECT_EQ(injected[0].input.ki.wVk, kV);
      EXPECT_EQ(injected[1].input.ki.wVk, win::VK_CONTROL);
      for (const auto& r : injected) EXPECT_EQ(r.input.ki.dwFlags, win::KEYEVENTF_KEYUP);
    }
    if (c.after) c.after();
  }
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

// The agent's thread that holds the keyboard hook, found by the switches posted to it.
win::DWORD hookThread(win::Driver& driver) {
  for (const win::PostedMessage& m : driver.postedMessages()) {
    if (m.message == kPromptConfigureMessage) return m.threadId;
  }
  return 0;
}

// Switching on fails without the node's keyboard-route event, or when the hook or the hook
// thread's message cannot be set; the prompt then stays off.
TEST_F(ProjectionTest, SwitchingOnTheRenamePromptFails) {
  auto configure = [&](uint64_t id) {
    return request(R"({"command":"configure_file_prompt","request_id":)" + std::to_string(id) + R"(,"rename_prompt":true})",
                   id);
  };
  EXPECT_TRUE(contains(configure(2), R"("reason":"état du clavier indisponible")"));
  clipboardroute::Flag route = clipboardroute::Create(run.events, static_cast<uint32_t>(run.options.parentPid)).value();
  run.desktop->failCall("SetWindowsHookExW", win::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(contains(configure(3), R"("reason":")" + win::systemError(win::ERROR_ACCESS_DENIED).text()));
  // The hook thread back in its wait: woken late by the last message, it would take the next
  // switch before that one's own message fails, and answer it.
  ASSERT_TRUE(run.driver().waitIdle(hookThread(run.driver())));
  run.desktop->failCall("PostThreadMessageW", win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(contains(configure(4), R"("reason":")" + win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text()));
  for (const win::HookInfo& hook : run.driver().hooks()) EXPECT_NE(hook.type, win::WH_KEYBOARD_LL);
  // The next switch is answered for itself, not a message behind.
  EXPECT_TRUE(contains(configure(5), R"("ok":true)"));
  EXPECT_TRUE(contains(request(R"({"command":"configure_file_prompt","request_id":6})", 6), R"("ok":true)"));
}

TEST_F(ProjectionTest, ASwitchThatTheHookThreadDoesNotAnswerEndsAfterTwoSeconds) {
  clipboardroute::Flag route = clipboardroute::Create(run.events, static_cast<uint32_t>(run.options.parentPid)).value();
  // The hook thread's queue fails at its first wait: nothing takes the switch.
  run.desktop->failCall("GetMessageW", win::ERROR_NOT_ENOUGH_MEMORY, 0);
  const size_t from = lineCount();
  run.send(R"({"command":"configure_file_prompt","request_id":2,"rename_prompt":true})");
  run.advance(1900ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lineCount(), from);
  const int reply = advanceUntil(R"({"request_id":2,)", from);
  ASSERT_GE(reply, 0);
  EXPECT_TRUE(contains(line(reply), R"("reason":"configuration du renommage sans réponse")"));
  run.desktop->clearFailures();
  for (const win::HookInfo& hook : run.driver().hooks()) EXPECT_NE(hook.type, win::WH_KEYBOARD_LL);
  // Its end switches the prompt off, which waits as long for the same silence; the clock keeps
  // moving well past that, since a loaded machine may start that wait late.
  run.closeInput();
  ASSERT_TRUE(run.advanceUntil([&] { return run.ended(); }, 30s));
}

}  // namespace
}  // namespace vrel::clipboardagent
