// Clipboard format bundles for a peer that cannot take them: the peer is asked whether it
// takes them, and if not the bundle becomes the text or the image it holds.
#pragma once

#include <string_view>

#include "base/result.h"
#include "clipboardadapter/event.h"

namespace vrel::engine {

inline constexpr std::string_view kErrPeerUnavailable = "destinataire indisponible pour le presse-papiers";
inline constexpr std::string_view kErrNoCompatibleFormat =
    "mets à jour l’autre ordinateur pour coller ce format natif (aucune représentation compatible fournie)";

// Whether the data of a peer's "keyboard_info" reply says it takes format bundles.
Result<bool> takesClipboardFormats(std::string_view replyData);

// The bundle's content as one change a peer without format bundles takes: with rich text
// beside a plain text, that text; else its PNG image; else its plain text. The marker,
// bytes and sequence stay the bundle's.
Result<clipboardadapter::Event> clipboardLegacyFallback(const clipboardadapter::Event& event);

}  // namespace vrel::engine
