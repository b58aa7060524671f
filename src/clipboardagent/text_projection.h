// The text projection: a text the agent wrote carries its generated "Texte.txt" drop only
// while a file view of the Windows shell (an explorer window, the desktop) is in front, so that
// a paste anywhere else still takes the text. The agent re-publishes the clipboard whenever the
// foreground moves between a file view and anything else. Main thread only, except
// explorerPasteTarget, which reads only window and process state.
#pragma once

#include <functional>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "clipboardagent/clipboard_access.h"

namespace vrel::clipboardagent {

inline constexpr size_t kMaxProjectedFormatBytes = 33'554'432;
inline constexpr size_t kMaxProjectedDropBytes = 1'048'576;
inline constexpr win::DWORD kMenuModeFlags = 0x1c;  // in a menu, the system menu or a popup menu
inline constexpr int kMaxFocusAncestors = 12;

inline constexpr std::string_view kErrNativeTextMissing = "native text missing";
inline constexpr std::string_view kErrInvalidTextDrop = "invalid generated text drop";
inline constexpr std::string_view kErrUnreadableTextDrop = "cannot read generated text drop";
inline constexpr std::string_view kTextPasteFailed = "Collage texte : ";

struct PasteTarget {
  win::HWND window{};
  win::HWND focus{};  // the focused window of its thread; none when there is none
  win::DWORD sequence = 0;
};

// Where a paste would go, and whether a shell file view has the keyboard focus in front.
std::pair<PasteTarget, bool> explorerPasteTarget(win::ProgramDesktop& desktop);

class TextProjection {
 public:
  // `formats`: the text formats to carry (Unicode text, the markers, the text
  // representations); ids of 0 are skipped.
  TextProjection(win::ProgramDesktop& desktop, Tracer& tracer, ClipboardAccess& access, std::vector<win::UINT> formats)
      : desktop_(desktop), tracer_(tracer), access_(access), formats_(std::move(formats)) {}

  // The clipboard open with the text formats set: keeps them and the drop as the live
  // projection. True when the drop is to be published now (a file view is in front).
  Result<bool> capture(win::HGLOBAL drop);
  // Forgets the live projection.
  void drop() { live_.reset(); }
  // The clipboard sequence number that the writer's publication produced.
  void published(win::DWORD sequence) {
    if (live_) live_->sequence = sequence;
  }
  bool live() const { return live_.has_value(); }
  // The sequence number the live projection last produced.
  win::DWORD sequence() const { return live_ ? live_->sequence : 0; }
  // The open name dialog, which must not see the clipboard change under it while in front.
  void setNameDialog(std::function<win::HWND()> open) { nameDialog_ = std::move(open); }

  struct Refresh {
    win::DWORD sequence = 0;  // non-zero: re-published, and this is the resulting number
    std::optional<Error> error;
  };
  // Re-publishes the projection when the foreground moved between a file view and the rest.
  Refresh refresh();

  // The paste-target test, cached for the same foreground state.
  bool cachedFileView();

 private:
  struct Projection {
    std::set<win::UINT> formats;  // read again from the clipboard when re-published
    std::string drop;
    win::DWORD sequence = 0;
    bool fileView = false;
  };

  win::ProgramDesktop& desktop_;
  Tracer& tracer_;
  ClipboardAccess& access_;
  std::vector<win::UINT> formats_;
  std::optional<Projection> live_;
  std::function<win::HWND()> nameDialog_;

  bool fileViewKnown_ = false;
  win::HWND fileViewWindow_{};
  win::HWND fileViewFocus_{};
  win::DWORD fileViewFlags_ = 0;
  bool fileViewResult_ = false;
};

}  // namespace vrel::clipboardagent
