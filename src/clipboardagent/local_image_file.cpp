// The file alternative beside an image or a document that another program copied, so that it
// can be pasted as a file too.
#include "base/files.h"
#include "base/folders.h"
#include "clipboardagent/agent_loop.h"
#include "clipboardformats/bundle_files.h"
#include "win/constants.h"

namespace vrel::clipboardagent {

Result<void> Agent::addLocalImageFile(win::DWORD sequence, const Response& found, win::DWORD& after) {
  namespace cf = clipboardformats;
  after = sequence;
  // Content that came through the node has its alternative already.
  if (!found.marker.empty() || (found.kind != kKindImage && found.kind != kKindFormats)) return ok();
  auto untouched = [&] {
    return sequenceNumber() == sequence && !desktop_.isClipboardFormatAvailable(win::CF_HDROP) &&
           !desktop_.isClipboardFormatAvailable(fileAlternativeFormat_);
  };
  {
    TRY(access_->openClipboard());
    ClipboardSession session(tracer_);
    if (!untouched()) return ok();
  }
  cf::Bundle values;
  if (found.kind == kKindFormats) {
    values = TRY(cf::Load(found.paths));
  } else {
    if (found.paths.size() != 1) return ok();
    const PathFacts facts = TRY(pathFacts(found.paths[0]));
    if (facts.kind != PathKind::kRegular || facts.size > cf::MaxBytes) return ok();
    values.emplace("image.png", TRY(readFileBounded(found.paths[0], cf::MaxBytes)));
  }
  const bool offered = values.contains("document.pdf") ||
                       std::any_of(values.begin(), values.end(), [](const auto& v) { return v.first.starts_with("image."); });
  if (!offered) return ok();
  PreparedAlternative alternative = TRY(fileAlternative_->forBundle(found.paths, values));
  if (alternative.empty()) return ok();
  TRY(access_->openClipboard());
  ClipboardSession session(tracer_);
  if (!untouched()) return ok();
  auto published = fileAlternative_->publish(alternative.handles());
  after = sequenceNumber();
  session.close();
  if (published) alternative.succeeded(after);
  return published;
}

}  // namespace vrel::clipboardagent
