// The keyboard tab's local correction section: opening and closing it, the two-key test with
// keys pressed on the simulated keyboard, and the request that starts the elevated copy.
#include "ui/settings/keyboard_repair.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nativekeys/scancode_map.h"
#include "nativekeys/testing_maps.h"
#include "ui/repair/native_repair_registry.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_keys.h"
#include "ui/settings/settings_page_fixture.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/registry.h"

namespace vrel::ui {
namespace {

constexpr char kSnapshot[] = R"({"event":"snapshot","local":{"id":"l1","name":"salon"},"config":{}})";
constexpr char kOpenStatus[] =
    "Teste les deux touches. La correction demande l’autorisation Windows et un redémarrage du PC.";

class KeyboardRepairTest : public SettingsPageTest {
 protected:
  // The keyboard tab with the section open, in front, on a layout of this thread.
  SettingsWindow& openSection(App& app, win::HKL layout = win::kLayoutFrench) {
    person().setKeyboardLayout(desktop_->getCurrentThreadId(), layout);
    SettingsWindow& s = open(app, kSnapshot);
    EXPECT_TRUE(person().setForeground(main_));
    click(s, idSettingsTabKeyboard);
    click(s, idSettingsKeyboardDisclosure);
    return s;
  }
  // A physical key of this computer's keyboard, pressed and let go.
  void pressScan(uint16_t scan, bool extended = false) {
    ASSERT_TRUE(person().key(scan, extended, true));
    pump();
    ASSERT_TRUE(person().key(scan, extended, false));
    pump();
  }
  // The "²" test (3037) or the "<" test (3038) answered by the key of `scan`.
  void test(const SettingsWindow& s, int button, uint16_t scan) {
    click(s, button);
    pressScan(scan);
  }
};

TEST_F(KeyboardRepairTest, TheSectionOpensBelowTheLibraryAndClosingItEndsARepairTestOnly) {
  App& app = startOnThisThread();
  SettingsWindow& s = open(app, kSnapshot);
  click(s, idSettingsTabKeyboard);
  resize(s, 1000, 700);
  EXPECT_EQ(s.height, 798);
  EXPECT_FALSE(state(s, idSettingsNativeSquare).visible);

  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(text(s, idSettingsKeyboardDisclosure), "▼  Correction locale Windows · avancé");
  EXPECT_EQ(s.height, 942);
  desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, win::SB_BOTTOM, 0);
  for (int id : {-3032, -3033, 3037, 3038, 3039, 3040, 3041}) EXPECT_TRUE(state(s, id).visible) << id;
  EXPECT_FALSE(state(s, idSettingsNativeApply).enabled) << "nothing is confirmed yet";
  EXPECT_EQ(text(s, idSettingsNativeStatus), kOpenStatus);

  click(s, idSettingsNativeSquare);
  EXPECT_EQ(s.captureMode, "native-square");
  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(s.captureMode, "") << "closing the section ends its test";
  EXPECT_EQ(text(s, idSettingsKeyboardDisclosure), "▶  Correction locale Windows · avancé");
  EXPECT_EQ(s.height, 798);
  EXPECT_TRUE(state(s, idSettingsKeyboardDisclosure).focused);
  EXPECT_FALSE(state(s, idSettingsNativeStatus).visible);

  // A hotkey capture is not the section's.
  click(s, idSettingsKeyboardDisclosure);
  startSettingsCapture(app, s, "hotkey");
  click(s, idSettingsKeyboardDisclosure);
  EXPECT_EQ(s.captureMode, "hotkey");
  quitOnThisThread();
}

// The two tests with physical keys: the key marked "²" sends the code of "<" on a swapped
// keyboard, and only the pair 0x56 then 0x29 on a layout with "²", "<" and ">" confirms it.
TEST_F(KeyboardRepairTest, OnlySwappedCodesOnACompatibleLayoutConfirmTheSwap) {
  struct Case {
    const char* name;
    win::HKL layout;
    uint16_t square, less;
    const char* squareLabel;
    const char* lessLabel;
    const char* status;
    bool confirmed;
  };
  const Case cases[] = {
      {"swapped on French", win::kLayoutFrench, 0x56, 0x29, "Touche ² → <", "Touche < → ²", kMsgNativeSwapConfirmed,
       true},
      {"the ² key pressed in both tests", win::kLayoutFrench, 0x56, 0x56, "Touche ² → <", "Touche < → <",
       kMsgNativeNotConfirmed, false},
      {"a keyboard that is not swapped", win::kLayoutFrench, 0x29, 0x56, "Touche ² → ²", "Touche < → <",
       kMsgNativeNotConfirmed, false},
      {"swapped on US English", win::kLayoutUnitedStates, 0x56, 0x29, nullptr, nullptr, kMsgNativeLayoutMismatch,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App& app = startOnThisThread();
    SettingsWindow& s = openSection(app, c.layout);

    click(s, idSettingsNativeSquare);
    EXPECT_EQ(text(s, idSettingsNativeStatus),
              "Appuie une fois sur la touche marquée « ² » du clavier branché à ce PC. Échap annule.");
    EXPECT_TRUE(state(s, idSettingsNativeSquare).enabled);
    pressScan(c.square);
    EXPECT_EQ(s.captureMode, "");
    EXPECT_EQ(s.nativeSquare, c.square);
    if (c.layout == win::kLayoutFrench) {
      EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeTestOther);
    }

    click(s, idSettingsNativeLess);
    EXPECT_EQ(text(s, idSettingsNativeStatus),
              "Appuie une fois sur la touche marquée « < » du clavier branché à ce PC. Échap annule.");
    pressScan(c.less);
    EXPECT_EQ(s.nativeLess, c.less);
    if (c.squareLabel != nullptr) {
      EXPECT_EQ(text(s, idSettingsNativeSquare), c.squareLabel);
      EXPECT_EQ(text(s, idSettingsNativeLess), c.lessLabel);
    }
    EXPECT_EQ(text(s, idSettingsNativeStatus), c.status);
    EXPECT_EQ(state(s, idSettingsNativeApply).enabled, c.confirmed);
    EXPECT_TRUE(s.consumed.empty()) << "the key-ups of the taken keys were swallowed";
    quitOnThisThread();
  }
}

TEST_F(KeyboardRepairTest, AnotherKeyClearsItsTestAndEscapeCancelsIt) {
  App& app = startOnThisThread();
  SettingsWindow& s = openSection(app);
  test(s, idSettingsNativeSquare, 0x56);
  test(s, idSettingsNativeLess, 0x29);
  ASSERT_TRUE(state(s, idSettingsNativeApply).enabled);

  test(s, idSettingsNativeLess, 0x10);  // the A key of AZERTY
  EXPECT_EQ(s.nativeLess, 0);
  EXPECT_EQ(s.nativeSquare, 0x56) << "the other test stands";
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Code reçu : 0010. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.");
  EXPECT_FALSE(state(s, idSettingsNativeApply).enabled);

  // An extended key carries the E0 prefix in its code.
  click(s, idSettingsNativeSquare);
  ASSERT_TRUE(person().keyVk(win::VK_RCONTROL, true));
  pump();
  ASSERT_TRUE(person().keyVk(win::VK_RCONTROL, false));
  pump();
  EXPECT_EQ(s.nativeSquare, 0);
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Code reçu : E01D. Ce test concerne uniquement les touches ² et <. Aucun réglage changé.");

  click(s, idSettingsNativeSquare);
  pressScan(0x01);  // Escape
  EXPECT_EQ(s.captureMode, "");
  EXPECT_EQ(s.nativeSquare, 0);
  quitOnThisThread();
}

// The section as a person sees it at the bottom of the tab, at the smallest content DPI and at
// a large one: the four buttons side by side in their columns with their captions inside, the
// status tall enough for each of its texts, all above the footer.
TEST_F(KeyboardRepairTest, TheSectionShowsWholeAtBothContentDPIs) {
  for (const SettingsShot shot : kSmallestAndShrunkContent) {
    SCOPED_TRACE(testing::Message() << shot.contentDPI << " content DPI");
    App& app = startAt(shot.dpi);
    SettingsWindow& s = openSection(app);
    resize(s, shot.width, shot.height);
    ASSERT_EQ(s.contentDPI, shot.contentDPI);
    desktop_->sendMessage(s.hwnd, win::WM_VSCROLL, win::SB_BOTTOM, 0);

    auto& gdi = win::Graphics::of(*desktop_);
    // What the control's own drawing needs for the text: its width on one line, or the height
    // of its lines broken at the words within the control's inner width.
    auto measure = [&](int id, std::string_view text, bool lines) {
      const win::HWND hwnd = control(s, id);
      const win::HDC dc = gdi.getDC(hwnd).value();
      gdi.selectObject(dc, win::HGDIOBJ{static_cast<uint64_t>(desktop_->sendMessage(hwnd, win::WM_GETFONT, 0, 0))});
      const win::RECT rect = state(s, id).rect;
      win::RECT room{0, 0, rect.right - rect.left - 6, 0};
      gdi.drawText(dc, utf16::fromUtf8(text), room,
                   win::DT_CALCRECT | win::DT_NOPREFIX | (lines ? win::DT_WORDBREAK : win::DT_SINGLELINE));
      gdi.releaseDC(hwnd, dc);
      return lines ? room.bottom - room.top : room.right - room.left;
    };

    const win::RECT feedback = state(s, idSettingsMapping).rect;
    win::RECT previous{};
    for (int id = idSettingsNativeSquare; id <= idSettingsNativeUndo; ++id) {
      const win::ControlState button = state(s, id);
      EXPECT_TRUE(button.visible) << id;
      const int width = button.rect.right - button.rect.left;
      EXPECT_LE(measure(id, utf16::toUtf8(button.text), false), width - 6) << utf16::toUtf8(button.text);
      if (id != idSettingsNativeSquare) {
        EXPECT_EQ(button.rect.top, previous.top) << "one row";
        EXPECT_LT(previous.right, button.rect.left) << id << " reaches into the column before";
        EXPECT_EQ(width, previous.right - previous.left) << "columns of one width";
      }
      EXPECT_LE(button.rect.bottom, feedback.top) << id;
      previous = button.rect;
    }
    EXPECT_FALSE(state(s, idSettingsNativeApply).enabled);

    const win::ControlState status = state(s, idSettingsNativeStatus);
    EXPECT_TRUE(status.visible);
    EXPECT_GT(status.rect.top, previous.bottom);
    EXPECT_LE(status.rect.bottom, feedback.top);
    // The section's own lines lie apart from one another and from its button.
    const int lines[] = {idSettingsKeyboardDisclosure, -3032, -3033, idSettingsNativeSquare, idSettingsNativeStatus};
    for (size_t i = 0; i + 1 < std::size(lines); ++i) {
      EXPECT_LE(state(s, lines[i]).rect.bottom, state(s, lines[i + 1]).rect.top) << lines[i];
    }
    const char* const texts[] = {
        kOpenStatus, kMsgNativeLayoutMismatch, kMsgNativeNotConfirmed, kMsgRepairInjectedKey, kMsgNativeRepairStarted,
        "Appuie une fois sur la touche marquée « ² » du clavier branché à ce PC. Échap annule.",
        "Code reçu : E01D. Ce test concerne uniquement les touches ² et <. Aucun réglage changé."};
    for (const char* text : texts) {
      EXPECT_LE(measure(idSettingsNativeStatus, text, true), status.rect.bottom - status.rect.top) << text;
    }
    quitOnThisThread();
  }
}

const nativekeys::Snapshot kCapsToControl{true, nativekeys::testing::mapOf({{0x3A, 0x1D}})};

class KeyboardRepairRequestTest : public KeyboardRepairTest {
 protected:
  // The section with the swap confirmed by the two tests, on the machine registry below.
  SettingsWindow& confirmed(App& app) {
    SettingsWindow& s = openSection(app);
    app.registry = machine_.get();
    test(s, idSettingsNativeSquare, nativekeys::lessScan);
    test(s, idSettingsNativeLess, nativekeys::squareScan);
    EXPECT_TRUE(state(s, idSettingsNativeApply).enabled);
    return s;
  }
  void write(const nativekeys::Snapshot& map) { ASSERT_TRUE(repair().writeMap(map)); }
  nativekeys::Snapshot map() { return repair().readMap().value(); }
  nativeRepairRegistry repair() { return systemNativeRepair(*machine_); }
  std::u16string program(App& app) { return utf16::fromUtf8(app.programSettings->executablePath().value()); }

  // Elevated, so that a test can lay out the map and the backup the interface reads; the map's
  // key exists on every Windows.
  static std::unique_ptr<win::SimulatedRegistry> freshMachine() {
    auto machine = std::make_unique<win::SimulatedRegistry>(win::RegistryOptions{.file = "", .elevated = true});
    const win::HKEY key =
        machine->regCreateKeyEx(win::HKEY_LOCAL_MACHINE, kScancodeMapPath, 0, win::KEY_SET_VALUE).value();
    EXPECT_TRUE(machine->regCloseKey(key));
    return machine;
  }
  std::unique_ptr<win::SimulatedRegistry> machine_ = freshMachine();
};

// "Corriger sur ce PC…" asks first, then starts this program elevated with the fingerprint of
// the map it read and leaves the map to it; a new test is needed for the next request.
TEST_F(KeyboardRepairRequestTest, EnableAsksThenStartsTheElevatedCopyOnTheMapRead) {
  App& app = startOnThisThread();
  SettingsWindow& s = confirmed(app);
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeApply);

  const std::vector<win::ShownBox> boxes = person().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, s.hwnd);
  EXPECT_EQ(boxes[0].caption, u"Clavier local Windows");
  EXPECT_EQ(boxes[0].type, win::MB_YESNO | win::MB_ICONQUESTION);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text),
            "Échanger les touches ² et < sur ce PC ?\r\n\r\n"
            "Le réglage s’applique à tous les claviers et utilisateurs Windows, même lorsque Dariro est fermé. Les "
            "autres remappages (Ctrl / Windows, etc.) sont conservés.\r\n\r\n"
            "Windows demandera l’autorisation administrateur. Un redémarrage du PC sera nécessaire. Tes attributions "
            "Mac restent inchangées.");
  const std::vector<win::ShellRun> runs = person().shellRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].hwnd, s.hwnd);
  EXPECT_EQ(runs[0].verb, u"runas");
  EXPECT_EQ(runs[0].file, program(app));
  // No map yet: the SHA-256 of the one byte 0.
  EXPECT_EQ(runs[0].parameters,
            u"--repair-apple-iso enable 6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
  EXPECT_EQ(runs[0].directory, u"");
  EXPECT_EQ(runs[0].show, win::SW_SHOWNORMAL);

  EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeRepairStarted);
  EXPECT_EQ(s.nativeSquare, 0);
  EXPECT_EQ(s.nativeLess, 0);
  EXPECT_FALSE(state(s, idSettingsNativeApply).enabled);
  EXPECT_EQ(map(), nativekeys::Snapshot{}) << "the interface writes nothing itself";
  click(s, idSettingsNativeApply);
  EXPECT_EQ(person().shellRuns().size(), 1u) << "nothing without a new test";
  quitOnThisThread();
}

TEST_F(KeyboardRepairRequestTest, RestoreNeedsNoTestAndNamesTheCorrectedMap) {
  App& app = startOnThisThread();
  SettingsWindow& s = openSection(app);
  app.registry = machine_.get();
  write(kCapsToControl);
  ASSERT_TRUE(repair().apply("enable", kCapsToControl.Fingerprint()));
  const nativekeys::Snapshot corrected = map();
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeUndo);

  const std::vector<win::ShownBox> boxes = person().shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(utf16::toUtf8(boxes[0].text).starts_with("Annuler l’échange ² et < ajouté par Vrel sur ce PC ?\r\n\r\n"));
  const std::vector<win::ShellRun> runs = person().shellRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].parameters, utf16::fromUtf8("--repair-apple-iso restore " + corrected.Fingerprint()));
  EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeRepairStarted);
  quitOnThisThread();
}

// What the dry run finds wrong shows in the status as it reads, before any question.
TEST_F(KeyboardRepairRequestTest, DryRunErrorsShowInTheStatusAndAskNothing) {
  struct Case {
    const char* name;
    int button;
    std::function<void()> setUp;
    const char* status;
  };
  const Case cases[] = {
      {"enable on a map that already moves ²", idSettingsNativeApply,
       [&] { write({true, nativekeys::testing::mapOf({{0x3A, 0x1D}, {0x29, 0x1D}})}); },
       "les touches ² / < sont déjà impliquées dans un remappage Windows (code 0029 → 001D) ; corrige ce conflit "
       "dans l’outil d’origine"},
      {"enable on a map with a broken header", idSettingsNativeApply,
       [&] { write({true, std::string(4, '\1') + nativekeys::testing::mapOf({}).substr(4)}); }, "Scancode Map invalide : en-tête"},
      {"restore without a correction", idSettingsNativeUndo, [&] { write(kCapsToControl); },
       "aucune correction Vrel à annuler"},
      {"restore after another tool changed the corrected map", idSettingsNativeUndo,
       [&] {
         ASSERT_TRUE(repair().apply("enable", nativekeys::Snapshot{}.Fingerprint()));
         write(kCapsToControl);
       },
       "le remappage Windows a changé depuis la correction ; restauration annulée pour conserver ces changements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_ = freshMachine();
    App& app = startOnThisThread();
    SettingsWindow& s = confirmed(app);
    c.setUp();
    click(s, c.button);
    EXPECT_EQ(text(s, idSettingsNativeStatus), c.status);
    EXPECT_TRUE(person().shownBoxes().empty());
    EXPECT_TRUE(person().shellRuns().empty());
    EXPECT_TRUE(state(s, idSettingsNativeApply).enabled) << "the tests stand";
    quitOnThisThread();
  }
}

// A "no", a layout changed since the test, a program path that cannot be read and an elevation
// refused or failing each leave the tests standing for another try.
TEST_F(KeyboardRepairRequestTest, WhatStopsTheRequestKeepsTheTests) {
  App& app = startOnThisThread();
  SettingsWindow& s = confirmed(app);
  person().scriptAnswers({win::IDNO});
  click(s, idSettingsNativeApply);
  EXPECT_EQ(person().shownBoxes().size(), 1u);
  EXPECT_TRUE(person().shellRuns().empty());
  EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeSwapConfirmed);

  person().scriptShellResults({5});
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeApply);
  EXPECT_EQ(text(s, idSettingsNativeStatus), "Correction non lancée ou autorisation refusée (5, Access is denied.).");

  desktop_->failCall("ShellExecuteW", win::ERROR_NOT_ENOUGH_MEMORY);
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeApply);
  EXPECT_EQ(text(s, idSettingsNativeStatus),
            "Correction non lancée ou autorisation refusée (8, Not enough memory resources are available to process "
            "this command.).");
  EXPECT_EQ(person().shellRuns().size(), 1u) << "the failing call was not made";

  // A program that no longer matches the signed inventory is never started elevated.
  std::ofstream(app.programSettings->executablePath().value(), std::ios::app) << "x";
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeApply);
  EXPECT_EQ(text(s, idSettingsNativeStatus), uinode::kMsgIntegrity);
  EXPECT_EQ(person().shellRuns().size(), 1u);

  uinode::NodeChannelSettings noPath = *app.programSettings;
  noPath.executablePath = []() -> Result<std::string> { return std::unexpected(Error("no program path")); };
  app.programSettings = &noPath;
  person().scriptAnswers({win::IDYES});
  click(s, idSettingsNativeApply);
  EXPECT_EQ(text(s, idSettingsMapping), "no program path");
  EXPECT_EQ(person().shellRuns().size(), 1u);
  EXPECT_EQ(s.nativeSquare, nativekeys::lessScan);
  EXPECT_TRUE(state(s, idSettingsNativeApply).enabled);

  person().setKeyboardLayout(desktop_->getCurrentThreadId(), win::kLayoutUnitedStates);
  click(s, idSettingsNativeApply);
  EXPECT_EQ(text(s, idSettingsNativeStatus), kMsgNativeLayoutChanged);
  EXPECT_EQ(person().shownBoxes().size(), 5u) << "no question on another layout";
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui
