// A small set of OLE objects for the tests, built by hand as a program builds them: a drop target
// that records its calls, a drop source with a cancel flag, and a data object over paths with
// its format enumerator. They work over either desktop: the simulated one or the system.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "win/constants.h"
#include "win/file_drop.h"
#include "win/ole_drag.h"
#include "win/ole_objects.h"
#include "win/program_desktop.h"
#include "win/window_constants.h"

namespace vrel::win::test_support {

inline constexpr FORMATETC kHdropFormat{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

// One call a drop target was given.
struct SeenCall {
  std::string method;
  DWORD keys = 0;
  POINTL pt;
  DWORD effect = 0;  // the allowed effects it was given
  DWORD thread = 0;  // the thread it ran on
};

struct RecordingTarget : IDropTarget {
  template <typename AnyDesktop>
  explicit RecordingTarget(AnyDesktop& desktop);
  ProgramDesktop& d;
  OleDragDrop& ole;
  std::atomic<ULONG> refs{1};
  std::atomic<DWORD> answer{DROPEFFECT_COPY};  // what DragEnter and DragOver answer
  std::mutex mu;
  std::vector<SeenCall> calls;
  std::vector<std::u16string> files;  // read at DragEnter, as a program reads a drag's files
  HRESULT streamAnswer = S_OK;        // QueryGetData of CF_HDROP in TYMED_ISTREAM at DragEnter

  std::vector<std::string> methods() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const SeenCall& c : calls) out.push_back(c.method);
    return out;
  }
  std::vector<SeenCall> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  std::vector<std::u16string> filesRead() {
    std::lock_guard lock(mu);
    return files;
  }
  HRESULT streamAnswered() {
    std::lock_guard lock(mu);
    return streamAnswer;
  }
  void clear() {
    std::lock_guard lock(mu);
    calls.clear();
    files.clear();
  }
};

struct CancellableSource : IDropSource {
  CancellableSource();
  std::atomic<ULONG> refs{1};
  std::atomic<bool> cancelled{false};
  std::atomic<HRESULT> failure{S_OK};  // set: what QueryContinueDrag answers
  std::atomic<int> feedback{0};
};

struct PathsData : IDataObject {
  template <typename AnyDesktop>
  PathsData(AnyDesktop& desktop, std::vector<std::u16string> paths);
  ProgramDesktop& d;
  std::atomic<ULONG> refs{1};
  std::vector<std::u16string> paths;
};

// The one format of PathsData; made by EnumFormatEtc, freed by its last Release.
struct HdropFormats : IEnumFORMATETC {
  HdropFormats();
  std::atomic<ULONG> refs{1};
  ULONG next = 0;
};

namespace ole_detail {

template <typename Self, typename I>
HRESULT query(I* self, const GUID& own, const GUID* iid, void** out) {
  if (iid == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  if (*iid != IID_IUnknown && *iid != own) return E_NOINTERFACE;
  *out = self;
  static_cast<Self*>(self)->refs.fetch_add(1);
  return S_OK;
}

// The objects of a test live on its stack: the count only shows what the stand-in holds.
template <typename Self, typename I>
ULONG addRef(I* self) {
  return static_cast<Self*>(self)->refs.fetch_add(1) + 1;
}
template <typename Self, typename I>
ULONG release(I* self) {
  return static_cast<Self*>(self)->refs.fetch_sub(1) - 1;
}

inline HRESULT record(IDropTarget* self, const char* method, DWORD keys, POINTL pt, DWORD* effect) {
  auto* t = static_cast<RecordingTarget*>(self);
  std::lock_guard lock(t->mu);
  t->calls.push_back(SeenCall{method, keys, pt, effect != nullptr ? *effect : 0, t->d.getCurrentThreadId()});
  if (effect != nullptr) *effect &= t->answer.load();
  return S_OK;
}

inline HRESULT dragEnter(IDropTarget* self, IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  auto* t = static_cast<RecordingTarget*>(self);
  STGMEDIUM medium;
  if (data != nullptr && data->lpVtbl->GetData(data, &kHdropFormat, &medium) == S_OK) {
    const size_t size = t->d.globalSize(medium.hGlobal).value_or(0);
    const std::byte* bytes = t->d.globalLock(medium.hGlobal).value_or(nullptr);
    std::vector<std::u16string> files;
    if (bytes != nullptr) {
      files = parseFileDrop(std::span(bytes, size)).value_or(std::vector<std::u16string>{});
      (void)t->d.globalUnlock(medium.hGlobal);
    }
    t->ole.releaseStgMedium(&medium);
    FORMATETC stream = kHdropFormat;
    stream.tymed = TYMED_ISTREAM;
    std::lock_guard lock(t->mu);
    t->files = std::move(files);
    t->streamAnswer = data->lpVtbl->QueryGetData(data, &stream);
  }
  return record(self, "DragEnter", keys, pt, effect);
}

inline constexpr IDropTargetVtbl kTargetTable{
    .QueryInterface = [](IDropTarget* o, const GUID* iid, void** out) {
      return query<RecordingTarget>(o, IID_IDropTarget, iid, out);
    },
    .AddRef = addRef<RecordingTarget, IDropTarget>,
    .Release = release<RecordingTarget, IDropTarget>,
    .DragEnter = dragEnter,
    .DragOver = [](IDropTarget* o, DWORD keys, POINTL pt, DWORD* effect) {
      return record(o, "DragOver", keys, pt, effect);
    },
    .DragLeave = [](IDropTarget* o) { return record(o, "DragLeave", 0, {}, nullptr); },
    .Drop = [](IDropTarget* o, IDataObject*, DWORD keys, POINTL pt, DWORD* effect) {
      return record(o, "Drop", keys, pt, effect);
    },
};

inline constexpr IDropSourceVtbl kSourceTable{
    .QueryInterface = [](IDropSource* o, const GUID* iid, void** out) {
      return query<CancellableSource>(o, IID_IDropSource, iid, out);
    },
    .AddRef = addRef<CancellableSource, IDropSource>,
    .Release = release<CancellableSource, IDropSource>,
    .QueryContinueDrag = [](IDropSource* o, int32_t escape, DWORD keys) {
      if (HRESULT failure = static_cast<CancellableSource*>(o)->failure; failure != S_OK) return failure;
      if (static_cast<CancellableSource*>(o)->cancelled || escape != 0) return DRAGDROP_S_CANCEL;
      return (keys & MK_LBUTTON) == 0 ? DRAGDROP_S_DROP : S_OK;
    },
    .GiveFeedback = [](IDropSource* o, DWORD) {
      ++static_cast<CancellableSource*>(o)->feedback;
      return DRAGDROP_S_USEDEFAULTCURSORS;
    },
};

inline HRESULT queryGetData(IDataObject*, const FORMATETC* f) {
  if (f == nullptr) return E_POINTER;
  return f->cfFormat == CF_HDROP && f->dwAspect == DVASPECT_CONTENT && f->lindex == -1 && (f->tymed & TYMED_HGLOBAL)
             ? S_OK
             : DV_E_FORMATETC;
}

inline HRESULT getData(IDataObject* o, const FORMATETC* f, STGMEDIUM* medium) {
  if (medium == nullptr) return E_POINTER;
  *medium = STGMEDIUM{};
  if (HRESULT hr = queryGetData(o, f); hr != S_OK) return hr;
  auto* self = static_cast<PathsData*>(o);
  auto block = encodeFileDrop(self->paths);
  if (!block) return E_UNEXPECTED;
  auto memory = self->d.globalAlloc(GHND, block->size());
  if (!memory) return E_OUTOFMEMORY;
  std::byte* bytes = self->d.globalLock(*memory).value_or(nullptr);
  if (bytes == nullptr) {
    (void)self->d.globalFree(*memory);
    return E_OUTOFMEMORY;
  }
  std::memcpy(bytes, block->data(), block->size());
  (void)self->d.globalUnlock(*memory);
  *medium = STGMEDIUM{TYMED_HGLOBAL, *memory, nullptr};
  return S_OK;
}

inline constexpr IDataObjectVtbl kDataTable{
    .QueryInterface = [](IDataObject* o, const GUID* iid, void** out) {
      return query<PathsData>(o, IID_IDataObject, iid, out);
    },
    .AddRef = addRef<PathsData, IDataObject>,
    .Release = release<PathsData, IDataObject>,
    .GetData = getData,
    .GetDataHere = [](IDataObject*, const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; },
    .QueryGetData = queryGetData,
    .GetCanonicalFormatEtc = [](IDataObject*, const FORMATETC*, FORMATETC*) { return E_NOTIMPL; },
    .SetData = [](IDataObject*, const FORMATETC*, STGMEDIUM*, int32_t) { return E_NOTIMPL; },
    .EnumFormatEtc = [](IDataObject*, DWORD direction, IEnumFORMATETC** out) {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      if (direction != DATADIR_GET) return E_NOTIMPL;
      *out = new HdropFormats();
      return S_OK;
    },
    .DAdvise = [](IDataObject*, const FORMATETC*, DWORD, void*, DWORD*) { return OLE_E_ADVISENOTSUPPORTED; },
    .DUnadvise = [](IDataObject*, DWORD) { return OLE_E_ADVISENOTSUPPORTED; },
    .EnumDAdvise = [](IDataObject*, void**) { return OLE_E_ADVISENOTSUPPORTED; },
};

inline constexpr IEnumFORMATETCVtbl kFormatsTable{
    .QueryInterface = [](IEnumFORMATETC* o, const GUID* iid, void** out) {
      return query<HdropFormats>(o, IID_IEnumFORMATETC, iid, out);
    },
    .AddRef = addRef<HdropFormats, IEnumFORMATETC>,
    .Release = [](IEnumFORMATETC* o) {
      auto* self = static_cast<HdropFormats*>(o);
      const ULONG left = self->refs.fetch_sub(1) - 1;
      if (left == 0) delete self;
      return left;
    },
    .Next = [](IEnumFORMATETC* o, ULONG count, FORMATETC* out, ULONG* fetched) {
      if (out == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
      auto* self = static_cast<HdropFormats*>(o);
      const ULONG given = count > 0 && self->next == 0 ? 1 : 0;
      if (given == 1) out[0] = kHdropFormat;
      self->next += given;
      if (fetched != nullptr) *fetched = given;
      return given == count ? S_OK : S_FALSE;
    },
    .Skip = [](IEnumFORMATETC* o, ULONG count) {
      auto* self = static_cast<HdropFormats*>(o);
      const ULONG left = 1 - self->next;
      self->next += std::min(count, left);
      return count <= left ? S_OK : S_FALSE;
    },
    .Reset = [](IEnumFORMATETC* o) {
      static_cast<HdropFormats*>(o)->next = 0;
      return S_OK;
    },
    .Clone = [](IEnumFORMATETC* o, IEnumFORMATETC** out) {
      if (out == nullptr) return E_POINTER;
      auto* copy = new HdropFormats();
      copy->next = static_cast<HdropFormats*>(o)->next;
      *out = copy;
      return S_OK;
    },
};

}  // namespace ole_detail

template <typename AnyDesktop>
RecordingTarget::RecordingTarget(AnyDesktop& desktop) : d(desktop), ole(desktop) {
  lpVtbl = &ole_detail::kTargetTable;
}
inline CancellableSource::CancellableSource() { lpVtbl = &ole_detail::kSourceTable; }
template <typename AnyDesktop>
PathsData::PathsData(AnyDesktop& desktop, std::vector<std::u16string> p) : d(desktop), paths(std::move(p)) {
  lpVtbl = &ole_detail::kDataTable;
}
inline HdropFormats::HdropFormats() { lpVtbl = &ole_detail::kFormatsTable; }

}  // namespace vrel::win::test_support
