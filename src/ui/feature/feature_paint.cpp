#include "ui/feature/feature_paint.h"

#include <cmath>

#include <fmt/format.h>

#include "base/utf16.h"
#include "ui/app.h"
#include "ui/style/brand.h"
#include "ui/style/painting.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {
namespace {

constexpr int kBarLeft = 18, kBarTop = 72, kBarRight = 402, kBarBottom = 84;

bool fileTransfer(std::string_view id) { return id.starts_with("files:") || id.starts_with("drag:"); }

void drawButton(win::Gdi& gdi, win::HDC dc, win::HBRUSH frame, std::u16string_view caption, const win::RECT& rect) {
  gdi.frameRect(dc, rect, frame);
  gdi.setTextColor(dc, brandTextColor);
  drawTextCentered(gdi, dc, caption, rect);
}

void paintTypingGuard(win::Gdi& gdi, win::HDC dc, const FeatureHUD& hud) {
  featureDrawText(gdi, dc, hud.message, {18, 14, 400, 40}, brandGreenColor);
  featureDrawText(gdi, dc, kTypingExplanation, {18, 43, 400, 67}, brandMutedColor);
}

void paintTransfer(win::Gdi& gdi, win::HDC dc, const FeatureHUD& hud, win::HBRUSH logBrush) {
  const auto [view, activeCount] = hud.transfers.selected();
  if (view.id.empty()) return;
  featureDrawText(gdi, dc, transferTitle(view), {18, 13, 402, 36}, brandGreenColor);
  featureDrawText(gdi, dc, transferDetail(view, activeCount), {18, 40, 402, 61}, brandMutedColor);

  gdi.fillRect(dc, {kBarLeft, kBarTop, kBarRight, kBarBottom}, logBrush);
  if (const int width = transferBarWidth(view); width > 0) {
    if (auto accent = gdi.createSolidBrush(brandGreenColor)) {
      gdi.fillRect(dc, {kBarLeft, kBarTop, kBarLeft + width, kBarBottom}, *accent);
      gdi.deleteObject(*accent);
    }
  }
  featureDrawText(gdi, dc, transferSizeLine(view), {18, 92, 400, 112}, brandTextColor);

  const bool active = view.active();
  std::string footer = view.message;
  if (footer.empty() && active) footer = kStillAvailableText;
  int footerRight = active ? 298 : 400;
  if (view.status == "confirmation_required") {
    footerRight = 198;
    if (!view.cancelRequested) drawButton(gdi, dc, logBrush, u"Envoyer", kConfirmButton);
  }
  featureDrawText(gdi, dc, footer, {18, 119, footerRight, 148}, brandMutedColor);
  if (active && !view.cancelRequested) drawButton(gdi, dc, logBrush, u"Annuler", kCancelButton);
}

}  // namespace

std::string transferTitle(const ClipboardTransferView& view) {
  const std::string& s = view.status;
  if (fileTransfer(view.id)) {
    if (s == "failed") return "Transfert de fichiers interrompu";
    if (s == "cancelled") return "Transfert de fichiers annulé";
    if (s == "completed") return "Fichiers disponibles dans les réceptions Vrel";
    return "Glisser-copier de fichiers en cours";
  }
  if (s == "failed") return "Transfert du presse-papiers interrompu";
  if (s == "cancelled") return "Transfert du presse-papiers annulé";
  if (s == "completed") return "Presse-papiers prêt à coller";
  if (s == "confirmation_required") return "Autoriser l’envoi du presse-papiers ?";
  return "Transfert du presse-papiers en cours";
}

std::string transferDetail(const ClipboardTransferView& view, int activeCount) {
  std::string detail = view.direction == "receive" ? "Réception" : "Envoi";
  if (view.items >= 1) detail += fmt::format(" · {} élément(s)", view.items);
  if (view.active() && view.speed > 0) {
    detail += fmt::format(" · {:.1f} Mo/s", static_cast<double>(view.speed) / 1e6);
    if (view.remaining >= 1) detail += fmt::format(" · {}m {:02}s", view.remaining / 60, view.remaining % 60);
  }
  if (activeCount > 1) detail += fmt::format(" · +{} transfert(s)", activeCount - 1);
  return detail;
}

int transferBarWidth(const ClipboardTransferView& view) {
  double fraction = view.total >= 1 ? static_cast<double>(view.done) / static_cast<double>(view.total) : 0;
  if (view.status == "completed") fraction = 1;
  return fraction > 0 ? static_cast<int>(std::floor((kBarRight - kBarLeft) * fraction)) : 0;
}

std::string transferSizeLine(const ClipboardTransferView& view) {
  if (view.active() && view.cancelRequested) return kCancellingText;
  if (view.total <= 0) return kPreparingText;
  return featureByteSize(view.done) + " / " + featureByteSize(view.total);
}

void featureDrawText(win::Gdi& gdi, win::HDC dc, std::string_view text, const win::RECT& rect, win::COLORREF colour) {
  gdi.setTextColor(dc, colour);
  win::RECT r = rect;
  gdi.drawText(dc, utf16::fromUtf8(text), r, win::DT_WORDBREAK | win::DT_NOPREFIX);
}

void paintFeatureHUD(FeatureHUD& hud) {
  App& app = hud.parent;
  win::PAINTSTRUCT ps;
  const win::HDC dc = app.desktop.beginPaint(hud.hwnd, ps);
  const win::RECT client = app.desktop.getClientRect(hud.hwnd).value_or(win::RECT{});
  {
    auto& gdi = app.desktop.gdi();
    BufferedCanvas canvas(gdi, dc, std::max<int>(client.right, 1), std::max<int>(client.bottom, 1));
    const win::HDC target = canvas.dc();
    const win::HBRUSH background = app.brand != nullptr ? app.brand->brandBrush : win::HBRUSH{};
    const win::HBRUSH logBrush = app.brand != nullptr ? app.brand->brandLogBrush : win::HBRUSH{};
    gdi.fillRect(target, client, background);
    const win::HGDIOBJ previous =
        app.featureFont != win::HGDIOBJ{} ? gdi.selectObject(target, app.featureFont) : win::HGDIOBJ{};
    gdi.setBkMode(target, win::TRANSPARENT);
    if (hud.typing) {
      paintTypingGuard(gdi, target, hud);
    } else {
      paintTransfer(gdi, target, hud, logBrush);
    }
    if (previous != win::HGDIOBJ{}) gdi.selectObject(target, previous);
  }
  app.desktop.endPaint(hud.hwnd, ps);
}

}  // namespace vrel::ui
