#include <cstddef>
#include <cstdint>
#include <iterator>

#include "win/constants.h"
#include "win/ole_objects.h"
#include "win/system/system_desktop.h"

namespace vrel::win {
namespace {

// Our values, read before the system's headers make the same names its macros.
struct OurValues {
  HRESULT hresults[14];
  DWORD effects[5];
  DWORD others[6];
};
constexpr OurValues kOurs{
    {S_OK, S_FALSE, E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_OUTOFMEMORY, E_INVALIDARG, DV_E_FORMATETC,
     OLE_E_ADVISENOTSUPPORTED, DATA_S_SAMEFORMATETC, DRAGDROP_S_DROP, DRAGDROP_S_CANCEL, DRAGDROP_S_USEDEFAULTCURSORS},
    {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK, DROPEFFECT_SCROLL},
    {MK_ALT, DVASPECT_CONTENT, TYMED_HGLOBAL, TYMED_ISTREAM, DATADIR_GET, CF_HDROP},
};
constexpr HRESULT kOurRegistrationErrors[] = {DRAGDROP_E_NOTREGISTERED, DRAGDROP_E_ALREADYREGISTERED,
                                              DRAGDROP_E_INVALIDHWND, CO_E_NOTINITIALIZED};

}  // namespace
}  // namespace vrel::win

// After the win/ headers.
#include "win/system/system_api.h"
// After windows.h.
#include <ole2.h>

namespace vrel::win {

using system::native;

namespace {

// The system calls our objects through their tables and reads the records they fill: both are
// laid out as its own. The tables' slot order is checked by calling each slot through the
// system's interfaces (system_ole_test.cpp).
constexpr bool sameValues(const auto& ours, const auto& system) {
  for (size_t i = 0; i < std::size(ours); ++i) {
    if (static_cast<uint32_t>(ours[i]) != static_cast<uint32_t>(system[i])) return false;
  }
  return true;
}
constexpr long kSystemResults[] = {S_OK, S_FALSE, E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_OUTOFMEMORY,
                                   E_INVALIDARG, DV_E_FORMATETC, OLE_E_ADVISENOTSUPPORTED, DATA_S_SAMEFORMATETC,
                                   DRAGDROP_S_DROP, DRAGDROP_S_CANCEL, DRAGDROP_S_USEDEFAULTCURSORS};
constexpr unsigned long kSystemEffects[] = {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK,
                                            DROPEFFECT_SCROLL};
// The system's enumerations are no macros: named from the global namespace.
constexpr unsigned long kSystemOthers[] = {MK_ALT, ::DVASPECT_CONTENT, ::TYMED_HGLOBAL, ::TYMED_ISTREAM, ::DATADIR_GET,
                                           CF_HDROP};
constexpr long kSystemRegistrationErrors[] = {DRAGDROP_E_NOTREGISTERED, DRAGDROP_E_ALREADYREGISTERED,
                                              DRAGDROP_E_INVALIDHWND, CO_E_NOTINITIALIZED};
static_assert(sameValues(kOurs.hresults, kSystemResults) && sameValues(kOurs.effects, kSystemEffects) &&
              sameValues(kOurs.others, kSystemOthers) && sameValues(kOurRegistrationErrors, kSystemRegistrationErrors));

static_assert(sizeof(HRESULT) == sizeof(::HRESULT) && sizeof(DWORD) == sizeof(::DWORD) && sizeof(ULONG) == sizeof(::ULONG));
static_assert(sizeof(GUID) == sizeof(::GUID) && offsetof(GUID, Data4) == offsetof(::GUID, Data4));
static_assert(sizeof(POINTL) == sizeof(::POINTL) && offsetof(POINTL, y) == offsetof(::POINTL, y));
static_assert(sizeof(FORMATETC) == sizeof(::FORMATETC) && offsetof(FORMATETC, ptd) == offsetof(::FORMATETC, ptd) &&
              offsetof(FORMATETC, dwAspect) == offsetof(::FORMATETC, dwAspect) &&
              offsetof(FORMATETC, lindex) == offsetof(::FORMATETC, lindex) &&
              offsetof(FORMATETC, tymed) == offsetof(::FORMATETC, tymed));
static_assert(sizeof(STGMEDIUM) == sizeof(::STGMEDIUM) && offsetof(STGMEDIUM, tymed) == offsetof(::STGMEDIUM, tymed) &&
              offsetof(STGMEDIUM, hGlobal) == offsetof(::STGMEDIUM, hGlobal) &&
              offsetof(STGMEDIUM, pUnkForRelease) == offsetof(::STGMEDIUM, pUnkForRelease));
// An object is its table's address, as the system's interfaces are.
static_assert(sizeof(IDataObject) == sizeof(::IDataObject) && sizeof(IDropTarget) == sizeof(::IDropTarget) &&
              sizeof(IDropSource) == sizeof(::IDropSource) && sizeof(IEnumFORMATETC) == sizeof(::IEnumFORMATETC));

}  // namespace

HRESULT SystemDesktop::oleInitialize() { return ::OleInitialize(nullptr); }

void SystemDesktop::oleUninitialize() { ::OleUninitialize(); }

HRESULT SystemDesktop::registerDragDrop(HWND hwnd, IDropTarget* target) {
  return ::RegisterDragDrop(native(hwnd), reinterpret_cast<::IDropTarget*>(target));
}

HRESULT SystemDesktop::revokeDragDrop(HWND hwnd) { return ::RevokeDragDrop(native(hwnd)); }

HRESULT SystemDesktop::doDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
  return ::DoDragDrop(reinterpret_cast<::IDataObject*>(data), reinterpret_cast<::IDropSource*>(source), okEffects,
                      reinterpret_cast<::DWORD*>(effect));
}

void SystemDesktop::releaseStgMedium(STGMEDIUM* medium) { ::ReleaseStgMedium(reinterpret_cast<::STGMEDIUM*>(medium)); }

}  // namespace vrel::win
