// The native drag's OLE objects as Windows calls them: through their tables, with their exact
// answers, counts kept by the table, and stale objects answered as such.
#include "ui/nativedrag/ole_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/clock.h"
#include "base/utf16.h"
#include "ui/app.h"
#include "win/constants.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/file_drop.h"
#include "win/ole_foreign_drag.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using win::FORMATETC;
using win::STGMEDIUM;

constexpr FORMATETC kFiles{win::CF_HDROP, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_HGLOBAL};

class OleValues : public ::testing::Test {
 protected:
  std::vector<std::byte> bytesOf(const STGMEDIUM& medium) {
    const size_t size = desktop->globalSize(medium.hGlobal).value();
    const std::byte* bytes = desktop->globalLock(medium.hGlobal).value();
    std::vector<std::byte> copy(bytes, bytes + size);
    (void)desktop->globalUnlock(medium.hGlobal);
    return copy;
  }
  uint16_t preferredEffect() {
    return static_cast<uint16_t>(desktop->registerClipboardFormat(u"Preferred DropEffect").value());
  }

  std::shared_ptr<win::Desktop> desktop = win::Desktop::create();
  ManualClock clock;
  App app{*desktop, clock};
  NativeDragWindows drag{app};
};

TEST_F(OleValues, QueryInterfaceAnswersItsOwnIdAndIUnknownOnly) {
  win::IDropTarget* target = nativeDropTarget(drag, {}, win::kNoWindow);
  void* out = &drag;  // not null, to see it cleared
  EXPECT_EQ(target->lpVtbl->QueryInterface(target, &win::IID_IDataObject, &out), win::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  win::GUID otherTail = win::IID_IDropTarget;
  otherTail.Data4[7] = 0x47;
  EXPECT_EQ(target->lpVtbl->QueryInterface(target, &otherTail, &out), win::E_NOINTERFACE);
  EXPECT_EQ(target->lpVtbl->QueryInterface(target, nullptr, &out), win::E_POINTER);
  EXPECT_EQ(target->lpVtbl->QueryInterface(target, &win::IID_IUnknown, nullptr), win::E_POINTER);

  ASSERT_EQ(target->lpVtbl->QueryInterface(target, &win::IID_IUnknown, &out), win::S_OK);
  EXPECT_EQ(out, target);
  ASSERT_EQ(target->lpVtbl->QueryInterface(target, &win::IID_IDropTarget, &out), win::S_OK);
  EXPECT_EQ(win::addRef(target), 4u);
  // A stale object's memory is gone; what still calls it has kept its table.
  const win::IDropTargetVtbl* table = target->lpVtbl;
  for (uint32_t left : {3u, 2u, 1u, 0u}) EXPECT_EQ(win::release(target), left);

  EXPECT_EQ(oleGet(target), nullptr);
  EXPECT_EQ(table->AddRef(target), 0u);
  EXPECT_EQ(table->Release(target), 0u);
  EXPECT_EQ(table->QueryInterface(target, &win::IID_IUnknown, &out), win::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(OleValues, TheDataObjectGivesADropBlockAndACopyEffect) {
  const size_t before = desktop->driver().globalMemory().programBlocks();
  win::IDataObject* data = nativeDataObject(*desktop, {"C:\\a", "C:\\b"});
  STGMEDIUM medium;
  ASSERT_EQ(data->lpVtbl->GetData(data, &kFiles, &medium), win::S_OK);
  EXPECT_EQ(medium.tymed, win::TYMED_HGLOBAL);
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  const std::vector<std::byte> block = bytesOf(medium);
  ASSERT_EQ(block.size(), 42u);  // 20 + 2 × (5 + 5 + 1)
  uint32_t header[5];
  std::memcpy(header, block.data(), sizeof header);
  EXPECT_EQ(header[0], 20u);
  EXPECT_EQ(header[1], 0u);
  EXPECT_EQ(header[3], 0u);
  EXPECT_EQ(header[4], 1u);
  EXPECT_EQ(win::parseFileDrop(block).value(), (std::vector<std::u16string>{u"C:\\a", u"C:\\b"}));
  desktop->releaseStgMedium(&medium);

  const FORMATETC effectFormat{preferredEffect(), nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_HGLOBAL};
  ASSERT_EQ(data->lpVtbl->GetData(data, &effectFormat, &medium), win::S_OK);
  const std::vector<std::byte> effect = bytesOf(medium);
  ASSERT_EQ(effect.size(), 4u);
  uint32_t copy = 0;
  std::memcpy(&copy, effect.data(), 4);
  EXPECT_EQ(copy, win::DROPEFFECT_COPY);
  desktop->releaseStgMedium(&medium);
  EXPECT_EQ(desktop->driver().globalMemory().programBlocks(), before);
  EXPECT_EQ(win::release(data), 0u);
}

TEST_F(OleValues, TheDataObjectRefusesWhatItCannotGive) {
  win::IDataObject* data = nativeDataObject(*desktop, {"C:\\a"});
  STGMEDIUM medium;
  struct Case {
    const char* name;
    FORMATETC format;
    win::HRESULT want;
  };
  const std::vector<Case> cases = {
      {"a stream only", {win::CF_HDROP, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_ISTREAM}, win::DV_E_FORMATETC},
      {"memory or a stream", {win::CF_HDROP, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_ISTREAM | win::TYMED_HGLOBAL},
       win::S_OK},
      {"text", {win::CF_UNICODETEXT, nullptr, win::DVASPECT_CONTENT, -1, win::TYMED_HGLOBAL}, win::DV_E_FORMATETC},
      {"an index", {win::CF_HDROP, nullptr, win::DVASPECT_CONTENT, 0, win::TYMED_HGLOBAL}, win::DV_E_FORMATETC},
      {"a thumbnail", {win::CF_HDROP, nullptr, 2, -1, win::TYMED_HGLOBAL}, win::DV_E_FORMATETC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data->lpVtbl->QueryGetData(data, &c.format), c.want);
    EXPECT_EQ(data->lpVtbl->GetData(data, &c.format, &medium), c.want);
    if (c.want == win::S_OK) desktop->releaseStgMedium(&medium);
  }
  EXPECT_EQ(data->lpVtbl->GetData(data, &kFiles, nullptr), win::E_POINTER);
  EXPECT_EQ(data->lpVtbl->QueryGetData(data, nullptr), win::E_POINTER);
  EXPECT_EQ(data->lpVtbl->GetDataHere(data, &kFiles, &medium), win::E_NOTIMPL);
  EXPECT_EQ(data->lpVtbl->SetData(data, &kFiles, &medium, 0), win::E_NOTIMPL);
  EXPECT_EQ(data->lpVtbl->DAdvise(data, &kFiles, 0, nullptr, nullptr), win::OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->lpVtbl->DUnadvise(data, 1), win::OLE_E_ADVISENOTSUPPORTED);
  void* advise = &medium;
  EXPECT_EQ(data->lpVtbl->EnumDAdvise(data, &advise), win::OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(advise, nullptr);
  FORMATETC canonical{win::CF_HDROP, &medium, 0, 0, 0};
  EXPECT_EQ(data->lpVtbl->GetCanonicalFormatEtc(data, &kFiles, &canonical), win::DATA_S_SAMEFORMATETC);
  EXPECT_EQ(canonical.ptd, nullptr);

  desktop->failCall("GlobalAlloc", win::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(data->lpVtbl->GetData(data, &kFiles, &medium), win::E_OUTOFMEMORY);
  EXPECT_EQ(medium.tymed, win::TYMED_NULL);

  win::IEnumFORMATETC notCleared{};
  win::IEnumFORMATETC* formats = &notCleared;
  EXPECT_EQ(data->lpVtbl->EnumFormatEtc(data, 2, &formats), win::E_NOTIMPL);  // DATADIR_SET
  EXPECT_EQ(formats, nullptr);
  const win::IDataObjectVtbl* table = data->lpVtbl;
  EXPECT_EQ(win::release(data), 0u);
  EXPECT_EQ(table->QueryGetData(data, &kFiles), win::E_POINTER);  // stale
  EXPECT_EQ(table->GetData(data, &kFiles, &medium), win::E_POINTER);
  EXPECT_EQ(table->EnumFormatEtc(data, win::DATADIR_GET, &formats), win::E_NOTIMPL);
}

TEST_F(OleValues, TheEnumeratorWalksTheFormats) {
  win::IDataObject* data = nativeDataObject(*desktop, {"C:\\a"});
  win::IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->lpVtbl->EnumFormatEtc(data, win::DATADIR_GET, &formats), win::S_OK);
  FORMATETC got[3];
  win::ULONG fetched = 9;
  EXPECT_EQ(formats->lpVtbl->Next(formats, 3, got, nullptr), win::E_POINTER);
  EXPECT_EQ(formats->lpVtbl->Next(formats, 0, got, &fetched), win::E_POINTER);
  EXPECT_EQ(formats->lpVtbl->Next(formats, 129, got, &fetched), win::E_POINTER);
  EXPECT_EQ(formats->lpVtbl->Next(formats, 1, nullptr, &fetched), win::E_POINTER);
  ASSERT_EQ(formats->lpVtbl->Next(formats, 3, got, &fetched), win::S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].cfFormat, win::CF_HDROP);
  EXPECT_EQ(got[1].cfFormat, preferredEffect());
  EXPECT_EQ(got[1].lindex, -1);
  EXPECT_EQ(got[1].tymed, win::TYMED_HGLOBAL);

  EXPECT_EQ(formats->lpVtbl->Reset(formats), win::S_OK);
  EXPECT_EQ(formats->lpVtbl->Skip(formats, 1), win::S_OK);
  win::IEnumFORMATETC* copy = nullptr;
  ASSERT_EQ(formats->lpVtbl->Clone(formats, &copy), win::S_OK);
  EXPECT_EQ(formats->lpVtbl->Skip(formats, 5), win::S_FALSE);
  EXPECT_EQ(formats->lpVtbl->Next(formats, 1, got, &fetched), win::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The clone kept the position it was made at.
  ASSERT_EQ(copy->lpVtbl->Next(copy, 1, got, nullptr), win::S_OK);
  EXPECT_EQ(got[0].cfFormat, preferredEffect());
  EXPECT_EQ(formats->lpVtbl->Clone(formats, nullptr), win::E_POINTER);

  const win::IEnumFORMATETCVtbl* table = formats->lpVtbl;
  EXPECT_EQ(win::release(copy), 0u);
  EXPECT_EQ(win::release(formats), 0u);
  EXPECT_EQ(table->Reset(formats), win::E_POINTER);  // stale
  EXPECT_EQ(table->Skip(formats, 1), win::E_POINTER);
  EXPECT_EQ(table->Next(formats, 1, got, nullptr), win::E_POINTER);
  EXPECT_EQ(table->Clone(formats, &copy), win::E_POINTER);
  EXPECT_EQ(win::release(data), 0u);
}

TEST_F(OleValues, TheDropSourceFollowsTheButtonUntilCancelled) {
  win::IDropSource* source = nativeDropSource();
  EXPECT_EQ(source->lpVtbl->QueryContinueDrag(source, 0, win::MK_LBUTTON), win::S_OK);
  EXPECT_EQ(source->lpVtbl->QueryContinueDrag(source, 0, 0), win::DRAGDROP_S_DROP);
  EXPECT_EQ(source->lpVtbl->QueryContinueDrag(source, 1, win::MK_LBUTTON), win::DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->lpVtbl->GiveFeedback(source, win::DROPEFFECT_COPY), win::DRAGDROP_S_USEDEFAULTCURSORS);
  cancelDropSource(source);
  EXPECT_EQ(source->lpVtbl->QueryContinueDrag(source, 0, win::MK_LBUTTON), win::DRAGDROP_S_CANCEL);
  void* out = nullptr;
  EXPECT_EQ(source->lpVtbl->QueryInterface(source, &win::IID_IDropSource, &out), win::S_OK);
  const win::IDropSourceVtbl* table = source->lpVtbl;
  EXPECT_EQ(win::release(source), 1u);
  EXPECT_EQ(win::release(source), 0u);
  EXPECT_EQ(table->QueryContinueDrag(source, 0, win::MK_LBUTTON), win::DRAGDROP_S_CANCEL);  // stale
}

TEST_F(OleValues, ForeignFilesAreReadWithinTheirLimits) {
  const size_t before = desktop->driver().globalMemory().programBlocks();
  win::IDataObject* two = win::newFileDataObject(*desktop, {u"C:\\Users\\é\\a.txt", u"D:\\b"});
  EXPECT_EQ(nativeFiles(*desktop, two).value(), (std::vector<std::string>{"C:\\Users\\é\\a.txt", "D:\\b"}));
  win::release(two);

  std::vector<std::u16string> many;
  for (int i = 0; i < 129; ++i) many.push_back(u"C:\\f" + utf16::fromUtf8(std::to_string(i)));
  win::IDataObject* tooMany = win::newFileDataObject(*desktop, many);
  EXPECT_EQ(nativeFiles(*desktop, tooMany).error().text(), kMsgDragFileCount);
  win::release(tooMany);
  many.pop_back();
  win::IDataObject* most = win::newFileDataObject(*desktop, many);
  EXPECT_EQ(nativeFiles(*desktop, most).value().size(), 128u);
  win::release(most);

  // A data object without files: a stale one answers no data at all.
  win::IDataObject* gone = nativeDataObject(*desktop, {"C:\\a"});
  win::IDataObject staleCall{gone->lpVtbl};
  win::release(gone);
  EXPECT_EQ(nativeFiles(*desktop, &staleCall).error().text(), kMsgDragNoLocalFiles);

  win::IDataObject* unreadable = win::newFileDataObject(*desktop, {u"C:\\a"});
  desktop->failCall("DragQueryFileW", win::ERROR_INVALID_HANDLE);
  EXPECT_EQ(nativeFiles(*desktop, unreadable).error().text(), kMsgDragFileCount);
  win::release(unreadable);
  // Every medium was released on the way out.
  EXPECT_EQ(desktop->driver().globalMemory().programBlocks(), before);
}

}  // namespace
}  // namespace vrel::ui
