#include "ui/keyboard/compact_labels.h"

namespace vrel::ui {

std::string compactKeyboardLabel(std::string_view platform, uint16_t usage, std::string_view fallback) {
  constexpr uint16_t kKeypad1 = 89, kKeypad9 = 97;
  if (usage >= kKeypad1 && usage <= kKeypad9) return std::string(1, static_cast<char>('1' + usage - kKeypad1));
  switch (usage) {
    case 40:
    case 88:
      return "Entrée";
    case 41:
      return "Échap";
    case 42:
      return "Retour";
    case 57:
      return "Verr. Maj";
    // Windows names these keys in words ("Page Up") wider than a cap of the board.
    case 73:
      return "Ins";
    case 74:
      return "Home";
    case 75:
      return "PgUp";
    case 77:
      return "End";
    case 78:
      return "PgDn";
    case 76:
      return "Suppr";
    case 79:
      return "→";
    case 80:
      return "←";
    case 81:
      return "↓";
    case 82:
      return "↑";
    case 83:
      return "Num";
    case 98:
      return "0";
    case 99:
      return ".";
    case 224:
    case 228:
      return "Ctrl";
    case 225:
    case 229:
      return "Maj";
    case 226:
      return "Alt";
    case 230:
      return "AltGr";
    case 227:
    case 231:
      return platform == "darwin" ? "⌘" : platform == "linux" ? "Super" : "Win";
    default:
      return std::string(fallback);
  }
}

}  // namespace vrel::ui
