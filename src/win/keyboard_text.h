// What keys type and what they are called on the stand-in's layouts: the characters of each
// key by Shift, AltGr (Ctrl+Alt) and Caps Lock, the dead keys of French (^ and ¨, AltGr ~ and
// `) with what they compose, and the key names GetKeyNameTextW gives. ToUnicodeEx,
// TranslateMessage and GetKeyNameTextW read them.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

namespace vrel::win::layout {

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool capsLock = false;
};

struct KeyText {
  std::u16string text;  // empty: the key types nothing
  bool dead = false;    // text is the accent, waiting for the next key
};

// What the key (its distinguishing virtual key on `layout`) types, alone. Ctrl with a letter
// types its control character; Ctrl+Alt is AltGr on French and types nothing on US English.
KeyText keyText(uint8_t vk, const Modifiers& modifiers, HKL layout);

// What a pending dead key and the next key's text make: the composed letter, the accent
// alone before a space, else both.
std::u16string compose(char16_t accent, const KeyText& next);

// What a key types after a pending dead key (`pending`, 0 for none): the composition of the
// two, or the key's own text. A dead key becomes pending, and a typed key ends what was
// pending, unless `keepState`.
KeyText applyDeadKey(char16_t& pending, const KeyText& key, bool keepState);

// The key's name in the layout's language ("MAJ", "ENTREE"... on French, "Shift", "Enter"...
// on US English); for a character key its character in upper case. `extended`: the E0 key.
// Empty when the layout names no such key.
std::u16string keyName(uint16_t scan, bool extended, HKL layout);

}  // namespace vrel::win::layout
