#include "win/ole_foreign_drag.h"

#include <atomic>
#include <cstring>
#include <future>
#include <memory>

#include "win/constants.h"
#include "win/desktop.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/ole_access.h"
#include "win/window_constants.h"

namespace vrel::win {

namespace {

constexpr FORMATETC kFileFormat{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

template <typename Self, typename Interface>
HRESULT queryInterface(Self* self, const GUID& own, const GUID* iid, void** out) {
  if (iid == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  if (*iid != IID_IUnknown && *iid != own) return E_NOINTERFACE;
  *out = static_cast<Interface*>(self);
  self->refs.fetch_add(1);
  return S_OK;
}

template <typename Self>
ULONG releaseOf(Self* self) {
  const ULONG left = self->refs.fetch_sub(1) - 1;
  if (left == 0) delete self;
  return left;
}

struct FileDataObject : IDataObject {
  std::atomic<ULONG> refs{1};
  std::weak_ptr<Desktop> desktop;
  std::vector<std::u16string> paths;

  static FileDataObject* of(IDataObject* o) { return static_cast<FileDataObject*>(o); }

  static HRESULT queryGetData(IDataObject*, const FORMATETC* format) {
    if (format == nullptr) return E_POINTER;
    const bool files = format->cfFormat == CF_HDROP && format->dwAspect == DVASPECT_CONTENT && format->lindex == -1 &&
                       (format->tymed & TYMED_HGLOBAL) != 0 && format->ptd == nullptr;
    return files ? S_OK : DV_E_FORMATETC;
  }

  static HRESULT getData(IDataObject* o, const FORMATETC* format, STGMEDIUM* medium) {
    if (medium == nullptr) return E_POINTER;
    *medium = STGMEDIUM{};
    if (HRESULT hr = queryGetData(o, format); hr != S_OK) return hr;
    auto d = of(o)->desktop.lock();
    if (!d) return E_UNEXPECTED;
    auto block = encodeFileDrop(of(o)->paths);
    if (!block) return E_UNEXPECTED;
    auto memory = d->globalAlloc(GHND, block->size());
    if (!memory) return E_OUTOFMEMORY;
    auto bytes = d->globalLock(*memory);
    if (!bytes) {
      (void)d->globalFree(*memory);
      return E_OUTOFMEMORY;
    }
    std::memcpy(*bytes, block->data(), block->size());
    (void)d->globalUnlock(*memory);
    *medium = STGMEDIUM{TYMED_HGLOBAL, *memory, nullptr};
    return S_OK;
  }

  static constexpr IDataObjectVtbl kTable{
      .QueryInterface = [](IDataObject* o, const GUID* iid, void** out) {
        return queryInterface<FileDataObject, IDataObject>(of(o), IID_IDataObject, iid, out);
      },
      .AddRef = [](IDataObject* o) -> ULONG { return of(o)->refs.fetch_add(1) + 1; },
      .Release = [](IDataObject* o) -> ULONG { return releaseOf(of(o)); },
      .GetData = getData,
      .GetDataHere = [](IDataObject*, const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; },
      .QueryGetData = queryGetData,
      .GetCanonicalFormatEtc = [](IDataObject*, const FORMATETC* in, FORMATETC* out) {
        if (out == nullptr) return E_POINTER;
        if (in != nullptr) *out = *in;
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
      },
      .SetData = [](IDataObject*, const FORMATETC*, STGMEDIUM*, int32_t) { return E_NOTIMPL; },
      // Readers of a drag of files ask for CF_HDROP directly; no enumerator is offered.
      .EnumFormatEtc = [](IDataObject*, DWORD, IEnumFORMATETC** out) {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
      },
      .DAdvise = [](IDataObject*, const FORMATETC*, DWORD, void*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; },
      .DUnadvise = [](IDataObject*, DWORD) { return OLE_E_ADVISENOTSUPPORTED; },
      .EnumDAdvise = [](IDataObject*, void** out) {
        if (out != nullptr) *out = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
      },
  };
};

struct ButtonDropSource : IDropSource {
  std::atomic<ULONG> refs{1};

  static ButtonDropSource* of(IDropSource* o) { return static_cast<ButtonDropSource*>(o); }

  static constexpr IDropSourceVtbl kTable{
      .QueryInterface = [](IDropSource* o, const GUID* iid, void** out) {
        return queryInterface<ButtonDropSource, IDropSource>(of(o), IID_IDropSource, iid, out);
      },
      .AddRef = [](IDropSource* o) -> ULONG { return of(o)->refs.fetch_add(1) + 1; },
      .Release = [](IDropSource* o) -> ULONG { return releaseOf(of(o)); },
      .QueryContinueDrag = [](IDropSource*, int32_t escape, DWORD keys) {
        if (escape != 0) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) == 0 ? DRAGDROP_S_DROP : S_OK;
      },
      .GiveFeedback = [](IDropSource*, DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; },
  };
};

}  // namespace

IDataObject* newFileDataObject(Desktop& desktop, std::vector<std::u16string> paths) {
  auto* object = new FileDataObject;
  object->lpVtbl = &FileDataObject::kTable;
  object->desktop = desktop.weak_from_this();
  object->paths = std::move(paths);
  return object;
}

IDropSource* newButtonDropSource() {
  auto* source = new ButtonDropSource;
  source->lpVtbl = &ButtonDropSource::kTable;
  return source;
}

Result<std::vector<std::u16string>> filesOf(Desktop& desktop, IDataObject* data) {
  STGMEDIUM medium;
  if (data->lpVtbl->GetData(data, &kFileFormat, &medium) != S_OK) return Error("the drag carries no files");
  std::vector<std::byte> block;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != HGLOBAL{}) {
    auto size = desktop.globalSize(medium.hGlobal);
    auto bytes = desktop.globalLock(medium.hGlobal);
    if (size && bytes) {
      block.assign(*bytes, *bytes + *size);
      (void)desktop.globalUnlock(medium.hGlobal);
    }
  }
  desktop.releaseStgMedium(&medium);
  if (block.empty()) return Error("the drag's files are not in global memory");
  return parseFileDrop(block);
}

Result<void> startPersonDrag(Desktop& desktop, std::vector<std::u16string> paths) {
  TRY(encodeFileDrop(paths));  // a path that cannot be listed fails here, not in the drag
  DesktopState& s = OleAccess::state(desktop);
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> first = started->get_future();
  std::jthread previous;  // an ended drag's thread, finishing
  {
    std::lock_guard lock(s.mu);
    if (s.personDragging) return Error("the person drags files already");
    s.personDragging = true;
    previous = std::move(s.personDrag);
    s.personDrag = std::jthread([&desktop, paths = std::move(paths), started] {
      IDataObject* data = newFileDataObject(desktop, paths);
      IDropSource* source = newButtonDropSource();
      DWORD effect = DROPEFFECT_NONE;
      // The file explorer allows copying, moving and linking its files.
      runDragLoop(desktop, data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect, true,
                  [&] { started->set_value(); });
      release(data);
      release(source);
    });
  }
  first.wait();
  return ok();
}

}  // namespace vrel::win
