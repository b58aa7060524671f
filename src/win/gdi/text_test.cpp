#include <gtest/gtest.h>

#include <string>

#include "win/gdi/gdi_test_support.h"
#include "win/gdi/text_layout.h"

namespace vrel::win {
namespace {

using test_support::DrawingTest;

constexpr COLORREF kBack = RGB(0, 0, 0);
constexpr COLORREF kInk = RGB(255, 255, 255);

class TextTest : public DrawingTest {
 protected:
  HFONT font(int height, int weight = FW_NORMAL) {
    return g->createFont(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, u"Segoe UI")
        .value();
  }
  // A black surface with white transparent text in a -15 pixel font.
  HDC textSurface(int width, int height) {
    HDC dc = memorySurface(width, height, kBack);
    mainFont = font(-15);
    oldFont = g->selectObject(dc, mainFont);
    g->setTextColor(dc, kInk);
    g->setBkMode(dc, TRANSPARENT);
    return dc;
  }
  void TearDown() override {
    if (mainFont != HGDIOBJ{}) {
      g->selectObject(surface, oldFont);
      EXPECT_TRUE(g->deleteObject(mainFont));
    }
    DrawingTest::TearDown();
  }
  // The box of every pixel that is not the background.
  RECT inked(HDC dc, int width, int height) {
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (g->getPixel(dc, x, y) == kBack) continue;
        box = RECT{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      }
    }
    return box;
  }

  HFONT mainFont{};
  HGDIOBJ oldFont{};
};

TEST_F(TextTest, MetricsFollowTheHeightAndWeight) {
  HDC dc = textSurface(10, 10);
  TEXTMETRICW tm = g->getTextMetrics(dc).value();
  EXPECT_GE(tm.tmHeight, 15);
  EXPECT_LE(tm.tmHeight, 20);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 15);
  EXPECT_GT(tm.tmAveCharWidth, 4);

  HFONT bold = font(-15, FW_SEMIBOLD);
  HGDIOBJ previous = g->selectObject(dc, bold);
  const SIZE heavy = g->getTextExtentPoint32(dc, u"Valider les claviers").value();
  EXPECT_EQ(g->getTextMetrics(dc).value().tmWeight, FW_BOLD);
  g->selectObject(dc, previous);
  const SIZE normal = g->getTextExtentPoint32(dc, u"Valider les claviers").value();
  EXPECT_GT(heavy.cx, normal.cx);

  // A positive height is the cell: ascent and descent together.
  HFONT cell = font(20);
  g->selectObject(dc, cell);
  EXPECT_NEAR(g->getTextMetrics(dc).value().tmHeight, 20, 1);
  g->selectObject(dc, previous);
  EXPECT_TRUE(g->deleteObject(bold));
  EXPECT_TRUE(g->deleteObject(cell));
}

TEST_F(TextTest, CentredTextSitsInTheMiddleOfItsRectangle) {
  HDC dc = textSurface(200, 60);
  RECT r{20, 10, 180, 50};
  const int height = g->drawText(dc, u"Envoyer", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(height, 0);
  RECT ink = inked(dc, 200, 60);
  ASSERT_LT(ink.left, ink.right);
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 3);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 30, 4);
  EXPECT_GE(ink.left, r.left);
  EXPECT_LE(ink.right, r.right);
  // What DT_CALCRECT measures is what is drawn.
  RECT measure{0, 0, 1000, 0};
  g->drawText(dc, u"Envoyer", measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(measure.right, g->getTextExtentPoint32(dc, u"Envoyer").value().cx);
  EXPECT_NEAR(ink.right - ink.left, measure.right, 3);
}

TEST_F(TextTest, LongTextIsCutWithAnEllipsisInsideItsRectangle) {
  HDC dc = textSurface(300, 40);
  const std::u16string text = u"PC  Bureau de Camille · 192.168.1.20 • en ligne · appairé";
  RECT r{6, 0, 120, 30};
  g->drawText(dc, text, r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  RECT ink = inked(dc, 300, 40);
  EXPECT_GE(ink.left, r.left);
  EXPECT_LE(ink.right, r.right);
  EXPECT_GT(ink.right, r.right - 20) << "the cut text fills its line";

  auto measure = [](std::u32string_view run) { return int(run.size()) * 7; };
  auto lines = gdi::layoutText(text, 120, DT_SINGLELINE | DT_END_ELLIPSIS, measure);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.back(), gdi::kEllipsis);
  EXPECT_LE(lines[0].width, 120);
  EXPECT_EQ(lines[0].text.size(), 17u);
}

TEST_F(TextTest, LayoutByFlags) {
  auto measure = [](std::u32string_view run) { return int(run.size()) * 10; };
  struct Case {
    std::u16string text;
    UINT format;
    std::vector<std::u32string> lines;
    int underline = -1;
  };
  const std::vector<Case> cases = {
      {u"Souris et clavier restent disponibles.", DT_WORDBREAK | DT_NOPREFIX,
       {U"Souris et", U"clavier", U"restent", U"disponibles."}},
      {u"un\r\ndeux\ntrois", DT_NOPREFIX, {U"un", U"deux", U"trois"}},
      {u"un\r\ndeux", DT_SINGLELINE | DT_NOPREFIX, {U"undeux"}},
      {u"&Fichier", DT_SINGLELINE, {U"Fichier"}, 0},
      {u"A && B", DT_SINGLELINE, {U"A & B"}},
      {u"&Fichier", DT_SINGLELINE | DT_NOPREFIX, {U"&Fichier"}},
      {u"court", DT_SINGLELINE | DT_END_ELLIPSIS, {U"court"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    auto lines = gdi::layoutText(c.text, 100, c.format, measure);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, c.lines[i]);
    EXPECT_EQ(lines[0].underline, c.underline);
  }
}

TEST_F(TextTest, WordBreakDrawsLinesBelowEachOther) {
  HDC dc = textSurface(200, 100);
  const int line = g->getTextMetrics(dc).value().tmHeight;
  RECT r{0, 0, 150, 100};
  const int height = g->drawText(dc, u"Le clavier suit après la fin de ta frappe.", r, DT_WORDBREAK | DT_NOPREFIX);
  EXPECT_EQ(height % line, 0);
  EXPECT_GE(height, 2 * line);
  RECT ink = inked(dc, 200, 100);
  EXPECT_GT(ink.bottom, height - line);
  EXPECT_LE(ink.bottom, height);
  EXPECT_LE(ink.right, 150);
}

TEST_F(TextTest, TheInterfacesTextsAndSymbolsAreInTheFont) {
  HDC dc = textSurface(10, 10);
  const std::u16string symbols =
      u"’…→←↑↓▸▾▶▼☑☐•·«»ײ⌘éèêàçùôîÉÈÀÇŒœ — Réception · Échap · Entrée · Verr. Maj · Autoriser l’envoi ?";
  auto indices = g->getGlyphIndices(dc, symbols, GGI_MARK_NONEXISTING_GLYPHS).value();
  ASSERT_EQ(indices.size(), symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_NE(indices[i], kMissingGlyph) << "U+" << std::hex << int(symbols[i]);
  }
  // A character the font lacks is marked, so the test above can fail.
  auto missing = g->getGlyphIndices(dc, u"\uE000", GGI_MARK_NONEXISTING_GLYPHS).value();
  EXPECT_EQ(missing[0], kMissingGlyph);
}

TEST_F(TextTest, OpaqueModeFillsBehindTheTextAndTextStopsAtNul) {
  HDC dc = textSurface(100, 30);
  g->setBkMode(dc, OPAQUE);
  g->setBkColor(dc, RGB(0, 0, 255));
  RECT r{0, 0, 100, 30};
  g->drawText(dc, std::u16string_view(u"ab\0cdefgh", 9), r, DT_SINGLELINE | DT_NOPREFIX);
  const int width = g->getTextExtentPoint32(dc, u"ab").value().cx;
  EXPECT_EQ(g->getPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(g->getPixel(dc, width - 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(g->getPixel(dc, width + 1, 0), kBack);
}

}  // namespace
}  // namespace vrel::win
