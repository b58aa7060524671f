// Message boxes: a dialog with the text and one button per answer, which waits for the
// person while its thread keeps dispatching, or takes the answer a test scripted, or, in a
// program nobody drives, its default button.
#include "win/desktop.h"
#include "win/errors.h"
#include "win/window/control_support.h"
#include "win/window/dialog_support.h"

namespace vrel::win {

namespace {

constexpr int kTextId = 0xFFFF;
// Logical sizes at 96 DPI; the box grows with its owner's DPI, as the system's does.
constexpr int kCaptionHeight = 30;
constexpr int kMargin = 16;
// One line of the message font, for a desktop that cannot measure text.
constexpr int kLineHeight = 16;
// A static control draws its text 3 pixels in from either side.
constexpr int kStaticTextInset = 3;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 10;

int scaled(int value, UINT dpi) { return (value * int(dpi) + 48) / 96; }

struct Answer {
  int id;
  std::u16string_view label;
};

std::vector<Answer> answersOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Annuler"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Oui"}, {IDNO, u"Non"}, {IDCANCEL, u"Annuler"}};
    case MB_YESNO: return {{IDYES, u"Oui"}, {IDNO, u"Non"}};
    default: return {{IDOK, u"OK"}};
  }
}

// Sizes the box for the DPI, centres it over its owner, and lays out its caption, text and
// buttons in the message font of that DPI: at its opening, and again when the DPI of its screen
// changes (the owner, made first, has taken its new size by then).
void placeBox(Desktop& d, HWND box, UINT type, UINT dpi) {
  const std::vector<Answer> answers = answersOf(type);
  const int count = static_cast<int>(answers.size());
  const int width = scaled(std::max(360, count * (kButtonWidth + kButtonGap) + 30), dpi);
  const int captionHeight = scaled(kCaptionHeight, dpi);
  const int margin = scaled(kMargin, dpi);
  const HGDIOBJ font = [&] {
    auto surfaces = WindowAccess::surfaces(d);
    return surfaces ? surfaces->messageFont(dpi) : HGDIOBJ{};
  }();
  // The text area is as tall as the text wrapped to its width, at least one line, as the
  // system sizes it: the buttons follow right under the text.
  const HWND textControl = d.getDlgItem(box, kTextId);
  int textHeight = scaled(kLineHeight, dpi);
  if (auto surfaces = WindowAccess::surfaces(d); surfaces && textControl != kNoWindow) {
    const int wrapWidth = std::max(width - 2 * margin - 2 * kStaticTextInset, 1);
    const auto line = surfaces->fontHeight(font);
    const auto text = surfaces->wrappedTextHeight(font, d.getWindowText(textControl), wrapWidth);
    if (line && text) textHeight = std::max(*line, *text);
  }
  const int textTop = captionHeight + margin;
  const int buttonTop = textTop + textHeight + scaled(24, dpi);
  const int height = buttonTop + scaled(kButtonHeight + 14, dpi);
  const UINT keep = SWP_NOZORDER | SWP_NOACTIVATE;
  // Centred over its owner, else over the primary screen.
  const HWND owner = WindowAccess::facts(d, box).parent;
  RECT over = owner != kNoWindow ? d.getWindowRect(owner).value_or(RECT{}) : RECT{};
  if (owner == kNoWindow) over = RECT{0, 0, d.getSystemMetrics(SM_CXSCREEN), d.getSystemMetrics(SM_CYSCREEN)};
  (void)WindowAccess::place(d, box, (over.left + over.right - width) / 2, (over.top + over.bottom - height) / 2, width,
                            height, keep);
  auto place = [&](int id, RECT at) {
    HWND child = d.getDlgItem(box, id);
    if (child == kNoWindow) return;
    (void)WindowAccess::place(d, child, at.left, at.top, at.right - at.left, at.bottom - at.top, keep);
    if (font != HGDIOBJ{}) d.sendMessage(child, WM_SETFONT, static_cast<WPARAM>(font), 0);
  };
  place(kTextId, RECT{margin, textTop, width - margin, textTop + textHeight});
  const int step = scaled(kButtonWidth + kButtonGap, dpi);
  for (int i = 0; i < count; ++i) {
    const int x = width - (count - i) * step;
    place(answers[size_t(i)].id, RECT{x, buttonTop, x + scaled(kButtonWidth, dpi), buttonTop + scaled(kButtonHeight, dpi)});
  }
  (void)d.redrawWindow(box, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The face in the class's colour and the caption strip over it.
void paintBox(Desktop& d, HWND box) {
  UINT dpi = d.getDpiForWindow(box).value_or(0);
  if (dpi == 0) dpi = kDefaultDpi;
  PAINTSTRUCT ps;
  HDC dc = d.beginPaint(box, ps);
  if (auto surfaces = WindowAccess::surfaces(d)) {
    const RECT client = d.getClientRect(box).value_or(RECT{});
    surfaces->paintCaption(dc, RECT{0, 0, client.right, scaled(kCaptionHeight, dpi)}, d.getWindowText(box),
                           surfaces->messageFont(dpi));
  }
  d.endPaint(box, ps);
}

}  // namespace

Result<int> Desktop::messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
  const std::vector<Answer> answers = answersOf(type);
  const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, answers.size() - 1);
  std::optional<int> scripted;
  {
    std::lock_guard lock(s_->mu);
    if (auto err = s_->failure("MessageBoxW")) return *err;
    if (!s_->scriptedAnswers.empty()) {
      scripted = s_->scriptedAnswers.front();
      s_->scriptedAnswers.pop_front();
    } else if (s_->boxesByDefault) {
      scripted = answers[defaultIndex].id;
    }
  }
  ShownBox shown;
  shown.owner = owner;
  shown.kind = "message_box";
  shown.caption = std::u16string(caption);
  shown.text = std::u16string(text);
  shown.type = type;
  shown.thread = getCurrentThreadId();
  if (scripted) {
    controls::endBox(*this, controls::recordBox(*this, shown), *scripted);
    return *scripted;
  }
  UINT dpi = owner != kNoWindow ? getDpiForWindow(owner).value_or(0) : 0;
  if (dpi == 0) dpi = kDefaultDpi;
  auto data = std::make_shared<controls::DialogData>();
  data->messageBox = true;
  HWND box = TRY(createWindowEx(0, WC_DIALOG, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 1, 1,
                                owner, HINSTANCE{}, 0, &data));
  data->proc = [this, box, type, data = std::weak_ptr(data)](HWND, UINT msg, WPARAM wParam, LPARAM) -> intptr_t {
    // This layer has no frames around client areas: the box draws the system's caption as
    // a strip of its own at its top.
    if (msg == WM_PAINT) {
      paintBox(*this, box);
      return 1;
    }
    if (msg == WM_DPICHANGED) {
      placeBox(*this, box, type, LOWORD(wParam));
      return 1;
    }
    if (msg != WM_COMMAND) return 0;
    int id = LOWORD(wParam);
    if (getDlgItem(box, id) == kNoWindow || id == kTextId) return 1;
    (void)endDialog(box, id);
    return 1;
  };
  auto child = [&](std::u16string_view cls, std::u16string_view label, DWORD style, uint64_t id) -> HWND {
    return createWindowEx(0, cls, label, style, 0, 0, 1, 1, box, HINSTANCE{}, id).value_or(kNoWindow);
  };
  child(WC_STATIC, text, WS_CHILD | WS_VISIBLE, kTextId);
  HWND focus = kNoWindow;
  for (size_t i = 0; i < answers.size(); ++i) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND button = child(WC_BUTTON, answers[i].label, style, static_cast<uint64_t>(answers[i].id));
    if (i == defaultIndex) focus = button;
  }
  placeBox(*this, box, type, dpi);
  ShownBox record = shown;
  record.window = box;
  auto answer = controls::runModal(*this, box, owner, data, [&] { setFocus(focus); }, record);
  if (!answer) return answer.error();
  return static_cast<int>(*answer);
}

namespace controls {

bool isMessageBox(Desktop& d, HWND dialog) {
  auto data = std::dynamic_pointer_cast<DialogData>(WindowAccess::facts(d, dialog).control);
  return data && data->messageBox;
}

size_t recordBox(Desktop& d, const ShownBox& shown) {
  std::function<void(const ShownBox&)> sink;
  size_t index = 0;
  {
    DesktopState& s = WindowAccess::state(d);
    std::lock_guard lock(s.mu);
    s.boxes.push_back(shown);
    index = s.boxes.size() - 1;
    sink = s.boxSink;
  }
  if (sink) sink(shown);
  return index;
}

void endBox(Desktop& d, size_t record, intptr_t answer) {
  DesktopState& s = WindowAccess::state(d);
  std::lock_guard lock(s.mu);
  if (record < s.boxes.size()) s.boxes[record].answer = answer;
}

}  // namespace controls
}  // namespace vrel::win
