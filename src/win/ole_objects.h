// The shapes of the OLE drag-and-drop objects, as the 64-bit ABI lays them out: an object is a
// pointer to a struct whose first field points to a table of plain function pointers, slot 0
// QueryInterface, 1 AddRef, 2 Release, then the interface's own methods in order; every method
// takes the object's address first. A program builds such objects by hand and the stand-in
// calls them through their tables, as ole32 does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

namespace vrel::win {

using HRESULT = int32_t;
using ULONG = uint32_t;

inline constexpr HRESULT hresult(uint32_t bits) { return static_cast<HRESULT>(bits); }
inline constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
// A Win32 error code as an HRESULT (FACILITY_WIN32).
inline constexpr HRESULT hresultFromWin32(uint32_t code) {
  return code == 0 ? 0 : hresult((code & 0xFFFF) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresult(0x800401F0);
inline constexpr HRESULT DV_E_FORMATETC = hresult(0x80040064);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = hresult(0x80040003);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = hresult(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = hresult(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = hresult(0x80040102);

inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;
inline constexpr DWORD DROPEFFECT_SCROLL = 0x80000000;

// The key state a drop source and target are given; MK_ALT is OLE's own.
inline constexpr DWORD MK_ALT = 0x0020;

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD DATADIR_GET = 1;

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

// The interface ids of OLE's standard interfaces: {first part}-0000-0000-C000-000000000046.
inline constexpr GUID oleInterfaceId(uint32_t first) {
  return GUID{first, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
inline constexpr GUID IID_IUnknown = oleInterfaceId(0x000);
inline constexpr GUID IID_IDropTarget = oleInterfaceId(0x122);
inline constexpr GUID IID_IDropSource = oleInterfaceId(0x121);
inline constexpr GUID IID_IDataObject = oleInterfaceId(0x10E);
inline constexpr GUID IID_IEnumFORMATETC = oleInterfaceId(0x103);

struct POINTL {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const POINTL&, const POINTL&) = default;
};

struct FORMATETC {
  uint16_t cfFormat = 0;
  void* ptd = nullptr;  // a target device; none here
  DWORD dwAspect = 0;
  int32_t lindex = 0;
  DWORD tymed = 0;
};
static_assert(sizeof(FORMATETC) == 32);
static_assert(offsetof(FORMATETC, ptd) == 8 && offsetof(FORMATETC, dwAspect) == 16 &&
              offsetof(FORMATETC, lindex) == 20 && offsetof(FORMATETC, tymed) == 24);

struct IUnknown;

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  HGLOBAL hGlobal{};  // the storage: a global memory block for TYMED_HGLOBAL
  IUnknown* pUnkForRelease = nullptr;  // none: the receiver frees the storage itself
};
static_assert(sizeof(STGMEDIUM) == 24);
static_assert(offsetof(STGMEDIUM, hGlobal) == 8 && offsetof(STGMEDIUM, pUnkForRelease) == 16);

struct IDropTarget;
struct IDropSource;
struct IDataObject;
struct IEnumFORMATETC;

// Every table begins with the three IUnknown slots, typed for its own object.
#define VREL_UNKNOWN_SLOTS(Self)                                    \
  HRESULT (*QueryInterface)(Self * self, const GUID* iid, void** out); \
  ULONG (*AddRef)(Self * self);                                     \
  ULONG (*Release)(Self * self)

struct IUnknownVtbl {
  VREL_UNKNOWN_SLOTS(IUnknown);
};

struct IDropTargetVtbl {
  VREL_UNKNOWN_SLOTS(IDropTarget);
  HRESULT (*DragEnter)(IDropTarget* self, IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
  HRESULT (*DragOver)(IDropTarget* self, DWORD keys, POINTL pt, DWORD* effect);
  HRESULT (*DragLeave)(IDropTarget* self);
  HRESULT (*Drop)(IDropTarget* self, IDataObject* data, DWORD keys, POINTL pt, DWORD* effect);
};

struct IDropSourceVtbl {
  VREL_UNKNOWN_SLOTS(IDropSource);
  HRESULT (*QueryContinueDrag)(IDropSource* self, int32_t escapePressed, DWORD keys);
  HRESULT (*GiveFeedback)(IDropSource* self, DWORD effect);
};

struct IDataObjectVtbl {
  VREL_UNKNOWN_SLOTS(IDataObject);
  HRESULT (*GetData)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium);
  HRESULT (*GetDataHere)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium);
  HRESULT (*QueryGetData)(IDataObject* self, const FORMATETC* format);
  HRESULT (*GetCanonicalFormatEtc)(IDataObject* self, const FORMATETC* in, FORMATETC* out);
  HRESULT (*SetData)(IDataObject* self, const FORMATETC* format, STGMEDIUM* medium, int32_t release);
  HRESULT (*EnumFormatEtc)(IDataObject* self, DWORD direction, IEnumFORMATETC** out);
  HRESULT (*DAdvise)(IDataObject* self, const FORMATETC* format, DWORD flags, void* sink, DWORD* connection);
  HRESULT (*DUnadvise)(IDataObject* self, DWORD connection);
  HRESULT (*EnumDAdvise)(IDataObject* self, void** out);
};

struct IEnumFORMATETCVtbl {
  VREL_UNKNOWN_SLOTS(IEnumFORMATETC);
  HRESULT (*Next)(IEnumFORMATETC* self, ULONG count, FORMATETC* out, ULONG* fetched);
  HRESULT (*Skip)(IEnumFORMATETC* self, ULONG count);
  HRESULT (*Reset)(IEnumFORMATETC* self);
  HRESULT (*Clone)(IEnumFORMATETC* self, IEnumFORMATETC** out);
};

#undef VREL_UNKNOWN_SLOTS

// Slot n lies at n pointers from the table's start.
static_assert(offsetof(IDropTargetVtbl, Release) == 2 * sizeof(void*) &&
              offsetof(IDropTargetVtbl, DragEnter) == 3 * sizeof(void*) &&
              offsetof(IDropTargetVtbl, Drop) == 6 * sizeof(void*) && sizeof(IDropTargetVtbl) == 7 * sizeof(void*));
static_assert(offsetof(IDropSourceVtbl, QueryContinueDrag) == 3 * sizeof(void*) &&
              sizeof(IDropSourceVtbl) == 5 * sizeof(void*));
static_assert(offsetof(IDataObjectVtbl, GetData) == 3 * sizeof(void*) &&
              offsetof(IDataObjectVtbl, EnumFormatEtc) == 8 * sizeof(void*) &&
              sizeof(IDataObjectVtbl) == 12 * sizeof(void*));
static_assert(offsetof(IEnumFORMATETCVtbl, Next) == 3 * sizeof(void*) && sizeof(IEnumFORMATETCVtbl) == 7 * sizeof(void*));

// An object's address: its first field is its table.
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};
struct IDropTarget {
  const IDropTargetVtbl* lpVtbl;
};
struct IDropSource {
  const IDropSourceVtbl* lpVtbl;
};
struct IDataObject {
  const IDataObjectVtbl* lpVtbl;
};
struct IEnumFORMATETC {
  const IEnumFORMATETCVtbl* lpVtbl;
};

// AddRef and Release of any object, through its table's first slots.
template <typename I>
ULONG addRef(I* object) {
  return object->lpVtbl->AddRef(object);
}
template <typename I>
ULONG release(I* object) {
  return object->lpVtbl->Release(object);
}

}  // namespace vrel::win
