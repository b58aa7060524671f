#include "ui/nativedrag/ole_values.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "base/utf16.h"
#include "ui/app.h"
#include "ui/nativedrag/native_drag.h"
#include "win/constants.h"
#include "win/file_drop.h"
#include "win/interface_desktop.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::DWORD;
using win::FORMATETC;
using win::HRESULT;
using win::ULONG;

std::mutex oleRootMu;
std::map<const void*, std::unique_ptr<OleValue>> oleRoots;

constexpr ULONG countOf(int32_t refs) { return refs < 0 ? 0 : static_cast<ULONG>(refs); }

// IUnknown, shared by the four tables.
template <typename Self>
HRESULT queryInterface(Self* self, const win::GUID* iid, void** out) {
  if (iid == nullptr || out == nullptr) return win::E_POINTER;
  *out = nullptr;
  OleValue* value = oleGet(self);
  if (value == nullptr) return win::E_NOINTERFACE;
  const bool standard = iid->Data2 == 0 && iid->Data3 == 0 &&
                        std::memcmp(iid->Data4, win::IID_IUnknown.Data4, sizeof iid->Data4) == 0;
  if (!standard || (iid->Data1 != 0 && iid->Data1 != value->kind)) return win::E_NOINTERFACE;
  *out = self;
  value->refs.fetch_add(1);
  return win::S_OK;
}

template <typename Self>
ULONG addRef(Self* self) {
  OleValue* value = oleGet(self);
  return value == nullptr ? 0 : countOf(value->refs.fetch_add(1) + 1);
}

template <typename Self>
ULONG releaseRef(Self* self) {
  return oleRelease(self);
}

bool hasFiles(const FORMATETC& f) {
  return f.dwAspect == win::DVASPECT_CONTENT && f.lindex == -1 && (f.tymed & win::TYMED_HGLOBAL) != 0 &&
         f.ptd == nullptr;
}

// Drop target: the strip hands a file drag to its dariro.

NativeDragEdge stripOf(const OleValue& value) { return {.region = value.region, .window = value.window}; }

HRESULT dragEnter(win::IDropTarget* self, win::IDataObject* data, DWORD keys, win::POINTL, DWORD* effect) {
  if (effect == nullptr) return win::E_POINTER;
  const DWORD allowed = *effect;
  *effect = win::DROPEFFECT_NONE;
  OleValue* value = oleGet(self);
  if (value == nullptr || value->edge == nullptr || data == nullptr || (allowed & win::DROPEFFECT_COPY) == 0 ||
      (keys & win::MK_LBUTTON) == 0) {
    return win::S_OK;
  }
  auto files = nativeFiles(*value->desktop, data);
  if (files && value->edge->offer(*files, stripOf(*value))) *effect = win::DROPEFFECT_COPY;
  return win::S_OK;
}

HRESULT dragOver(win::IDropTarget* self, DWORD, win::POINTL, DWORD* effect) {
  if (effect == nullptr) return win::E_POINTER;
  OleValue* value = oleGet(self);
  const bool offered = value != nullptr && value->edge != nullptr && value->edge->inside &&
                       !value->edge->sourceToken.empty();
  *effect = offered ? win::DROPEFFECT_COPY : win::DROPEFFECT_NONE;
  return win::S_OK;
}

HRESULT dragLeave(win::IDropTarget* self) {
  OleValue* value = oleGet(self);
  if (value == nullptr || value->edge == nullptr) return win::S_OK;
  value->edge->inside = false;
  if (!value->edge->accepted) value->edge->cancelSource();
  return win::S_OK;
}

HRESULT drop(win::IDropTarget* self, win::IDataObject*, DWORD, win::POINTL, DWORD* effect) {
  if (effect == nullptr) return win::E_POINTER;
  *effect = win::DROPEFFECT_NONE;
  OleValue* value = oleGet(self);
  if (value == nullptr || value->edge == nullptr) return win::S_OK;
  NativeDragWindows& edge = *value->edge;
  if (!edge.accepted || edge.sourceToken.empty()) {
    edge.cancelSource();
    return win::S_OK;
  }
  *effect = win::DROPEFFECT_COPY;
  edge.inside = false;
  edge.accepted = false;
  // The strips are rebuilt once the drag has ended, not inside it.
  (void)value->desktop->postMessage(edge.edgeWindow, wmNativeDragRefresh, 0, 0);
  return win::S_OK;
}

constexpr win::IDropTargetVtbl kDropTargetTable{
    .QueryInterface = queryInterface<win::IDropTarget>,
    .AddRef = addRef<win::IDropTarget>,
    .Release = releaseRef<win::IDropTarget>,
    .DragEnter = dragEnter,
    .DragOver = dragOver,
    .DragLeave = dragLeave,
    .Drop = drop,
};

// Drop source: follows the left button, and ends at once once cancelled.

HRESULT queryContinueDrag(win::IDropSource* self, int32_t escape, DWORD keys) {
  OleValue* value = oleGet(self);
  if (value == nullptr || value->cancelled.load() || escape != 0) return win::DRAGDROP_S_CANCEL;
  return (keys & win::MK_LBUTTON) == 0 ? win::DRAGDROP_S_DROP : win::S_OK;
}

constexpr win::IDropSourceVtbl kDropSourceTable{
    .QueryInterface = queryInterface<win::IDropSource>,
    .AddRef = addRef<win::IDropSource>,
    .Release = releaseRef<win::IDropSource>,
    .QueryContinueDrag = queryContinueDrag,
    .GiveFeedback = [](win::IDropSource*, DWORD) { return win::DRAGDROP_S_USEDEFAULTCURSORS; },
};

// Format enumerator.

win::IEnumFORMATETC* newEnumerator(win::InterfaceDesktop* desktop, std::vector<FORMATETC> formats, size_t index);

HRESULT next(win::IEnumFORMATETC* self, ULONG count, FORMATETC* out, ULONG* fetched) {
  if (out == nullptr) return win::E_POINTER;
  const bool allowed = count == 1 || (count >= 2 && count <= kMaxNativeFiles && fetched != nullptr);
  OleValue* value = oleGet(self);
  if (!allowed || value == nullptr) return win::E_POINTER;
  const size_t left = value->formats.size() - std::min(value->index, value->formats.size());
  const size_t copied = std::min<size_t>(count, left);
  for (size_t i = 0; i < copied; ++i) out[i] = value->formats[value->index + i];
  value->index += copied;
  if (fetched != nullptr) *fetched = static_cast<ULONG>(copied);
  return copied == count ? win::S_OK : win::S_FALSE;
}

HRESULT skip(win::IEnumFORMATETC* self, ULONG count) {
  OleValue* value = oleGet(self);
  if (value == nullptr) return win::E_POINTER;
  const size_t left = value->formats.size() - std::min(value->index, value->formats.size());
  if (left < count) {
    value->index = value->formats.size();
    return win::S_FALSE;
  }
  value->index += count;
  return win::S_OK;
}

HRESULT reset(win::IEnumFORMATETC* self) {
  OleValue* value = oleGet(self);
  if (value == nullptr) return win::E_POINTER;
  value->index = 0;
  return win::S_OK;
}

HRESULT clone(win::IEnumFORMATETC* self, win::IEnumFORMATETC** out) {
  if (out == nullptr) return win::E_POINTER;
  *out = nullptr;
  OleValue* value = oleGet(self);
  if (value == nullptr) return win::E_POINTER;
  *out = newEnumerator(value->desktop, value->formats, value->index);
  return win::S_OK;
}

constexpr win::IEnumFORMATETCVtbl kEnumeratorTable{
    .QueryInterface = queryInterface<win::IEnumFORMATETC>,
    .AddRef = addRef<win::IEnumFORMATETC>,
    .Release = releaseRef<win::IEnumFORMATETC>,
    .Next = next,
    .Skip = skip,
    .Reset = reset,
    .Clone = clone,
};

win::IEnumFORMATETC* newEnumerator(win::InterfaceDesktop* desktop, std::vector<FORMATETC> formats, size_t index) {
  auto value = std::make_unique<OleValue>();
  value->desktop = desktop;
  value->formats = std::move(formats);
  value->index = index;
  return static_cast<win::IEnumFORMATETC*>(oleKeep(std::move(value), &kEnumeratorTable, kOleFormatEnumerator));
}

// Data object.

HRESULT queryGetData(win::IDataObject* self, const FORMATETC* format) {
  OleValue* value = oleGet(self);
  if (value == nullptr || format == nullptr) return win::E_POINTER;
  if (!hasFiles(*format)) return win::DV_E_FORMATETC;
  for (const FORMATETC& own : value->formats) {
    if (own.cfFormat == format->cfFormat) return win::S_OK;
  }
  return win::DV_E_FORMATETC;
}

HRESULT getData(win::IDataObject* self, const FORMATETC* format, win::STGMEDIUM* medium) {
  if (medium == nullptr) return win::E_POINTER;
  *medium = win::STGMEDIUM{};
  if (const HRESULT answer = queryGetData(self, format); answer != win::S_OK) return answer;
  OleValue* value = oleGet(self);
  std::vector<std::byte> bytes;
  if (format->cfFormat == win::CF_HDROP) {
    auto block = win::encodeFileDrop(value->paths);
    if (!block) return win::DV_E_FORMATETC;
    bytes = std::move(*block);
  } else {
    const uint32_t copy = win::DROPEFFECT_COPY;
    bytes.resize(sizeof copy);
    std::memcpy(bytes.data(), &copy, sizeof copy);
  }
  win::InterfaceDesktop& d = *value->desktop;
  auto memory = d.globalAlloc(win::GHND, bytes.size());
  if (!memory) return win::E_OUTOFMEMORY;
  auto locked = d.globalLock(*memory);
  if (!locked) {
    (void)d.globalFree(*memory);
    return win::E_OUTOFMEMORY;
  }
  std::memcpy(*locked, bytes.data(), bytes.size());
  (void)d.globalUnlock(*memory);
  // The receiver owns the memory.
  *medium = win::STGMEDIUM{win::TYMED_HGLOBAL, *memory, nullptr};
  return win::S_OK;
}

HRESULT enumFormatEtc(win::IDataObject* self, DWORD direction, win::IEnumFORMATETC** out) {
  if (out == nullptr) return win::E_POINTER;
  *out = nullptr;
  OleValue* value = oleGet(self);
  if (value == nullptr || direction != win::DATADIR_GET) return win::E_NOTIMPL;
  *out = newEnumerator(value->desktop, value->formats, 0);
  return win::S_OK;
}

constexpr win::IDataObjectVtbl kDataObjectTable{
    .QueryInterface = queryInterface<win::IDataObject>,
    .AddRef = addRef<win::IDataObject>,
    .Release = releaseRef<win::IDataObject>,
    .GetData = getData,
    .GetDataHere = [](win::IDataObject*, const FORMATETC*, win::STGMEDIUM*) { return win::E_NOTIMPL; },
    .QueryGetData = queryGetData,
    .GetCanonicalFormatEtc = [](win::IDataObject*, const FORMATETC*, FORMATETC* out) {
      if (out == nullptr) return win::E_POINTER;
      out->ptd = nullptr;
      return win::DATA_S_SAMEFORMATETC;
    },
    .SetData = [](win::IDataObject*, const FORMATETC*, win::STGMEDIUM*, int32_t) { return win::E_NOTIMPL; },
    .EnumFormatEtc = enumFormatEtc,
    .DAdvise = [](win::IDataObject*, const FORMATETC*, DWORD, void*, DWORD*) { return win::OLE_E_ADVISENOTSUPPORTED; },
    .DUnadvise = [](win::IDataObject*, DWORD) { return win::OLE_E_ADVISENOTSUPPORTED; },
    .EnumDAdvise = [](win::IDataObject*, void** out) {
      if (out != nullptr) *out = nullptr;
      return win::OLE_E_ADVISENOTSUPPORTED;
    },
};

constexpr FORMATETC fileFormat(uint16_t format) {
  return FORMATETC{format, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_HGLOBAL};
}

}  // namespace

void* oleKeep(std::unique_ptr<OleValue> value, const void* table, uint32_t kind) {
  value->vtable = table;
  value->kind = kind;
  value->refs.store(1);
  void* address = value.get();
  std::lock_guard lock(oleRootMu);
  oleRoots.emplace(address, std::move(value));
  return address;
}

OleValue* oleGet(const void* address) {
  std::lock_guard lock(oleRootMu);
  auto found = oleRoots.find(address);
  return found == oleRoots.end() ? nullptr : found->second.get();
}

uint32_t oleRelease(void* address) {
  OleValue* value = oleGet(address);
  if (value == nullptr) return 0;
  const int32_t left = value->refs.fetch_sub(1) - 1;
  if (left > 0) return static_cast<uint32_t>(left);
  std::unique_ptr<OleValue> gone;  // freed outside the lock
  {
    std::lock_guard lock(oleRootMu);
    auto found = oleRoots.find(address);
    if (found != oleRoots.end()) {
      gone = std::move(found->second);
      oleRoots.erase(found);
    }
  }
  return 0;
}

size_t oleLiveCount() {
  std::lock_guard lock(oleRootMu);
  return oleRoots.size();
}

win::IDropTarget* nativeDropTarget(NativeDragWindows& edge, const NativeDragRegion& region, win::HWND window) {
  auto value = std::make_unique<OleValue>();
  value->desktop = &edge.app.desktop;
  value->edge = &edge;
  value->region = region;
  value->window = window;
  return static_cast<win::IDropTarget*>(oleKeep(std::move(value), &kDropTargetTable, kOleDropTarget));
}

win::IDropSource* nativeDropSource() {
  return static_cast<win::IDropSource*>(oleKeep(std::make_unique<OleValue>(), &kDropSourceTable, kOleDropSource));
}

win::IDataObject* nativeDataObject(win::InterfaceDesktop& desktop, const std::vector<std::string>& paths) {
  auto value = std::make_unique<OleValue>();
  value->desktop = &desktop;
  for (const std::string& path : paths) value->paths.push_back(utf16::fromUtf8(path));
  value->formats.push_back(fileFormat(win::CF_HDROP));
  if (auto effect = desktop.registerClipboardFormat(utf16::fromUtf8(kPreferredDropEffect))) {
    value->formats.push_back(fileFormat(static_cast<uint16_t>(*effect)));
  }
  return static_cast<win::IDataObject*>(oleKeep(std::move(value), &kDataObjectTable, kOleDataObject));
}

void cancelDropSource(win::IDropSource* source) {
  if (OleValue* value = oleGet(source)) value->cancelled.store(true);
}

Result<std::vector<std::string>> nativeFiles(win::InterfaceDesktop& desktop, win::IDataObject* data) {
  const FORMATETC request = fileFormat(win::CF_HDROP);
  win::STGMEDIUM medium;
  if (data->lpVtbl->GetData(data, &request, &medium) != win::S_OK) return Error(kMsgDragNoLocalFiles);
  struct Released {
    win::InterfaceDesktop& d;
    win::STGMEDIUM& m;
    ~Released() { d.releaseStgMedium(&m); }
  } released{desktop, medium};
  if (medium.tymed != win::TYMED_HGLOBAL || medium.hGlobal == win::HGLOBAL{}) return Error(kMsgDragBadFormat);
  const win::HDROP drop = medium.hGlobal;
  const auto count = desktop.dragQueryFile(drop, 0xFFFFFFFF, {});
  if (!count || *count < 1 || *count > kMaxNativeFiles) return Error(kMsgDragFileCount);
  std::vector<std::string> paths;
  for (win::UINT i = 0; i < *count; ++i) {
    const auto length = desktop.dragQueryFile(drop, i, {});
    if (!length || *length < 1 || *length > 32'767) return Error(kMsgDragBadPath);
    std::u16string path(*length + 1, u'\0');
    const auto read = desktop.dragQueryFile(drop, i, path);
    if (!read || *read != *length) return Error(kMsgDragShortRead);
    path.resize(*length);
    paths.push_back(utf16::toUtf8(path));
  }
  return paths;
}

}  // namespace vrel::ui
