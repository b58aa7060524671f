#include "ui/style/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/clock.h"
#include "base/utf16.h"
#include "ui/devices/peer_rows.h"
#include "ui/keyboard/compact_labels.h"
#include "ui/settings/settings_ids.h"
#include "ui/window/boxes.h"
#include "ui/window/control_ids.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

// Each channel within `tolerance`: anti-aliased text keeps its colour only where a glyph
// covers a pixel whole.
bool near(win::COLORREF a, win::COLORREF b, int tolerance = 24) {
  return std::abs(win::GetRValue(a) - win::GetRValue(b)) <= tolerance &&
         std::abs(win::GetGValue(a) - win::GetGValue(b)) <= tolerance &&
         std::abs(win::GetBValue(a) - win::GetBValue(b)) <= tolerance;
}

class BrandPaintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brand_ = initBrandResources(*desktop_, "");
    app_.brand = &brand_;
    host_ = desktop_->createWindowEx(0, u"STATIC", u"", win::WS_VISIBLE, 0, 0, 400, 120, win::kNoWindow, {}).value();
    dc_ = gdi().getDC(host_).value();
    font_ = gdi().createFont(-15, 0, 0, 0, 400, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI").value();
  }
  void TearDown() override {
    gdi().releaseDC(host_, dc_);
    gdi().deleteObject(font_);
    cleanupBrandResources(*desktop_, brand_);
  }
  win::Graphics& gdi() { return win::Graphics::of(*desktop_); }
  win::HWND child(std::u16string_view className, int id, std::u16string_view text, win::DWORD style) {
    const win::HWND hwnd = desktop_
                               ->createWindowEx(0, className, text, win::WS_CHILD | style, 0, 0, 160, 32, host_, {},
                                                static_cast<uint64_t>(id))
                               .value();
    desktop_->sendMessage(hwnd, win::WM_SETFONT, static_cast<win::WPARAM>(font_), 0);
    return hwnd;
  }
  win::DRAWITEMSTRUCT item(win::UINT type, int id, win::HWND hwnd, win::UINT state, win::RECT rect,
                           win::UINT index = 0) {
    return {type, static_cast<win::UINT>(id), index, win::ODA_DRAWENTIRE, state, hwnd, dc_, rect, 0};
  }
  win::COLORREF pixel(int x, int y) { return gdi().getPixel(dc_, x, y); }
  // Whether a pixel of `rect` has about that colour.
  bool shows(const win::RECT& rect, win::COLORREF colour, int tolerance = 24) {
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        if (near(pixel(x, y), colour, tolerance)) return true;
      }
    }
    return false;
  }
  win::DWORD gdiObjects() { return gdi().getGuiResources(win::GR_GDIOBJECTS); }
  win::DWORD icons() { return gdi().getGuiResources(win::GR_USEROBJECTS); }

  ManualClock clock_;
  std::shared_ptr<win::Desktop> desktop_ = win::Desktop::create();
  App app_{*desktop_, clock_};
  BrandResources brand_;
  win::HWND host_{};
  win::HDC dc_{};
  win::HFONT font_{};
};

TEST_F(BrandPaintingTest, ButtonsShowTheirFaceAndTextByStateAndPage) {
  struct Case {
    int id;
    int page;
    win::UINT state;
    win::COLORREF face, text;
  };
  const std::vector<Case> cases = {
      {idStop, kPageDevices, 0, brandButtonFaceColor, brandTextColor},
      {idStart, kPageDevices, 0, brandGreenColor, brandBackgroundColor},
      {idStart, kPageDevices, win::ODS_DISABLED, brandFieldColor, brandDisabledTextColor},
      {idNavDevices, kPageDevices, 0, brandGreenColor, brandBackgroundColor},
      {idNavInput, kPageDevices, 0, brandButtonFaceColor, brandTextColor},
      {idNavDiag, kPageDevices, 0, brandButtonFaceColor, brandTextColor},
      {idNavInput, kPageSettings, 0, brandGreenColor, brandBackgroundColor},
      {idNavDiag, kPageDiagnostics, win::ODS_SELECTED, brandPressedFaceColor, brandBackgroundColor},
      {idQuit, kPageDiagnostics, win::ODS_SELECTED, brandPressedFaceColor, brandTextColor},
      {idQuit, kPageDiagnostics, win::ODS_SELECTED | win::ODS_DISABLED, brandFieldColor, brandDisabledTextColor},
  };
  const win::RECT rect{0, 0, 160, 32};
  const win::RECT middle{40, 8, 120, 24};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " on page " << c.page << " state " << c.state);
    app_.activePage = c.page;
    const win::HWND button = child(u"BUTTON", c.id, u"Wxyz", win::BS_OWNERDRAW);
    ASSERT_TRUE(drawBrandButton(app_, item(win::ODT_BUTTON, c.id, button, c.state, rect)));
    EXPECT_EQ(pixel(0, 0), brandBackgroundColor) << "the corner lies outside the rounded face";
    EXPECT_EQ(pixel(2, 2), brandBackgroundColor);
    EXPECT_EQ(pixel(6, 16), c.face);
    EXPECT_EQ(pixel(157, 16), c.face);
    EXPECT_EQ(pixel(158, 16), brandBackgroundColor) << "inset by one pixel, and no outline takes one more";
    EXPECT_TRUE(shows(middle, c.text, 40)) << "the caption in its colour";
    (void)desktop_->destroyWindow(button);
  }
}

TEST_F(BrandPaintingTest, ValiderLesClaviersIsActiveWhileEditsWaitAndNoneIsSaved) {
  app_.settings = std::make_unique<SettingsWindow>();
  const win::HWND button = child(u"BUTTON", idSettingsSave, u"Wxyz", win::BS_OWNERDRAW);
  const struct {
    const char* name;
    std::set<std::string> changed, saving;
    win::COLORREF face;
  } cases[] = {{"nothing edited", {}, {}, brandButtonFaceColor},
               {"edits waiting", {"l1"}, {}, brandGreenColor},
               {"a save under way", {"l1"}, {"l1"}, brandButtonFaceColor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.settings->changed = c.changed;
    app_.settings->saving = c.saving;
    ASSERT_TRUE(drawBrandButton(app_, item(win::ODT_BUTTON, idSettingsSave, button, 0, {0, 0, 160, 32})));
    EXPECT_EQ(pixel(6, 16), c.face);
  }
  app_.settings.reset();
  (void)desktop_->destroyWindow(button);
}

TEST_F(BrandPaintingTest, TheFocusedButtonShowsItsFocusRectangleAndOtherItemsAreNotButtons) {
  const win::HWND button = child(u"BUTTON", idRefresh, u"Actualiser", win::BS_OWNERDRAW);
  const win::RECT rect{0, 0, 160, 32};
  ASSERT_TRUE(drawBrandButton(app_, item(win::ODT_BUTTON, idRefresh, button, win::ODS_FOCUS, rect)));
  // The dotted rectangle 4 pixels inside the face, which starts 1 pixel in.
  int changed = 0;
  for (int x = 10; x < 150; ++x) changed += pixel(x, 5) != brandButtonFaceColor;
  EXPECT_GT(changed, 30);
  EXPECT_EQ(pixel(6, 4), brandButtonFaceColor);

  EXPECT_FALSE(drawBrandButton(app_, item(win::ODT_STATIC, idRefresh, button, 0, rect)));
  EXPECT_FALSE(drawHeaderMark(app_, item(win::ODT_BUTTON, idHeaderMark, button, 0, rect)));
  EXPECT_FALSE(drawHeaderMark(app_, item(win::ODT_STATIC, -1, button, 0, rect)));
}

TEST_F(BrandPaintingTest, TheHeaderMarkShowsTheIconOfItsSizeOnTheBackground) {
  const win::HWND mark = child(u"STATIC", idHeaderMark, u"", win::SS_OWNERDRAW);
  app_.controls[idHeaderMark] = mark;
  const win::RECT rect{0, 0, 56, 56};
  ASSERT_TRUE(drawHeaderMark(app_, item(win::ODT_STATIC, idHeaderMark, mark, 0, rect)));
  EXPECT_EQ(pixel(0, 0), brandBackgroundColor) << "the icon's rounded corner lets the background through";
  EXPECT_TRUE(shows(rect, brandGreenColor, 8)) << "the brand icon, drawn at once without a header icon";

  const win::DWORD before = icons();
  updateHeaderIcon(app_, 56);
  ASSERT_NE(app_.headerIcon, win::HICON{});
  const win::HICON first = app_.headerIcon;
  updateHeaderIcon(app_, 56);
  EXPECT_EQ(app_.headerIcon, first) << "the same size keeps its icon";
  updateHeaderIcon(app_, 84);
  EXPECT_NE(app_.headerIcon, first);
  EXPECT_EQ(app_.headerIconSize, 84);
  EXPECT_EQ(icons(), before + 1) << "the icon of the old size is destroyed";
  ASSERT_TRUE(drawHeaderMark(app_, item(win::ODT_STATIC, idHeaderMark, mark, 0, rect)));
  EXPECT_TRUE(shows(rect, brandGreenColor, 8));
  gdi().destroyIcon(app_.headerIcon);
}

TEST_F(BrandPaintingTest, PaintingEveryButtonAndTheHeaderLeavesNoObjectBehind) {
  const win::HWND mark = child(u"STATIC", idHeaderMark, u"", win::SS_OWNERDRAW);
  const win::HWND button = child(u"BUTTON", idStart, u"Démarrer le partage", win::BS_OWNERDRAW);
  const win::DWORD objects = gdiObjects();
  const win::DWORD iconCount = icons();
  for (int page : {kPageDevices, kPageSettings, kPageDiagnostics}) {
    app_.activePage = page;
    for (int id : {idStart, idStop, idNavDevices, idNavInput, idNavDiag, idQuit}) {
      for (win::UINT state : {0u, win::ODS_SELECTED, win::ODS_DISABLED, win::ODS_FOCUS}) {
        drawBrandButton(app_, item(win::ODT_BUTTON, id, button, state, {0, 0, 160, 32}));
      }
    }
    drawHeaderMark(app_, item(win::ODT_STATIC, idHeaderMark, mark, 0, {0, 0, 56, 56}));
  }
  EXPECT_EQ(gdiObjects(), objects);
  EXPECT_EQ(icons(), iconCount);
}

TEST_F(BrandPaintingTest, TheCanvasCopiesAtItsFinishOrDrawsStraightOnTheTargetWithoutOne) {
  const win::HBRUSH red = gdi().createSolidBrush(win::RGB(200, 0, 0)).value();
  const win::DWORD objects = gdiObjects();
  {
    BufferedCanvas canvas(gdi(), dc_, 50, 20);
    ASSERT_TRUE(canvas.buffered());
    EXPECT_NE(canvas.dc(), dc_);
    gdi().fillRect(canvas.dc(), {10, 5, 50, 20}, red);
    EXPECT_NE(pixel(20, 10), win::RGB(200, 0, 0)) << "nothing shows before the copy";
    canvas.finish();
    EXPECT_EQ(pixel(20, 10), win::RGB(200, 0, 0));
    EXPECT_EQ(pixel(5, 10), win::COLORREF{0}) << "the surface's untouched part is copied too";
  }
  EXPECT_EQ(gdiObjects(), objects);

  for (const char* failing : {"CreateCompatibleDC", "CreateCompatibleBitmap"}) {
    SCOPED_TRACE(failing);
    desktop_->failCall(failing, win::ERROR_NOT_ENOUGH_MEMORY);
    BufferedCanvas canvas(gdi(), dc_, 400, 120);
    EXPECT_FALSE(canvas.buffered());
    EXPECT_EQ(canvas.dc(), dc_);
    EXPECT_EQ(gdiObjects(), objects) << "what was made is freed";
    gdi().fillRect(canvas.dc(), {100, 50, 120, 60}, brand_.brandLogBrush);
    EXPECT_EQ(pixel(110, 55), brandFieldColor) << "drawing goes to the window at once";
    canvas.finish();
    EXPECT_EQ(pixel(110, 55), brandFieldColor);
  }
  gdi().deleteObject(red);
}

TEST_F(BrandPaintingTest, ControlColoursFollowTheKindAndTheIdOfTheControl) {
  struct Case {
    win::UINT message;
    int id;
    win::COLORREF text;
    bool field;
  };
  const std::vector<Case> cases = {
      {win::WM_CTLCOLORSTATIC, idHeaderTitle, brandGreenColor, false},
      {win::WM_CTLCOLORSTATIC, idDevicesHeading, brandGreenColor, false},
      {win::WM_CTLCOLORSTATIC, idDiagHeading, brandGreenColor, false},
      {win::WM_CTLCOLORSTATIC, idHeaderSubtitle, brandMutedColor, false},
      {win::WM_CTLCOLORSTATIC, idStatusLine, brandMutedColor, false},
      {win::WM_CTLCOLORSTATIC, idConsoleLabel, brandMutedColor, false},
      {win::WM_CTLCOLORSTATIC, -9, brandMutedColor, false},
      {win::WM_CTLCOLORSTATIC, idDevicesStatus, brandTextColor, false},
      {win::WM_CTLCOLORSTATIC, idConsole, brandTextColor, false},  // the read-only console
      {win::WM_CTLCOLORSTATIC, idAutoShare, brandTextColor, false},
      // The settings window's labels, headings included, in the text colour as every other.
      {win::WM_CTLCOLORSTATIC, idSettingsTitle, brandTextColor, false},
      {win::WM_CTLCOLORSTATIC, -3030, brandTextColor, false},
      {win::WM_CTLCOLORSTATIC, idSettingsSubtitle, brandTextColor, false},
      {win::WM_CTLCOLORSTATIC, idSettingsMapping, brandTextColor, false},
      {win::WM_CTLCOLOREDIT, idPeerSearch, brandTextColor, true},
      {win::WM_CTLCOLORLISTBOX, idPeerList, brandTextColor, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const win::HWND control = child(u"STATIC", c.id, u"", 0);
    const win::HBRUSH brush = brandControlBrush(app_, c.message, dc_, control);
    EXPECT_EQ(brush, c.field ? brand_.brandLogBrush : brand_.brandBrush);
    EXPECT_EQ(gdi().setTextColor(dc_, 0), c.text);
    EXPECT_EQ(gdi().setBkMode(dc_, win::OPAQUE), c.field ? win::OPAQUE : win::TRANSPARENT);
    if (c.field) {
      EXPECT_EQ(gdi().setBkColor(dc_, 0), brandFieldColor);
    }
    (void)desktop_->destroyWindow(control);
  }
  EXPECT_EQ(brandControlBrush(app_, win::WM_CTLCOLORSTATIC, win::HDC{}, host_), win::HBRUSH{});
}

TEST_F(BrandPaintingTest, PlatformImagesAreDrawnFromTheEmbeddedArtworkAndKeptPerSize) {
  struct Case {
    std::string platform;
    int size;
    bool drawn;
    bool cached;
  };
  const std::vector<Case> cases = {
      {"linux", 32, true, true}, {"darwin", 12, true, true}, {"windows", 48, true, true},
      {"linux", 11, false, false}, {"plan9", 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + "/" + std::to_string(c.size));
    const win::RECT at{200, 20, 200 + c.size, 20 + c.size};
    gdi().fillRect(dc_, {190, 10, 300, 110}, brand_.brandBrush);
    drawPlatformImage(app_, dc_, c.platform, at.left, at.top, c.size);
    int painted = 0;
    for (int y = at.top; y < at.bottom; ++y) {
      for (int x = at.left; x < at.right; ++x) painted += pixel(x, y) != brandBackgroundColor;
    }
    EXPECT_EQ(painted > c.size * c.size / 2, c.drawn);
    EXPECT_EQ(brand_.platformIcons.contains(c.platform + "/" + std::to_string(c.size)), c.cached);
  }
  const win::DWORD iconCount = icons();
  drawPlatformImage(app_, dc_, "linux", 0, 0, 32);
  EXPECT_EQ(icons(), iconCount) << "decoded once per platform and size";
  desktop_->failCall("CreateIconFromResourceEx", win::ERROR_INVALID_DATA);
  drawPlatformImage(app_, dc_, "linux", 0, 0, 40);
  ASSERT_TRUE(brand_.platformIcons.contains("linux/40"));
  EXPECT_EQ(brand_.platformIcons["linux/40"], win::HICON{}) << "a failed decoding is kept";
}

TEST_F(BrandPaintingTest, DeviceRowsShowTheirStateInTheirColourAndFill) {
  const Peer online{.ID = "b", .Name = "Poste B", .Address = "10.0.0.2", .Platform = "windows", .Online = true,
                    .Paired = true};
  const Peer offline{.ID = "c", .Name = "Mac", .Address = "", .Platform = "darwin", .Online = false, .Paired = true};
  const Peer unpaired{.ID = "d", .Name = "Linux", .Address = "10.0.0.4", .Platform = "linux", .Online = true};
  app_.peers = {online, offline, unpaired};
  const win::HWND paired = child(u"LISTBOX", kPairedList, u"", win::LBS_OWNERDRAWFIXED);
  const win::HWND nearby = child(u"LISTBOX", kNearbyList, u"", win::LBS_OWNERDRAWFIXED);
  const win::COLORREF highlight = win::RGB(0x2C, 0x40, 0x52);
  struct Case {
    int list;
    win::UINT index;
    win::UINT state;
    desktopgrid::Layout layout;
    win::COLORREF fill, text;
  };
  const std::vector<Case> cases = {
      {kPairedList, 0, 0, {}, brandBackgroundColor, win::RGB(0x86, 0xD9, 0x9B)},
      {kPairedList, 0, win::ODS_SELECTED, {}, brandBackgroundColor, win::RGB(0x86, 0xD9, 0x9B)},
      {kPairedList, 0, 0, {{"b", "", 0, 0, 0, 0}}, highlight, win::RGB(0x86, 0xD9, 0x9B)},
      {kPairedList, 1, 0, {}, brandBackgroundColor, win::RGB(0xA9, 0xB2, 0xC0)},
      {kNearbyList, 0, 0, {}, brandBackgroundColor, win::RGB(0x88, 0xBF, 0xFF)},
      {kNearbyList, 0, win::ODS_SELECTED, {}, highlight, win::RGB(0x88, 0xBF, 0xFF)},
  };
  const win::RECT row{0, 40, 380, 68};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.list << " row " << c.index << " state " << c.state);
    app_.groupLayout = c.layout;
    gdi().fillRect(dc_, {0, 0, 400, 120}, brand_.brandLogBrush);
    ASSERT_TRUE(drawPeerRow(app_, item(win::ODT_LISTBOX, c.list, c.list == kPairedList ? paired : nearby, c.state,
                                       row, c.index)));
    EXPECT_EQ(pixel(2, 41), c.fill);
    EXPECT_EQ(pixel(379, 67), c.fill);
    EXPECT_EQ(pixel(2, 39), brandFieldColor) << "only the row is painted";
    EXPECT_TRUE(shows({6, 40, 200, 68}, c.text, 10));
  }
  // Rows rebuilt while the list paints: an index beyond them paints the background alone.
  gdi().fillRect(dc_, {0, 0, 400, 120}, brand_.brandLogBrush);
  ASSERT_TRUE(drawPeerRow(app_, item(win::ODT_LISTBOX, kPairedList, paired, 0, row, 2)));
  EXPECT_FALSE(shows(row, brandFieldColor, 0));
  EXPECT_FALSE(drawPeerRow(app_, item(win::ODT_LISTBOX, idDirection, paired, 0, row)));
  EXPECT_FALSE(drawPeerRow(app_, item(win::ODT_BUTTON, kPairedList, paired, 0, row)));
}

TEST(PeerRowLabel, PairedRowsCarryTheirBoxAndLayoutMembersTheirMark) {
  const Peer paired{.ID = "b", .Name = "Poste B", .Address = "10.0.0.2", .Platform = "windows", .Online = true,
                    .Paired = true};
  Peer unpaired = paired;
  unpaired.Paired = false;
  EXPECT_EQ(peerRowLabel(paired, false), "☐ PC  Poste B · 10.0.0.2 • en ligne · appairé");
  EXPECT_EQ(peerRowLabel(paired, true), "☑ PC  Poste B · 10.0.0.2 • en ligne · appairé · dans la disposition");
  EXPECT_EQ(peerRowLabel(unpaired, false), "PC  Poste B · 10.0.0.2 • en ligne · non appairé");
  EXPECT_EQ(peerRowLabel(unpaired, true), "PC  Poste B · 10.0.0.2 • en ligne · non appairé · dans la disposition");
}

TEST(CompactKeyboardLabel, ShortLabelsByUsageAndPlatform) {
  struct Case {
    std::string platform;
    uint16_t usage;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"windows", 40, "Entrée"}, {"windows", 88, "Entrée"},  {"windows", 41, "Échap"},   {"windows", 42, "Retour"},
      {"windows", 57, "Verr. Maj"}, {"windows", 76, "Suppr"}, {"windows", 79, "→"},       {"windows", 80, "←"},
      {"windows", 81, "↓"},      {"windows", 82, "↑"},       {"windows", 83, "Num"},     {"windows", 89, "1"},
      {"windows", 97, "9"},      {"windows", 98, "0"},       {"windows", 99, "."},       {"windows", 224, "Ctrl"},
      {"windows", 228, "Ctrl"},  {"windows", 225, "Maj"},    {"windows", 229, "Maj"},    {"windows", 226, "Alt"},
      {"windows", 230, "AltGr"}, {"darwin", 227, "⌘"},       {"darwin", 231, "⌘"},       {"linux", 227, "Super"},
      {"windows", 227, "Win"},   {"", 231, "Win"},           {"windows", 4, "A"},        {"windows", 100, "A"},
      {"windows", 87, "A"},      {"windows", 73, "Ins"},     {"windows", 74, "Home"},    {"windows", 75, "PgUp"},
      {"windows", 77, "End"},    {"windows", 78, "PgDn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + " " + std::to_string(c.usage));
    EXPECT_EQ(compactKeyboardLabel(c.platform, c.usage, "A"), c.label);
  }
}

TEST(FatalBox, TheSystemsTextFollowsUnlessThereIsNoErrorOrItIsTheSuccessCode) {
  struct Case {
    std::optional<Error> error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Impossible"},
      {win::systemError(win::ERROR_SUCCESS), "Impossible"},
      {win::systemError(win::ERROR_NOT_ENOUGH_MEMORY),
       "Impossible\r\n" + win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text()},
      {Error("pipe closed"), "Impossible\r\npipe closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto desktop = win::Desktop::create();
    desktop->driver().scriptAnswers({win::IDOK});
    fatalBox(*desktop, "Impossible", c.error);
    const std::vector<win::ShownBox> boxes = desktop->driver().shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(utf16::toUtf8(boxes[0].text), c.text);
    EXPECT_EQ(utf16::toUtf8(boxes[0].caption), kBoxCaption);
    EXPECT_EQ(boxes[0].owner, win::kNoWindow);
    EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING | win::MB_OK);
  }
}

}  // namespace
}  // namespace vrel::ui
