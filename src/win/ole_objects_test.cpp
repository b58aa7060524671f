// OLE objects as the 64-bit ABI lays them out, OleInitialize per thread, and the registration
// of drop targets with the references it takes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "win/desktop.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/ole_drag.h"
#include "win/ole_foreign_drag.h"
#include "win/ole_test_objects.h"

namespace vrel::win {
namespace {

using namespace test_support;

template <typename T, size_t N>
T at(const std::array<std::byte, N>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(OleObjects, RecordsAndTablesHaveTheirRealLayout) {
  std::array<std::byte, 32> format;
  std::memcpy(format.data(), &kHdropFormat, sizeof kHdropFormat);
  EXPECT_EQ(at<uint16_t>(format, 0), CF_HDROP);
  EXPECT_EQ(at<void*>(format, 8), nullptr);
  EXPECT_EQ(at<uint32_t>(format, 16), DVASPECT_CONTENT);
  EXPECT_EQ(at<int32_t>(format, 20), -1);
  EXPECT_EQ(at<uint32_t>(format, 24), TYMED_HGLOBAL);

  const STGMEDIUM medium{TYMED_HGLOBAL, HGLOBAL{0x1234}, nullptr};
  std::array<std::byte, 24> storage;
  std::memcpy(storage.data(), &medium, sizeof medium);
  EXPECT_EQ(at<uint32_t>(storage, 0), TYMED_HGLOBAL);
  EXPECT_EQ(at<uint64_t>(storage, 8), 0x1234u);
  EXPECT_EQ(at<void*>(storage, 16), nullptr);

  EXPECT_EQ(IID_IDropTarget.Data1, 0x122u);
  EXPECT_EQ(IID_IDataObject.Data1, 0x10Eu);
  EXPECT_EQ(IID_IDropSource.Data1, 0x121u);
  EXPECT_EQ(IID_IEnumFORMATETC.Data1, 0x103u);
  EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
  EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);

  // A caller that knows only slot numbers reaches the method of that slot, object first.
  auto desktop = Desktop::create();
  RecordingTarget target(*desktop);
  void* const* slots = *reinterpret_cast<void* const* const*>(static_cast<IDropTarget*>(&target));
  reinterpret_cast<ULONG (*)(void*)>(slots[1])(&target);
  EXPECT_EQ(target.refs, 2u);
  reinterpret_cast<HRESULT (*)(void*)>(slots[5])(&target);
  EXPECT_EQ(target.methods(), std::vector<std::string>{"DragLeave"});
}

TEST(OleObjects, TheStandInDataObjectOffersFilesInGlobalMemoryOnly) {
  auto desktop = Desktop::create();
  const std::vector<std::u16string> paths{u"C:\\a", u"C:\\b"};
  IDataObject* data = newFileDataObject(*desktop, paths);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(data->lpVtbl->QueryInterface(data, &IID_IDropTarget, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(data->lpVtbl->QueryInterface(data, &IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, data);
  EXPECT_EQ(release(data), 1u);

  FORMATETC stream = kHdropFormat;
  stream.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->lpVtbl->QueryGetData(data, &stream), DV_E_FORMATETC);
  EXPECT_EQ(data->lpVtbl->QueryGetData(data, &kHdropFormat), S_OK);
  STGMEDIUM medium;
  ASSERT_EQ(data->lpVtbl->GetData(data, &kHdropFormat, &medium), S_OK);
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  EXPECT_EQ(medium.pUnkForRelease, nullptr);
  EXPECT_EQ(desktop->globalSize(medium.hGlobal).value_or(0), 20u + 2 * (5 + 5 + 1));
  desktop->releaseStgMedium(&medium);
  EXPECT_EQ(desktop->driver().globalMemory().programBlocks(), 0u);
  EXPECT_EQ(filesOf(*desktop, data).value_or(std::vector<std::u16string>{}), paths);
  EXPECT_EQ(desktop->driver().globalMemory().programBlocks(), 0u);
  EXPECT_EQ(release(data), 0u);
}

class DropTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc;
    wc.cbSize = kWndClassExWSize;
    wc.lpszClassName = u"Strip";
    wc.lpfnWndProc = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return desktop->defWindowProc(h, m, w, l); };
    ASSERT_TRUE(desktop->registerClassEx(wc));
    window = desktop->createWindowEx(0, u"Strip", u"", WS_POPUP, 0, 24, 8, 1032, kNoWindow, HINSTANCE{}).value();
  }
  std::shared_ptr<Desktop> desktop = Desktop::create();
  RecordingTarget target{*desktop};
  HWND window{};
};

TEST_F(DropTargets, RegistrationHoldsAReferenceUntilRevoked) {
  // Windows answers E_OUTOFMEMORY on a thread that did not initialise OLE.
  EXPECT_EQ(desktop->registerDragDrop(window, &target), E_OUTOFMEMORY);
  ASSERT_EQ(desktop->oleInitialize(), S_OK);
  EXPECT_EQ(desktop->oleInitialize(), S_FALSE);
  desktop->oleUninitialize();

  ForeignWindow explorer;
  explorer.className = u"CabinetWClass";
  explorer.processId = 4000;
  const HWND other = desktop->driver().createWindow(explorer);
  struct Case {
    const char* name;
    HWND hwnd;
    IDropTarget* target;
    HRESULT expected;
  };
  for (const Case& c : {Case{"no window", HWND{0x777}, &target, DRAGDROP_E_INVALIDHWND},
                        Case{"another program's window", other, &target, DRAGDROP_E_INVALIDHWND},
                        Case{"no target", window, nullptr, E_INVALIDARG}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktop->registerDragDrop(c.hwnd, c.target), c.expected);
  }
  EXPECT_EQ(target.refs, 1u);

  ASSERT_EQ(desktop->registerDragDrop(window, &target), S_OK);
  EXPECT_EQ(target.refs, 2u);
  EXPECT_EQ(desktop->registerDragDrop(window, &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(target.refs, 2u);
  EXPECT_EQ(desktop->revokeDragDrop(window), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(desktop->revokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(desktop->revokeDragDrop(HWND{0x777}), DRAGDROP_E_INVALIDHWND);

  // Destroying the window revokes nothing: the program must revoke first, as on Windows.
  ASSERT_EQ(desktop->registerDragDrop(window, &target), S_OK);
  ASSERT_TRUE(desktop->destroyWindow(window));
  EXPECT_EQ(desktop->revokeDragDrop(window), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(target.refs, 2u);
  desktop->oleUninitialize();
}

TEST_F(DropTargets, InjectedFailuresAnswerTheirCodeAsAnHresult) {
  const HRESULT denied = hresultFromWin32(ERROR_ACCESS_DENIED);
  EXPECT_EQ(static_cast<uint32_t>(denied), 0x80070005u);
  desktop->failCall("OleInitialize", ERROR_ACCESS_DENIED);
  EXPECT_EQ(desktop->oleInitialize(), denied);

  PathsData data(*desktop, {u"C:\\a"});
  CancellableSource source;
  DWORD effect = DROPEFFECT_COPY;
  // Still without OLE on this thread.
  EXPECT_EQ(desktop->doDragDrop(&data, &source, DROPEFFECT_COPY, &effect), CO_E_NOTINITIALIZED);
  ASSERT_EQ(desktop->oleInitialize(), S_OK);
  EXPECT_EQ(desktop->doDragDrop(nullptr, &source, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(desktop->doDragDrop(&data, &source, DROPEFFECT_COPY, nullptr), E_INVALIDARG);
  desktop->failCall("DoDragDrop", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(desktop->doDragDrop(&data, &source, DROPEFFECT_COPY, &effect), hresultFromWin32(ERROR_NOT_ENOUGH_MEMORY));
  desktop->failCall("RegisterDragDrop", ERROR_ACCESS_DENIED);
  EXPECT_EQ(desktop->registerDragDrop(window, &target), denied);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(data.refs, 1u);
  EXPECT_EQ(source.refs, 1u);
  desktop->oleUninitialize();
}

}  // namespace
}  // namespace vrel::win
