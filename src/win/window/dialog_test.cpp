// Modal dialogs from in-memory templates and message boxes: what they show, how the person
// answers them, and the messages their loops keep dispatching.
#include <gtest/gtest.h>

#include <cstring>

#include "win/desktop.h"
#include "win/dialog_template.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Recorder;
using test_support::UiThread;

// The file-name dialog of the clipboard agent.
std::vector<std::byte> nameDialog() {
  DialogTemplateWriter w(0x80C800C0, 5, {0, 0, 300, 112}, u"Nommer avant de coller", 9, u"Segoe UI");
  w.item(0, {10, 10, 280, 14}, 100, 0x82, u"Nom du fichier — extension conservée : .txt");
  w.item(0x00810080, {10, 29, 280, 18}, 101, 0x81, u"");
  w.item(0, {10, 51, 280, 22}, 102, 0x82, u"");
  w.item(0x00010000, {140, 83, 70, 20}, IDCANCEL, 0x80, u"Annuler");
  w.item(0x00010001, {220, 83, 70, 20}, IDOK, 0x80, u"Coller");
  return w.take();
}

class Dialogs : public test_support::DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    ui_.run([&] { owner_ = recordedWindow(u"explorer", RECT{0, 0, 900, 700}); });
    ASSERT_TRUE(d_->setForegroundWindow(owner_));
  }
  // Opens the name dialog on the user-interface thread; its result lands in `result_`.
  void openNameDialog() {
    ui_.start([this] {
      DLGPROC proc = [this](HWND dlg, UINT msg, WPARAM wParam, LPARAM) -> intptr_t {
        if (msg == WM_INITDIALOG) {
          HWND edit = d_->getDlgItem(dlg, 101);
          (void)d_->setDlgItemText(dlg, 101, u"Texte-2026");
          d_->sendMessage(edit, EM_LIMITTEXT, 170, 0);
          d_->sendMessage(edit, EM_SETSEL, 0, -1);
          d_->setFocus(edit);
          return 0;
        }
        if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
          typed_ = d_->getWindowText(d_->getDlgItem(dlg, 101));
          (void)d_->endDialog(dlg, 1);
          return 1;
        }
        if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
          (void)d_->endDialog(dlg, 0);
          return 1;
        }
        return 0;
      };
      auto bytes = nameDialog();
      result_ = d_->dialogBoxIndirectParam(HINSTANCE{}, bytes, owner_, proc, 0);
      done_ = true;
    });
  }
  bool waitDone() { return waitFor(done_); }
  HWND owner_{};
  std::u16string typed_;
  Result<intptr_t> result_ = 0;
  std::atomic<bool> done_ = false;
};

TEST_F(Dialogs, ATemplateBecomesAModalDialogThatEnterConfirms) {
  openNameDialog();
  ShownBox box = person_.waitForBox().value();
  EXPECT_EQ(box.kind, "dialog");
  EXPECT_EQ(box.caption, u"Nommer avant de coller");
  EXPECT_EQ(box.owner, owner_);
  EXPECT_FALSE(d_->isWindowEnabled(owner_));
  struct Item {
    int id;
    std::u16string_view cls;
    std::u16string_view text;
  };
  for (const Item& item : {Item{100, WC_STATIC, u"Nom du fichier — extension conservée : .txt"}, Item{101, WC_EDIT, u"Texte-2026"},
                           Item{102, WC_STATIC, u""}, Item{IDCANCEL, WC_BUTTON, u"Annuler"}, Item{IDOK, WC_BUTTON, u"Coller"}}) {
    SCOPED_TRACE(item.id);
    ControlState state = person_.controlState(person_.control(box.window, item.id).value());
    EXPECT_EQ(state.className, item.cls);
    EXPECT_EQ(state.text, item.text);
    EXPECT_TRUE(state.visible);
  }
  ControlState edit = person_.controlState(person_.control(box.window, 101).value());
  EXPECT_TRUE(edit.focused);
  // Dialog units of a 9-point face: 280 by 18 units are 490 by 36 pixels.
  EXPECT_EQ(edit.rect.right - edit.rect.left, 490);
  EXPECT_EQ(edit.rect.bottom - edit.rect.top, 36);
  // Typing replaces the selected suggestion; Enter presses the default button.
  ASSERT_TRUE(person_.typeText("note"));
  ASSERT_TRUE(person_.keyVk(VK_RETURN, true));
  ASSERT_TRUE(person_.keyVk(VK_RETURN, false));
  ASSERT_TRUE(waitDone());
  EXPECT_EQ(result_.value(), 1);
  EXPECT_EQ(typed_, u"note");
  EXPECT_TRUE(d_->isWindowEnabled(owner_));
  EXPECT_FALSE(d_->isWindow(box.window));
  EXPECT_EQ(person_.shownBoxes().back().answer, 1);
}

TEST_F(Dialogs, EscapeAndTheCloseBoxCancel) {
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox ? "close box" : "Escape");
    done_ = false;
    openNameDialog();
    ShownBox box = person_.waitForBox().value();
    if (closeBox) {
      ASSERT_TRUE(person_.closeWindow(box.window));
    } else {
      ASSERT_TRUE(person_.keyVk(VK_ESCAPE, true));
      ASSERT_TRUE(person_.keyVk(VK_ESCAPE, false));
    }
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(result_.value(), 0);
  }
}

TEST_F(Dialogs, ABadTemplateOrAFailingCallOpensNothing) {
  auto bytes = nameDialog();
  ui_.run([&] {
    std::vector<std::byte> cut(bytes.begin(), bytes.begin() + 60);
    EXPECT_EQ(errorCode(d_->dialogBoxIndirectParam(HINSTANCE{}, cut, owner_, {}, 0).error()), ERROR_INVALID_PARAMETER);
    d_->failCall("DialogBoxIndirectParamW", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(errorCode(d_->dialogBoxIndirectParam(HINSTANCE{}, bytes, owner_, {}, 0).error()), ERROR_NOT_ENOUGH_MEMORY);
  });
  EXPECT_TRUE(person_.shownBoxes().empty());
  EXPECT_TRUE(d_->isWindowEnabled(owner_));
}

TEST_F(Dialogs, AMessageBoxKeepsDispatchingUntilThePersonAnswers) {
  std::atomic<int> answer = 0;
  ui_.start([&] {
    answer = d_->messageBox(owner_, u"Effacer définitivement tout l’historique chiffré ?", u"Vrel Dariro",
                            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
                 .value_or(-1);
  });
  ShownBox box = person_.waitForBox().value();
  EXPECT_EQ(box.kind, "message_box");
  EXPECT_EQ(box.text, u"Effacer définitivement tout l’historique chiffré ?");
  EXPECT_EQ(box.type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  // A node event posted meanwhile is handled while the box is open.
  ASSERT_TRUE(d_->postMessage(owner_, WM_APP + 1, 0, 0));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(rec_.heard(WM_APP + 1).size(), 1u);
  EXPECT_EQ(answer.load(), 0);
  // Escape does nothing in a box without a cancel button; Enter takes the default, "Non".
  ASSERT_TRUE(person_.keyVk(VK_ESCAPE, true));
  ASSERT_TRUE(person_.keyVk(VK_ESCAPE, false));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(answer.load(), 0);
  ASSERT_TRUE(person_.answerBox(IDYES));
  for (int i = 0; i < 5000 && answer == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(answer.load(), IDYES);
  EXPECT_EQ(person_.shownBoxes().back().answer, IDYES);
  EXPECT_TRUE(d_->isWindowEnabled(owner_));
}

TEST_F(Dialogs, AScriptedAnswerIsTakenAtOnce) {
  person_.scriptAnswers({IDNO, IDOK});
  ui_.run([&] {
    EXPECT_EQ(d_->messageBox(owner_, u"Question ?", u"Règle d’application", MB_YESNO | MB_ICONEXCLAMATION).value(), IDNO);
    EXPECT_EQ(d_->messageBox(kNoWindow, u"Impossible de créer la fenêtre Windows", u"Vrel Dariro", MB_ICONWARNING).value(),
              IDOK);
  });
  auto boxes = person_.shownBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, u"Règle d’application");
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[1].text, u"Impossible de créer la fenêtre Windows");
}

}  // namespace
}  // namespace vrel::win
