// The standard controls: what each tells its parent, for the program's calls and for the
// person's clicks, drags and typing.
#include <gtest/gtest.h>

#include "base/utf16.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/gdi/graphics.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

using test_support::Heard;
using test_support::Recorder;
using test_support::UiThread;

// The notification codes of WM_COMMAND the parent heard from the control.
std::vector<uint16_t> commands(Recorder& rec, HWND control) {
  std::vector<uint16_t> out;
  for (const Heard& h : rec.heard(WM_COMMAND)) {
    if (h.lParam == static_cast<LPARAM>(control)) out.push_back(HIWORD(h.wParam));
  }
  return out;
}

// The codes of WM_HSCROLL the parent heard.
std::vector<uint16_t> scrolls(Recorder& rec) {
  std::vector<uint16_t> out;
  for (const Heard& h : rec.heard(WM_HSCROLL)) out.push_back(LOWORD(h.wParam));
  return out;
}

struct Form {
  Desktop& d;
  Recorder rec;
  HWND window{};
  explicit Form(Desktop& desktop) : d(desktop), rec(desktop) {}
  void open() {
    rec.registerClass();
    window = d.createWindowEx(0, u"Recorder", u"form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, kNoWindow,
                              HINSTANCE{})
                 .value();
    ASSERT_TRUE(d.setForegroundWindow(window));
  }
  HWND add(std::u16string_view cls, DWORD style, int id, RECT r = RECT{10, 10, 210, 40}, std::u16string_view text = u"") {
    return d.createWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, window, HINSTANCE{}, static_cast<uint64_t>(id))
        .value();
  }
};

TEST(ControlCalls, OnlyWhatWindowsNotifiesReachesTheParent) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  struct Case {
    const char* name;
    std::u16string_view cls;
    DWORD style;
    UINT message;
    WPARAM wParam;
    std::u16string text;  // sent as lParam when not empty
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {"single-line text", WC_EDIT, ES_AUTOHSCROLL, WM_SETTEXT, 0, u"abc", {EN_CHANGE}},
      {"multi-line text", WC_EDIT, ES_MULTILINE, WM_SETTEXT, 0, u"abc", {}},
      {"replaced selection", WC_EDIT, ES_MULTILINE, EM_REPLACESEL, 0, u"abc", {EN_CHANGE}},
      {"list selection", WC_LISTBOX, LBS_NOTIFY, LB_SETCURSEL, 1, u"", {}},
      {"combo selection", WC_COMBOBOX, CBS_DROPDOWNLIST, CB_SETCURSEL, 1, u"", {}},
      {"check", WC_BUTTON, BS_AUTOCHECKBOX, BM_SETCHECK, BST_CHECKED, u"", {}},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND control = form.add(c.cls, c.style, ++id);
    for (const char16_t* item : {u"zéro", u"un", u"deux"}) {
      d->sendMessage(control, c.cls == WC_LISTBOX ? LB_ADDSTRING : CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    form.rec.clear();
    d->sendMessage(control, c.message, c.wParam, c.text.empty() ? 0 : reinterpret_cast<LPARAM>(c.text.c_str()));
    EXPECT_EQ(commands(form.rec, control), c.codes);
  }
  HWND combo = d->getDlgItem(form.window, 105);
  EXPECT_EQ(d->getWindowText(combo), u"un");
  EXPECT_EQ(d->sendMessage(combo, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(d->sendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST(ControlCalls, EditSelectionLimitAndLines) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  HWND edit = form.add(WC_EDIT, ES_AUTOHSCROLL, 101);
  ASSERT_TRUE(d->setWindowText(edit, u"rapport"));
  d->sendMessage(edit, EM_SETSEL, 0, -1);
  DWORD from = 9, to = 9;
  d->sendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 7u);
  d->sendMessage(edit, EM_LIMITTEXT, 9, 0);
  form.rec.clear();
  d->sendMessage(edit, EM_SETSEL, 7, 7);
  d->sendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u".txt"));
  EXPECT_EQ(d->getWindowText(edit), u"rapport.t");
  EXPECT_EQ(commands(form.rec, edit), (std::vector<uint16_t>{EN_MAXTEXT, EN_CHANGE}));

  HWND console = form.add(WC_EDIT, ES_MULTILINE | ES_READONLY | WS_VSCROLL, 102, RECT{0, 100, 300, 300});
  d->sendMessage(console, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"un\r\ndeux\r\ntrois"));
  EXPECT_EQ(d->sendMessage(console, EM_GETLINECOUNT, 0, 0), 3);
  RECT format{};
  d->sendMessage(console, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format, (RECT{0, 0, 283, 200}));
}

TEST(ControlCalls, PasteTakesTheClipboardsText) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  HWND single = form.add(WC_EDIT, 0, 101);
  HWND multi = form.add(WC_EDIT, ES_MULTILINE, 102, RECT{0, 50, 200, 150});
  HWND readOnly = form.add(WC_EDIT, ES_READONLY, 103, RECT{0, 200, 200, 230});
  auto copied = std::vector{clipboardText("collé\r\nsuite")};
  ASSERT_TRUE(d->driver().copy(copied));
  for (HWND edit : {single, multi, readOnly}) d->sendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(d->getWindowText(single), u"collé");
  EXPECT_EQ(d->getWindowText(multi), u"collé\r\nsuite");
  EXPECT_EQ(d->getWindowText(readOnly), u"");
  EXPECT_EQ(d->driver().clipboard().openThread, 0u);  // closed again
}

TEST(ControlPainting, OwnerDrawnItemsAndColoursAreAskedOfTheParent) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  HWND button = form.add(WC_BUTTON, BS_OWNERDRAW, 1006);
  HWND list = form.add(WC_LISTBOX, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 1001, RECT{0, 50, 200, 90});
  HWND label = form.add(WC_STATIC, SS_LEFT, -7 & 0xFFFF, RECT{0, 100, 200, 120});
  HWND edit = form.add(WC_EDIT, 0, 3001, RECT{0, 130, 200, 150});
  HWND console = form.add(WC_EDIT, ES_READONLY, 3002, RECT{0, 160, 200, 180});
  for (const char16_t* row : {u"a", u"b", u"c"}) d->sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  d->sendMessage(list, LB_SETITEMDATA, 1, 77);
  d->sendMessage(list, LB_SETCURSEL, 1, 0);
  d->sendMessage(list, LB_SETITEMHEIGHT, 0, 20);  // two rows in view
  form.rec.clear();
  for (HWND h : {button, list, label, edit, console}) ASSERT_TRUE(d->updateWindow(h));

  auto drawn = form.rec.heard(WM_DRAWITEM);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].drawItem.CtlType, ODT_BUTTON);
  EXPECT_EQ(drawn[0].drawItem.CtlID, 1006u);
  EXPECT_EQ(drawn[0].drawItem.hwndItem, button);
  EXPECT_NE(drawn[0].drawItem.hDC, HDC{});
  EXPECT_EQ(drawn[1].drawItem.CtlType, ODT_LISTBOX);
  EXPECT_EQ(drawn[1].drawItem.itemID, 0u);
  EXPECT_EQ(drawn[2].drawItem.itemID, 1u);
  EXPECT_EQ(drawn[2].drawItem.itemState & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(drawn[2].drawItem.itemData, 77u);
  EXPECT_EQ(drawn[2].drawItem.rcItem, (RECT{0, 20, 200, 40}));

  auto asked = [&](UINT message) {
    std::vector<HWND> out;
    for (const Heard& h : form.rec.heard(message)) out.push_back(HWND{static_cast<uint64_t>(h.lParam)});
    return out;
  };
  EXPECT_EQ(asked(WM_CTLCOLORSTATIC), (std::vector<HWND>{label, console}));
  EXPECT_EQ(asked(WM_CTLCOLOREDIT), (std::vector<HWND>{edit}));
  EXPECT_EQ(asked(WM_CTLCOLORLISTBOX), (std::vector<HWND>{list}));
}

class PersonAtControls : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.run([&] { form_.open(); });
  }
  template <typename Fn>
  auto onUi(Fn fn) {
    decltype(fn()) out{};
    ui_.run([&] { out = fn(); });
    return out;
  }
  std::shared_ptr<Desktop> d_ = Desktop::create();
  Form form_{*d_};
  UiThread ui_{*d_};
  Driver& person_ = d_->driver();
};

TEST_F(PersonAtControls, ClicksTellTheParentOnce) {
  HWND check = onUi([&] { return form_.add(WC_BUTTON, BS_AUTOCHECKBOX, 1004, RECT{10, 10, 210, 40}); });
  HWND push = onUi([&] { return form_.add(WC_BUTTON, BS_OWNERDRAW, 1006, RECT{10, 50, 210, 80}); });
  ASSERT_TRUE(person_.clickControl(form_.window, 1004));
  ASSERT_TRUE(person_.clickControl(form_.window, 1006));
  EXPECT_EQ(commands(form_.rec, check), (std::vector<uint16_t>{BN_CLICKED}));
  EXPECT_EQ(commands(form_.rec, push), (std::vector<uint16_t>{BN_CLICKED}));
  EXPECT_EQ(person_.controlState(check).checked, static_cast<int64_t>(BST_CHECKED));
  EXPECT_TRUE(person_.controlState(push).focused);
  // A press released outside the button is no click.
  ASSERT_TRUE(person_.drag(push, POINT{5, 5}, POINT{5, 300}));
  EXPECT_EQ(commands(form_.rec, push).size(), 1u);
}

TEST_F(PersonAtControls, TypingFillsAnEditThroughTranslatedCharacters) {
  HWND edit = onUi([&] { return form_.add(WC_EDIT, ES_AUTOHSCROLL, 3001); });
  ASSERT_TRUE(person_.typeInto(form_.window, 3001, "Ab c!"));
  EXPECT_EQ(person_.controlState(edit).text, u"Ab c!");
  EXPECT_EQ(commands(form_.rec, edit).size(), 5u);  // one EN_CHANGE per character
  ASSERT_TRUE(person_.keyVk(VK_BACK, true));
  ASSERT_TRUE(person_.keyVk(VK_BACK, false));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(person_.controlState(edit).text, u"Ab c");
}

TEST_F(PersonAtControls, ASwitchToFrenchReachesEveryWindowAndTypesAccents) {
  HWND edit = onUi([&] { return form_.add(WC_EDIT, ES_AUTOHSCROLL, 3001); });
  HWND panel = onUi([&] { return form_.add(u"Recorder", 0, -1, RECT{10, 50, 210, 80}); });
  person_.setKeyboardLayout(ui_.id(), kLayoutFrench);
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  // The top-level window hears of it, and its children through DefWindowProc.
  for (HWND hwnd : {form_.window, panel}) {
    auto heard = form_.rec.heard(WM_INPUTLANGCHANGE);
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.hwnd == hwnd; }), 1);
    EXPECT_EQ(heard.front().lParam, static_cast<LPARAM>(kLayoutFrench));
  }
  EXPECT_EQ(d_->getKeyboardLayout(ui_.id()), kLayoutFrench);

  // ^ then e, the key left of Z, and the key left of 1.
  ASSERT_TRUE(person_.clickControl(form_.window, 3001));
  for (uint16_t scan : {0x1A, 0x12, 0x10, 0x29}) {
    ASSERT_TRUE(person_.key(scan, false, true));
    ASSERT_TRUE(person_.key(scan, false, false));
  }
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(person_.controlState(edit).text, u"êa²");
}

TEST_F(PersonAtControls, ListRowsAndTheSpaceBelowThem) {
  HWND list = onUi([&] {
    HWND h = form_.add(WC_LISTBOX, LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 1001, RECT{10, 10, 210, 210});
    for (const char16_t* row : {u"Atelier", u"Bureau", u"Salon"}) d_->sendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    d_->sendMessage(h, LB_SETITEMHEIGHT, 0, 30);
    return h;
  });
  ASSERT_TRUE(person_.selectItem(form_.window, 1001, 2));
  EXPECT_EQ(commands(form_.rec, list), (std::vector<uint16_t>{LBN_SELCHANGE}));
  EXPECT_EQ(person_.controlState(list).selected, 2);
  EXPECT_EQ(person_.controlState(list).items, (std::vector<std::u16string>{u"Atelier", u"Bureau", u"Salon"}));
  struct Case {
    const char* name;
    int y;
    int index;
    int outside;
  };
  for (const Case& c : {Case{"first row", 5, 0, 0}, Case{"last row", 89, 2, 0}, Case{"below the rows", 120, 2, 1}}) {
    SCOPED_TRACE(c.name);
    LRESULT at = d_->sendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(20, static_cast<uint16_t>(c.y)));
    EXPECT_EQ(LOWORD(at), c.index);
    EXPECT_EQ(HIWORD(at), c.outside);
  }
  ASSERT_TRUE(person_.doubleClickAt(list, POINT{20, 45}));
  EXPECT_EQ(commands(form_.rec, list), (std::vector<uint16_t>{LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK}));
}

TEST_F(PersonAtControls, AComboBoxChoiceOpensItsListAndPicksARow) {
  HWND combo = onUi([&] {
    HWND h = form_.add(WC_COMBOBOX, CBS_DROPDOWNLIST, 1002, RECT{10, 10, 310, 34});
    for (const char16_t* row : {u"Ce PC contrôle l’autre ordinateur", u"L’autre ordinateur contrôle ce PC"}) {
      d_->sendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    d_->sendMessage(h, CB_SETCURSEL, 0, 0);
    return h;
  });
  ASSERT_TRUE(person_.selectItem(form_.window, 1002, 1));
  EXPECT_EQ(commands(form_.rec, combo), (std::vector<uint16_t>{CBN_SELCHANGE}));
  EXPECT_EQ(person_.controlState(combo).text, u"L’autre ordinateur contrôle ce PC");
  EXPECT_EQ(d_->sendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
}

TEST_F(PersonAtControls, AComboBoxMadeAsHighAsItsListPicksRowsOfItsFont) {
  Graphics& g = Graphics::of(*d_);
  HGDIOBJ font = g.createFont(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI").value();
  HWND combo = onUi([&] {
    HWND h = form_.add(WC_COMBOBOX, CBS_DROPDOWNLIST, 7203, RECT{10, 10, 310, 310});
    d_->sendMessage(h, WM_SETFONT, static_cast<WPARAM>(font), 0);
    for (const char16_t* row : {u"Choisir une disposition…", u"Bureau", u"Salon", u"Atelier", u"Grenier"}) {
      d_->sendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    d_->sendMessage(h, CB_SETCURSEL, 0, 0);
    return h;
  });
  const auto row = d_->sendMessage(combo, CB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(row, 16);
  EXPECT_EQ(d_->getClientRect(combo).value().bottom, d_->sendMessage(combo, CB_GETITEMHEIGHT, WPARAM(-1), 0) + 6);
  ASSERT_TRUE(person_.selectItem(form_.window, 7203, 4));
  EXPECT_EQ(person_.controlState(combo).text, u"Grenier");
  ASSERT_TRUE(person_.selectItem(form_.window, 7203, 1));
  EXPECT_EQ(person_.controlState(combo).text, u"Bureau");
  EXPECT_EQ(commands(form_.rec, combo), (std::vector<uint16_t>{CBN_SELCHANGE, CBN_SELCHANGE}));
  onUi([&] { return d_->destroyWindow(combo).has_value(); });
  g.deleteObject(font);
}

TEST(ControlCalls, OnlyASimpleComboBoxKeepsTheHeightItIsGiven) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  HWND simple = form.add(WC_COMBOBOX, CBS_SIMPLE, 101, RECT{10, 10, 210, 210});
  HWND dropDown = form.add(WC_COMBOBOX, CBS_DROPDOWNLIST, 102, RECT{10, 10, 210, 210});
  const int field = static_cast<int>(d->sendMessage(dropDown, CB_GETITEMHEIGHT, WPARAM(-1), 0)) + 6;
  ASSERT_LT(field, 200);
  EXPECT_EQ(d->getClientRect(simple).value(), (RECT{0, 0, 200, 200}));
  EXPECT_EQ(d->getClientRect(dropDown).value(), (RECT{0, 0, 200, field}));
  ASSERT_TRUE(d->setWindowPos(dropDown, kNoWindow, 0, 0, 120, 400, SWP_NOZORDER | SWP_NOMOVE));
  ASSERT_TRUE(d->setWindowPos(simple, kNoWindow, 0, 0, 120, 400, SWP_NOZORDER | SWP_NOMOVE));
  EXPECT_EQ(d->getWindowRect(dropDown).value().bottom - d->getWindowRect(dropDown).value().top, field);
  EXPECT_EQ(d->getClientRect(simple).value(), (RECT{0, 0, 120, 400}));
}

TEST(ControlCalls, AListBoxShowsItsScrollBarOnlyWhileItsRowsOverflow) {
  auto d = Desktop::create();
  Form form(*d);
  form.open();
  // 100 pixels high, rows of 20: five rows fit.
  HWND list = form.add(WC_LISTBOX, WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 101, RECT{10, 10, 210, 110});
  HWND plain = form.add(WC_LISTBOX, LBS_NOTIFY, 102, RECT{10, 120, 210, 220});
  for (HWND h : {list, plain}) d->sendMessage(h, LB_SETITEMHEIGHT, 0, 20);
  auto barShown = [&](HWND h) {
    const bool style = d->getWindowLongPtr(h, GWL_STYLE).value() & WS_VSCROLL;
    const int width = d->getClientRect(h).value().right;
    EXPECT_EQ(width, style ? 183 : 200);
    return style;
  };
  auto add = [&](int rows) {
    for (int i = 0; i < rows; ++i) {
      for (HWND h : {list, plain}) d->sendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Poste"));
    }
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    bool shown;
  };
  const Step steps[] = {
      {"empty", [] {}, false},
      {"one row", [&] { add(1); }, false},
      {"five rows fit", [&] { add(4); }, false},
      {"a sixth overflows", [&] { add(1); }, true},
      {"one deleted", [&] { d->sendMessage(list, LB_DELETESTRING, 0, 0); }, false},
      {"higher rows", [&] { d->sendMessage(list, LB_SETITEMHEIGHT, 0, 30); }, true},
      {"a taller box", [&] { ASSERT_TRUE(d->moveWindow(list, 10, 10, 200, 160, true)); }, false},
      {"emptied", [&] { d->sendMessage(list, LB_RESETCONTENT, 0, 0); }, false},
      {"seven rows", [&] { add(7); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(barShown(list), step.shown);
    EXPECT_FALSE(barShown(plain)) << "made without a bar";
  }
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  ASSERT_TRUE(d->getScrollInfo(list, SB_VERT, info));
  EXPECT_EQ(info.nMax, 6);
  EXPECT_EQ(info.nPage, 5u);
}

TEST_F(PersonAtControls, ADraggedTrackbarTracksThenEndsOnce) {
  HWND slider = onUi([&] {
    HWND h = form_.add(TRACKBAR_CLASS, WS_TABSTOP, 3044, RECT{10, 10, 336, 40});
    d_->sendMessage(h, TBM_SETRANGEMIN, 0, 50);
    d_->sendMessage(h, TBM_SETRANGEMAX, 1, 200);
    d_->sendMessage(h, TBM_SETPOS, 1, 100);
    return h;
  });
  EXPECT_TRUE(form_.rec.heard(WM_HSCROLL).empty());  // the program's calls tell nothing
  ASSERT_TRUE(person_.dragTrackbar(form_.window, 3044, 200));
  auto codes = scrolls(form_.rec);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.back(), TB_ENDTRACK);
  codes.pop_back();
  for (uint16_t code : codes) EXPECT_EQ(code, TB_THUMBTRACK);
  EXPECT_EQ(HIWORD(form_.rec.heard(WM_HSCROLL).at(codes.size() - 1).wParam), 200);
  EXPECT_EQ(person_.controlState(slider).position, 200);
  EXPECT_EQ(form_.rec.heard(WM_HSCROLL).back().lParam, static_cast<LPARAM>(slider));
  // A key step is one notification.
  form_.rec.clear();
  ASSERT_TRUE(person_.keyVk(VK_LEFT, true));
  ASSERT_TRUE(person_.keyVk(VK_LEFT, false));
  ASSERT_TRUE(person_.waitIdle(ui_.id()));
  EXPECT_EQ(scrolls(form_.rec), (std::vector<uint16_t>{TB_LINEUP}));
  EXPECT_EQ(person_.controlState(slider).position, 199);
}

}  // namespace
}  // namespace vrel::win
