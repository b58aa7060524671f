// The engine's side of the receive folders: reservations under the stored quota, and the size
// of "Clipboard Transfers" for the user interface.
#include "base/utf8_path.h"
#include "engine/engine.h"

namespace vrel::engine {
namespace {

constexpr std::string_view kErrMeasureFolder = "Dossier de réception : ";

}  // namespace

Result<SpaceReservation> Engine::reserveTransferSpace(const Context& ctx, int64_t bytes) {
  return receiveSpace_.reserve(ctx, bytes, store_->TransferSettings().second);
}

void Engine::emitClipboardCache() {
  safeGo("clipboard_cache_info", [this] {
    const std::string folder = pathInFolder(receiveSpace_.dataDirectory(), kClipboardTransfersFolder);
    const Result<int64_t> used = cacheBytes(engineContext(), folder);
    if (!used) {
      errorEvent(std::string(kErrMeasureFolder) + safeReason(used.error()));
      return;
    }
    emit(Event{{"event", ev::text("clipboard_cache")},
               {"directory", ev::text(folder)},
               {"bytes_used", ev::integer(*used)},
               {"cache_gib", ev::integer(store_->TransferSettings().second)}});
  });
}

}  // namespace vrel::engine
