// The four OLE objects of the native drag, built by hand on the shapes of win/ole_objects.h:
// a drop target per drag strip, a drop source and a data object per drag the interface starts,
// and the format enumerator a reader of that data object may ask for. Windows holds raw
// pointers to them, so a table keeps each alive from its creation until its count reaches 0;
// a method called on an object that left the table answers as for a stale object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/nativedrag/drag_regions.h"
#include "win/ole_objects.h"

namespace vrel::win {
class InterfaceDesktop;
}

namespace vrel::ui {

struct NativeDragWindows;

// The first part of the interface id each object answers besides IUnknown.
inline constexpr uint32_t kOleDropTarget = 0x122;
inline constexpr uint32_t kOleDropSource = 0x121;
inline constexpr uint32_t kOleDataObject = 0x10E;
inline constexpr uint32_t kOleFormatEnumerator = 0x103;

inline constexpr size_t kMaxNativeFiles = 128;
inline constexpr char kPreferredDropEffect[] = "Preferred DropEffect";

inline constexpr char kMsgDragNoLocalFiles[] = "le glissement ne contient pas de fichiers locaux";
inline constexpr char kMsgDragBadFormat[] = "format du glissement invalide";
inline constexpr char kMsgDragFileCount[] = "le glissement accepte de 1 à 128 éléments";
inline constexpr char kMsgDragBadPath[] = "chemin du glissement invalide";
inline constexpr char kMsgDragShortRead[] = "lecture du glissement incomplète";

// One object. Its first field is its method table, as every OLE object's.
struct OleValue {
  const void* vtable = nullptr;
  std::atomic<int32_t> refs{0};
  uint32_t kind = 0;
  win::InterfaceDesktop* desktop = nullptr;
  // Drop targets: the dariro, the strip's span and its window.
  NativeDragWindows* edge = nullptr;
  NativeDragRegion region;
  win::HWND window{};
  // Data objects: the offered paths; data objects and enumerators: the formats.
  std::vector<std::u16string> paths;
  std::vector<win::FORMATETC> formats;
  size_t index = 0;  // enumerators: the next format
  std::atomic<bool> cancelled{false};  // drop sources: the drag must end as cancelled
};

// Enters `value` in the table with a count of 1; its address.
void* oleKeep(std::unique_ptr<OleValue> value, const void* table, uint32_t kind);
// The object at `address` while it is in the table.
OleValue* oleGet(const void* address);
// The new count; 0 for an object no longer in the table.
uint32_t oleRelease(void* address);
// How many objects are alive.
size_t oleLiveCount();

win::IDropTarget* nativeDropTarget(NativeDragWindows& edge, const NativeDragRegion& region, win::HWND window);
win::IDropSource* nativeDropSource();
// Offers `paths` as CF_HDROP and, when registered, as "Preferred DropEffect" (a copy).
win::IDataObject* nativeDataObject(win::InterfaceDesktop& desktop, const std::vector<std::string>& paths);
// Marks a drop source cancelled: its next QueryContinueDrag ends the drag.
void cancelDropSource(win::IDropSource* source);

// The paths a foreign data object carries as a file drop: 1 to 128 of them.
Result<std::vector<std::string>> nativeFiles(win::InterfaceDesktop& desktop, win::IDataObject* data);

}  // namespace vrel::ui
