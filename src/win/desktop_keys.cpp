// What keys type and what they are called, for the calling thread: ToUnicodeEx,
// GetKeyNameTextW and TranslateMessage's characters, from the layouts of
// win/keyboard_text.h, with each thread's pending dead key.
#include <algorithm>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/desktop_state.h"
#include "win/keyboard_layout.h"
#include "win/keyboard_text.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

// Copies what fits and a NUL when there is room; the units copied.
int copyOut(std::u16string_view text, std::span<char16_t> buffer) {
  size_t n = std::min(text.size(), buffer.size());
  std::copy_n(text.begin(), n, buffer.begin());
  if (n < buffer.size()) buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace

int Desktop::toUnicodeEx(UINT vk, UINT scan, std::span<const uint8_t, 256> keyState, std::span<char16_t> buffer,
                         UINT flags, HKL layout) {
  std::lock_guard lock(s_->mu);
  if (s_->failure("ToUnicodeEx")) return 0;
  if (vk > 0xFF || (scan & 0x8000) != 0) return 0;
  auto down = [&](uint8_t key) { return (keyState[key] & 0x80) != 0; };
  layout::Modifiers modifiers{down(VK_SHIFT) || down(VK_LSHIFT) || down(VK_RSHIFT),
                              down(VK_CONTROL) || down(VK_LCONTROL) || down(VK_RCONTROL),
                              down(VK_MENU) || down(VK_LMENU) || down(VK_RMENU), (keyState[VK_CAPITAL] & 1) != 0};
  layout::KeyText key = layout::keyText(static_cast<uint8_t>(vk), modifiers, layout);
  SimThread& thread = s_->current(*this);
  layout::KeyText typed = layout::applyDeadKey(thread.deadKey, key, (flags & 4) != 0);
  int written = copyOut(typed.text, buffer);
  return typed.dead && written > 0 ? -1 : written;
}

int Desktop::getKeyNameText(LPARAM lParam, std::span<char16_t> buffer) {
  std::lock_guard lock(s_->mu);
  if (s_->failure("GetKeyNameTextW") || buffer.empty()) return 0;
  auto scan = static_cast<uint16_t>((lParam >> 16) & 0xFF);
  bool extended = (lParam >> 24) & 1;
  if ((lParam >> 25) & 1) {
    // Either key of a pair: the left one's name.
    if (scan == 0x36 && !extended) scan = 0x2A;
    if (scan == 0x1D || scan == 0x38) extended = false;
  }
  std::u16string name = layout::keyName(scan, extended, s_->current(*this).layout);
  return copyOut(std::u16string_view(name).substr(0, buffer.size() - 1), buffer);
}

bool Desktop::translateMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  std::lock_guard lock(s_->mu);
  SimThread& t = s_->current(*this);
  layout::Modifiers modifiers{t.keyState[VK_SHIFT], t.keyState[VK_CONTROL], t.keyState[VK_MENU], t.toggled[VK_CAPITAL]};
  layout::KeyText key = layout::keyText(static_cast<uint8_t>(msg.wParam), modifiers, t.layout);
  layout::KeyText typed = layout::applyDeadKey(t.deadKey, key, false);
  if (typed.text.empty()) return false;
  const bool system = msg.message == WM_SYSKEYDOWN;
  UINT kind = typed.dead ? (system ? WM_SYSDEADCHAR : WM_DEADCHAR) : (system ? WM_SYSCHAR : WM_CHAR);
  // The characters come next, before input queued behind their key, as posted messages come
  // before input on Windows.
  for (auto c = typed.text.rbegin(); c != typed.text.rend(); ++c) {
    t.queue.push_front(MSG{msg.hwnd, kind, *c, msg.lParam, s_->time(), s_->cursor});
  }
  return true;
}

}  // namespace vrel::win
