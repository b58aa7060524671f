#include "filenaming/name_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/utf16.h"
#include "clipboardformats/png_codec.h"
#include "filenaming/name_dialog_template.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/window_constants.h"

namespace vrel::filenaming {
namespace {

using namespace std::chrono_literals;

// Reads the template back field by field, as the dialog manager does.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<std::byte>& bytes) : bytes_(bytes) {}
  template <typename T>
  T get() {
    T value{};
    EXPECT_LE(at_ + sizeof(T), bytes_.size());
    if (at_ + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::u16string text() {
    std::u16string out;
    for (char16_t c = get<char16_t>(); c != 0 && at_ < bytes_.size(); c = get<char16_t>()) out.push_back(c);
    return out;
  }
  size_t at() const { return at_; }
  void skipTo(size_t offset) { at_ = offset; }

 private:
  const std::vector<std::byte>& bytes_;
  size_t at_ = 0;
};

TEST(NameDialogTemplate, ReadsBackAsTheDialogAndItsFiveItems) {
  const std::vector<std::byte> bytes = nameDialogTemplate(u".png");
  TemplateReader r(bytes);
  EXPECT_EQ(r.get<uint32_t>(), 0x80C800C0u);
  EXPECT_EQ(r.get<uint32_t>(), 0u);
  EXPECT_EQ(r.get<uint16_t>(), 5);
  for (int16_t expected : {0, 0, 300, 112}) EXPECT_EQ(r.get<int16_t>(), expected);
  EXPECT_EQ(r.get<uint16_t>(), 0);  // menu
  EXPECT_EQ(r.get<uint16_t>(), 0);  // class
  EXPECT_EQ(r.text(), u"Nommer avant de coller");
  EXPECT_EQ(r.get<uint16_t>(), 9);
  EXPECT_EQ(r.text(), u"Segoe UI");

  struct Item {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id, atom;
    std::u16string text;
  };
  const Item items[] = {
      {0x50000000, 10, 10, 280, 14, 100, 0x82, u"Nom du fichier — extension conservée : .png"},
      {0x50810080, 10, 29, 280, 18, 101, 0x81, u""},
      {0x50000000, 10, 51, 280, 22, 102, 0x82, u""},
      {0x50010000, 140, 83, 70, 20, 2, 0x80, u"Annuler"},
      {0x50010001, 220, 83, 70, 20, 1, 0x80, u"Coller"},
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.id);
    const size_t aligned = (r.at() + 3) & ~size_t{3};
    for (size_t gap = r.at(); gap < aligned; ++gap) EXPECT_EQ(bytes.at(gap), std::byte{0});
    r.skipTo(aligned);
    EXPECT_EQ(r.get<uint32_t>(), item.style);
    EXPECT_EQ(r.get<uint32_t>(), 0u);
    for (int16_t v : {item.x, item.y, item.cx, item.cy}) EXPECT_EQ(r.get<int16_t>(), v);
    EXPECT_EQ(r.get<uint16_t>(), item.id);
    EXPECT_EQ(r.get<uint16_t>(), 0xFFFF);
    EXPECT_EQ(r.get<uint16_t>(), item.atom);
    EXPECT_EQ(r.text(), item.text);
    EXPECT_EQ(r.get<uint16_t>(), 0);  // creation data
  }
  EXPECT_EQ(r.at(), bytes.size());
}

TEST(NameDialogPlacement, GoesRightOfAndBelowThePointerAndStaysInTheWorkArea) {
  const win::RECT dialog{0, 0, 525, 224};
  // A second screen left of the primary, its taskbar at the top.
  const win::RECT work{-1600, 40, 0, 900};
  struct Case {
    const char* name;
    win::POINT pointer;
    std::optional<win::RECT> work;
    win::POINT topLeft;
  };
  const Case cases[] = {
      {"middle", {-1000, 300}, work, {-988, 316}},
      {"top left", {-1600, 40}, work, {-1588, 56}},
      {"top right", {-5, 45}, work, {-525, 61}},
      {"bottom left", {-1595, 895}, work, {-1583, 676}},
      {"bottom right", {-1, 899}, work, {-525, 676}},
      {"above and left of it", {-1700, 0}, work, {-1600, 40}},
      {"no work area known", {-1, 899}, std::nullopt, {11, 915}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const win::RECT placed = placeNearPointer(c.pointer, dialog, c.work);
    EXPECT_EQ(placed.left, c.topLeft.x);
    EXPECT_EQ(placed.top, c.topLeft.y);
    EXPECT_EQ(placed.right - placed.left, 525);
    EXPECT_EQ(placed.bottom - placed.top, 224);
  }
}

bool ink(const clipboardformats::Image& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return p[0] < 100 && p[1] < 100 && p[2] < 100;
}
bool colour(const clipboardformats::Image& image, int x, int y, win::COLORREF c) {
  const uint8_t* p = image.pixel(x, y);
  return win::RGB(p[0], p[1], p[2]) == c;
}

// An explorer window in front, a dialog task opening the name dialog over it, and the person.
class NameDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphics_ = &win::Graphics::of(*desktop_);
    win::ForeignWindow explorer;
    explorer.className = u"CabinetWClass";
    explorer.processId = 4000;
    explorer.imageName = u"C:\\Windows\\explorer.exe";
    explorer.rect = {100, 100, 900, 700};
    owner_ = person().createWindow(explorer);
    ASSERT_TRUE(person().setForeground(owner_));
  }
  void TearDown() override {
    if (task_.joinable()) {
      if (win::HWND open = dialog_.open(); open != win::kNoWindow) (void)desktop_->postMessage(open, win::WM_CLOSE, 0, 0);
      task_.join();
    }
  }
  win::Driver& person() { return desktop_->driver(); }
  void open(std::string stem, std::string extension) {
    done_ = false;
    task_ = std::thread([this, stem, extension] {
      result_ = dialog_.show(owner_, stem, extension);
      done_ = true;
    });
  }
  bool finished() {
    for (int i = 0; i < 5000 && !done_; ++i) std::this_thread::sleep_for(1ms);
    if (done_) task_.join();
    return done_;
  }
  win::ShownBox waitForDialog() {
    win::ShownBox box = person().waitForBox().value();
    EXPECT_TRUE(person().waitIdle(box.thread));
    return box;
  }
  win::ControlState control(const win::ShownBox& box, int id) {
    return person().controlState(person().control(box.window, id).value());
  }
  void press(uint8_t vk) {
    ASSERT_TRUE(person().keyVk(vk, true));
    ASSERT_TRUE(person().keyVk(vk, false));
  }

  std::shared_ptr<win::Desktop> desktop_ = win::Desktop::create();
  win::Graphics* graphics_ = nullptr;
  win::HWND owner_{};
  std::atomic<bool> enabled_{true};
  NameDialog dialog_{*desktop_, enabled_};
  std::thread task_;
  Result<std::string> result_ = std::string();
  std::atomic<bool> done_{false};
};

TEST_F(NameDialogTest, ShowsTheSuggestionSelectedAndReturnsTheAcceptedName) {
  ASSERT_TRUE(person().moveTo(300, 200));
  open("Texte-2026-03-04-090507", ".txt");
  const win::ShownBox box = waitForDialog();
  EXPECT_EQ(box.kind, "dialog");
  EXPECT_EQ(box.caption, u"Nommer avant de coller");
  EXPECT_EQ(box.owner, owner_);
  EXPECT_EQ(dialog_.open(), box.window);
  const std::u16string label = u"Nom du fichier — extension conservée : .txt";
  EXPECT_EQ(control(box, kLabelId).text, label);
  EXPECT_EQ(control(box, kFileNameError).text, u"");
  const win::ControlState edit = control(box, kFileNameEdit);
  EXPECT_EQ(edit.text, u"Texte-2026-03-04-090507");
  EXPECT_TRUE(edit.focused);
  const win::HWND editWindow = person().control(box.window, kFileNameEdit).value();
  EXPECT_EQ(desktop_->sendMessage(editWindow, win::EM_GETLIMITTEXT, 0, 0), 170);
  win::DWORD from = 9, to = 0;
  desktop_->sendMessage(editWindow, win::EM_GETSEL, reinterpret_cast<win::WPARAM>(&from), reinterpret_cast<win::LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, edit.text.size());
  // Right of and below the pointer.
  const win::RECT placed = desktop_->getWindowRect(box.window).value();
  EXPECT_EQ(placed.left, 312);
  EXPECT_EQ(placed.top, 216);

  // What the person sees, through a PNG and back.
  const auto png = win::snapshotPNG(graphics_->snapshotWindow(box.window).value()).value();
  const clipboardformats::Image image = clipboardformats::decodePNG(png).value();
  ASSERT_EQ(image.width, placed.right - placed.left);
  auto local = [&](const win::ControlState& c) {
    return win::RECT{c.rect.left - placed.left, c.rect.top - placed.top, c.rect.right - placed.left, c.rect.bottom - placed.top};
  };
  auto inkColumns = [&](const win::RECT& r, int& first, int& last) {
    first = r.right;
    last = r.left - 1;
    for (int x = r.left; x < r.right; ++x) {
      for (int y = r.top; y < r.bottom; ++y) {
        if (ink(image, x, y)) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
  };
  // The label's text runs as far as the whole label with its extension measures.
  const win::RECT labelRect = local(control(box, kLabelId));
  const win::HWND labelWindow = person().control(box.window, kLabelId).value();
  win::HDC measure = graphics_->getDC(labelWindow).value();
  const int labelWidth = graphics_->getTextExtentPoint32(measure, label).value().cx;
  const int withoutExtension = graphics_->getTextExtentPoint32(measure, label.substr(0, label.size() - 4)).value().cx;
  graphics_->releaseDC(labelWindow, measure);
  int first = 0, last = 0;
  inkColumns(labelRect, first, last);
  EXPECT_LE(first, labelRect.left + 6);
  EXPECT_GT(last, labelRect.left + withoutExtension + 3);
  EXPECT_LE(last, labelRect.left + 3 + labelWidth);
  // The stem selected: white glyphs on the highlight, and white field past its end.
  const win::RECT editRect = local(edit);
  const int middle = (editRect.top + editRect.bottom) / 2;
  int highlighted = 0, whiteInside = 0;
  for (int x = editRect.left + 1; x < editRect.right - 1; ++x) {
    for (int y = editRect.top + 1; y < editRect.bottom - 1; ++y) {
      if (colour(image, x, y, win::RGB(0, 120, 215))) ++highlighted;
      if (x > editRect.left + 4 && x < editRect.left + 120 && y > editRect.top + 4 && y < editRect.bottom - 4 &&
          colour(image, x, y, win::RGB(255, 255, 255))) {
        ++whiteInside;
      }
    }
  }
  EXPECT_GT(highlighted, 1000);
  EXPECT_GT(whiteInside, 100);  // the selected glyphs
  EXPECT_FALSE(colour(image, editRect.right - 10, middle, win::RGB(0, 120, 215)));
  EXPECT_TRUE(colour(image, editRect.right - 10, middle, win::RGB(255, 255, 255)));
  // Its border, darker than the field and the dialog.
  EXPECT_LT(image.pixel(editRect.left, middle)[0], 200);
  // Both buttons: framed, their words drawn inside, "Coller" right of "Annuler".
  const win::RECT cancel = local(control(box, win::IDCANCEL));
  const win::RECT paste = local(control(box, win::IDOK));
  EXPECT_LT(cancel.right, paste.left);
  for (const win::RECT& button : {cancel, paste}) {
    EXPECT_TRUE(colour(image, button.left, (button.top + button.bottom) / 2, win::RGB(160, 160, 160)));
    inkColumns(win::RECT{button.left + 2, button.top + 2, button.right - 2, button.bottom - 2}, first, last);
    EXPECT_GT(first, button.left + 5);
    EXPECT_LT(last, button.right - 5);
    EXPECT_GT(last - first, 20);
  }
  // The error line is empty.
  inkColumns(local(control(box, kFileNameError)), first, last);
  EXPECT_GT(first, last);

  // Typing replaces the selection; Enter presses "Coller".
  ASSERT_TRUE(person().typeText("  Rapport final "));
  press(win::VK_RETURN);
  ASSERT_TRUE(finished());
  EXPECT_EQ(result_.value(), "Rapport final.txt");
  EXPECT_EQ(dialog_.open(), win::kNoWindow);
  EXPECT_TRUE(desktop_->isWindowEnabled(owner_));
}

TEST_F(NameDialogTest, AnInvalidNameShowsTheRuleAndKeepsTheDialog) {
  open("Image-2026-03-04-090507", ".png");
  const win::ShownBox box = waitForDialog();
  EXPECT_EQ(control(box, kLabelId).text, u"Nom du fichier — extension conservée : .png");
  for (const char* typed : {"a:b", "COM1", "con.backup", "a."}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(desktop_->setWindowText(person().control(box.window, kFileNameEdit).value(), u""));
    ASSERT_TRUE(person().typeInto(box.window, kFileNameEdit, typed));
    ASSERT_TRUE(person().clickControl(box.window, win::IDOK));
    EXPECT_EQ(control(box, kFileNameError).text, kInvalidNameMessage);
    EXPECT_TRUE(desktop_->isWindow(box.window));
    EXPECT_FALSE(done_);
  }
  // The error line is drawn.
  const auto image = graphics_->snapshotWindow(box.window).value();
  const win::RECT placed = desktop_->getWindowRect(box.window).value();
  const win::ControlState error = control(box, kFileNameError);
  int inked = 0;
  for (int x = error.rect.left; x < error.rect.right; ++x) {
    for (int y = error.rect.top; y < error.rect.bottom; ++y) inked += ink(image, x - placed.left, y - placed.top);
  }
  EXPECT_GT(inked, 50);
  // Typing stops at 170 characters.
  ASSERT_TRUE(desktop_->setWindowText(person().control(box.window, kFileNameEdit).value(), u""));
  ASSERT_TRUE(person().typeInto(box.window, kFileNameEdit, std::string(175, 'x')));
  EXPECT_EQ(control(box, kFileNameEdit).text, std::u16string(170, u'x'));
  ASSERT_TRUE(person().clickControl(box.window, win::IDOK));
  ASSERT_TRUE(finished());
  EXPECT_EQ(result_.value(), std::string(170, 'x') + ".png");
}

TEST_F(NameDialogTest, CancelCloseAndSwitchingOffGiveNoName) {
  struct Case {
    const char* name;
    std::function<void(const win::ShownBox&)> act;
  };
  const Case cases[] = {
      {"Annuler", [&](const win::ShownBox& box) { ASSERT_TRUE(person().clickControl(box.window, win::IDCANCEL)); }},
      {"Escape", [&](const win::ShownBox&) { press(win::VK_ESCAPE); }},
      {"close box", [&](const win::ShownBox& box) { ASSERT_TRUE(person().closeWindow(box.window)); }},
      // What switching the prompt off does to an open dialog.
      {"switched off", [&](const win::ShownBox& box) { ASSERT_TRUE(desktop_->postMessage(box.window, win::WM_CLOSE, 0, 0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open("Document-2026-03-04-090507", ".pdf");
    const win::ShownBox box = waitForDialog();
    ASSERT_TRUE(person().typeText("changed"));
    c.act(box);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_.value(), "");
    EXPECT_EQ(dialog_.open(), win::kNoWindow);
  }
  // Switched off before it opened: it closes at once.
  enabled_ = false;
  open("Texte-2026-03-04-090507", ".txt");
  ASSERT_TRUE(finished());
  EXPECT_EQ(result_.value(), "");
}

TEST_F(NameDialogTest, OpensInsideTheWorkAreaOfTheScreenUnderThePointer) {
  person().setScreens({{win::RECT{0, 0, 1920, 1080}, win::RECT{0, 0, 1920, 1040}, 96},
                       {win::RECT{-1280, 0, 0, 1024}, win::RECT{-1280, 30, 0, 1024}, 96}});
  struct Case {
    win::POINT pointer;
    win::POINT topLeft;
  };
  const Case cases[] = {{{1915, 1075}, {1920 - 525, 1040 - 224}}, {{-1278, 2}, {-1266, 30}}, {{-3, 1020}, {-525, 800}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer.x);
    ASSERT_TRUE(person().moveTo(c.pointer.x, c.pointer.y));
    open("Texte-2026-03-04-090507", ".txt");
    const win::ShownBox box = waitForDialog();
    const win::RECT placed = desktop_->getWindowRect(box.window).value();
    EXPECT_EQ(placed.left, c.topLeft.x);
    EXPECT_EQ(placed.top, c.topLeft.y);
    press(win::VK_ESCAPE);
    ASSERT_TRUE(finished());
  }
}

TEST_F(NameDialogTest, ADialogThatCannotOpenIsAnError) {
  desktop_->failCall("DialogBoxIndirectParamW", win::ERROR_NOT_ENOUGH_MEMORY);
  open("Texte", ".txt");
  ASSERT_TRUE(finished());
  ASSERT_FALSE(result_);
  EXPECT_EQ(result_.error().text(),
            std::string(kErrCannotOpenDialog) + win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text());
  EXPECT_EQ(dialog_.open(), win::kNoWindow);
}

}  // namespace
}  // namespace vrel::filenaming
