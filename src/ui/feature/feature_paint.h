// What the transfer panel and the typing guard paint, in client pixels at every DPI.
#pragma once

#include <string>
#include <string_view>

#include "ui/feature/feature_hud.h"
#include "win/gdi/gdi.h"

namespace vrel::ui {

// The main face's height at 96 DPI.
inline constexpr int kFeatureFontHeight = 15;
inline constexpr char kTypingExplanation[] = "Le clavier suit après la fin de ta frappe.";
inline constexpr char kCancellingText[] = "Annulation en cours…";
inline constexpr char kPreparingText[] = "Préparation du transfert…";
inline constexpr char kStillAvailableText[] = "Souris et clavier restent disponibles.";

// The panel's title for a transfer's status; files and drags ("files:", "drag:") have their own.
std::string transferTitle(const ClipboardTransferView& view);
// "Envoi · 3 élément(s) · 2.5 Mo/s · 1m 05s · +1 transfert(s)".
std::string transferDetail(const ClipboardTransferView& view, int activeCount);
// The filled part of the 384-pixel bar: a completed transfer fills it whatever its total.
int transferBarWidth(const ClipboardTransferView& view);
// "12.0 ko / 1.0 Mo", or what stands for it before a total is known and while cancelling.
std::string transferSizeLine(const ClipboardTransferView& view);

// Sets the colour and draws with DT_WORDBREAK | DT_NOPREFIX.
void featureDrawText(win::Gdi& gdi, win::HDC dc, std::string_view text, const win::RECT& rect, win::COLORREF colour);
// WM_PAINT of either panel.
void paintFeatureHUD(FeatureHUD& hud);

}  // namespace vrel::ui
