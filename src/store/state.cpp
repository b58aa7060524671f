#include "store/state.h"

#include <fmt/format.h>

namespace vrel::store {

Result<void> migrateSchema(DiskState& state) {
  switch (state.Schema) {
    case 1:
      state.Config.ClipboardText = true;
      [[fallthrough]];
    case 2:
      state.Config.SharingHotkeyEnabled = true;
      state.Config.SharingHotkey = "F14";
      [[fallthrough]];
    case 3:
    case 4:
      state.Config.ScreenLocalScale = 1;
      state.Config.ScreenRemoteScale = 1;
      [[fallthrough]];
    case 5:
    case 6:
      state.Schema = SchemaVersion;
      [[fallthrough]];
    case SchemaVersion:
      return ok();
    default:
      return Error(fmt::format("unsupported state schema {}", state.Schema));
  }
}

}  // namespace vrel::store
