// Our OLE objects as the system sees them: called through its own interfaces, handed to its drag
// loop and its clipboard. Under Wine the drag needs an X display (scripts/test-windows runs the
// tests under Xvfb).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/lines.h"
#include "base/process.h"
#include "base/utf16.h"
#include "win/constants.h"
#include "win/errors.h"
#include "win/ole_drag.h"
#include "win/ole_test_objects.h"
#include "win/system/system_desktop.h"
// After the win/ headers.
#include "win/system/system_test_window.h"
// After windows.h.
#include <ole2.h>
#include <shellapi.h>

namespace vrel::win {
namespace {

using test_support::CancellableSource;
using test_support::PathsData;
using test_support::RecordingTarget;

const std::vector<std::u16string> kPaths = {u"C:\\dossier\\é.txt", u"C:\\b"};

// The paths of a drop block, read by the system.
std::vector<std::u16string> systemFiles(::HGLOBAL block) {
  std::vector<std::u16string> out;
  const auto drop = static_cast<::HDROP>(block);
  const ::UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (::UINT i = 0; i < count; ++i) {
    std::array<wchar_t, 300> path{};
    const ::UINT length = ::DragQueryFileW(drop, i, path.data(), path.size());
    out.push_back(system::u16Of(path.data(), length));
  }
  return out;
}

::FORMATETC systemHdrop() { return ::FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

TEST(SystemOle, OurObjectsAnswerThroughTheSystemsInterfaces) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  EXPECT_EQ(std::memcmp(&IID_IUnknown, &::IID_IUnknown, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&IID_IDataObject, &::IID_IDataObject, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&IID_IDropTarget, &::IID_IDropTarget, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&IID_IDropSource, &::IID_IDropSource, sizeof(GUID)), 0);
  EXPECT_EQ(std::memcmp(&IID_IEnumFORMATETC, &::IID_IEnumFORMATETC, sizeof(GUID)), 0);

  // Every slot, called as the system calls it.
  PathsData ours(desktop, kPaths);
  auto* data = reinterpret_cast<::IDataObject*>(static_cast<IDataObject*>(&ours));
  EXPECT_EQ(data->AddRef(), 2u);
  EXPECT_EQ(data->Release(), 1u);
  void* asked = nullptr;
  EXPECT_EQ(data->QueryInterface(::IID_IDropTarget, &asked), E_NOINTERFACE);
  EXPECT_EQ(data->QueryInterface(::IID_IDataObject, &asked), S_OK);
  EXPECT_EQ(asked, data);
  EXPECT_EQ(data->Release(), 1u);
  ::FORMATETC format = systemHdrop();
  EXPECT_EQ(data->QueryGetData(&format), S_OK);
  ::STGMEDIUM medium{};
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  EXPECT_EQ(medium.tymed, static_cast<::DWORD>(TYMED_HGLOBAL));
  EXPECT_EQ(systemFiles(medium.hGlobal), kPaths);
  desktop.releaseStgMedium(reinterpret_cast<STGMEDIUM*>(&medium));
  EXPECT_EQ(data->GetDataHere(&format, &medium), E_NOTIMPL);
  ::FORMATETC stream = format;
  stream.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->QueryGetData(&stream), DV_E_FORMATETC);
  ::IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  ::FORMATETC listed{};
  ::ULONG fetched = 0;
  EXPECT_EQ(formats->Next(1, &listed, &fetched), S_OK);
  EXPECT_EQ(listed.cfFormat, CF_HDROP);
  EXPECT_EQ(formats->Next(1, &listed, &fetched), S_FALSE);
  EXPECT_EQ(formats->Reset(), S_OK);
  EXPECT_EQ(formats->Skip(2), S_FALSE);
  EXPECT_EQ(formats->Release(), 0u);
  ::DWORD connection = 0;
  EXPECT_EQ(data->DAdvise(&format, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

  RecordingTarget recording(desktop);
  auto* target = reinterpret_cast<::IDropTarget*>(static_cast<IDropTarget*>(&recording));
  ::DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragEnter(data, MK_LBUTTON, ::POINTL{11, -22}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<::DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target->DragOver(MK_LBUTTON | MK_SHIFT, ::POINTL{-33, 44}, &effect), S_OK);
  EXPECT_EQ(target->DragLeave(), S_OK);
  EXPECT_EQ(target->Drop(data, 0, ::POINTL{55, 66}, &effect), S_OK);
  const std::vector<test_support::SeenCall> seen = recording.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(recording.methods(), (std::vector<std::string>{"DragEnter", "DragOver", "DragLeave", "Drop"}));
  // The point travels by value in one register, as the system passes it.
  EXPECT_EQ(seen[0].pt, (POINTL{11, -22}));
  EXPECT_EQ(seen[1].pt, (POINTL{-33, 44}));
  EXPECT_EQ(seen[1].keys, static_cast<DWORD>(MK_LBUTTON | MK_SHIFT));
  EXPECT_EQ(seen[3].pt, (POINTL{55, 66}));
  EXPECT_EQ(recording.filesRead(), kPaths);

  CancellableSource cancellable;
  auto* source = reinterpret_cast<::IDropSource*>(static_cast<IDropSource*>(&cancellable));
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

INPUT leftButton(bool down) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  return in;
}

TEST(SystemOle, ADragOfOurDataDroppedOnOurTarget) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  ASSERT_TRUE(succeeded(desktop.oleInitialize()));
  TestWindow window(desktop);
  desktop.showWindow(window.hwnd(), SW_SHOW);
  ASSERT_TRUE(desktop.updateWindow(window.hwnd()));
  RecordingTarget target(desktop);
  PathsData data(desktop, kPaths);
  CancellableSource source;

  EXPECT_EQ(desktop.registerDragDrop(HWND{0xDEAD0}, &target), DRAGDROP_E_INVALIDHWND);
  ASSERT_EQ(desktop.registerDragDrop(window.hwnd(), &target), S_OK);
  EXPECT_EQ(desktop.registerDragDrop(window.hwnd(), &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_GT(target.refs.load(), 1u);  // the system holds it while registered

  // The person presses the button over the window, and the program starts the drag.
  const RECT area = desktop.getWindowRect(window.hwnd()).value();
  const POINT middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  ASSERT_TRUE(desktop.setCursorPos(middle.x, middle.y));
  const INPUT press = leftButton(true);
  ASSERT_EQ(desktop.sendInput(std::span(&press, 1), kInputSize).value(), 1u);
  ASSERT_TRUE(pumpUntil(desktop, [&] { return window.saw(WM_LBUTTONDOWN); }));
  // Then moves within the window once the target saw the drag enter, and lets go.
  std::jthread person([&](std::stop_token stop) {
    auto waitFor = [&](const char* method) {
      const auto end = std::chrono::steady_clock::now() + kPatience;
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) {
        const std::vector<std::string> methods = target.methods();
        if (std::find(methods.begin(), methods.end(), method) != methods.end()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    };
    waitFor("DragEnter");
    (void)desktop.setCursorPos(middle.x + 20, middle.y + 10);
    waitFor("DragOver");
    const INPUT release = leftButton(false);
    (void)desktop.sendInput(std::span(&release, 1), kInputSize);
  });
  DWORD effect = DROPEFFECT_NONE;
  EXPECT_EQ(desktop.doDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  person.join();
  EXPECT_EQ(effect, DROPEFFECT_COPY);

  const std::vector<std::string> methods = target.methods();
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods.front(), "DragEnter");
  EXPECT_EQ(methods.back(), "Drop");
  EXPECT_EQ(target.filesRead(), kPaths);
  const std::vector<test_support::SeenCall> seen = target.seen();
  EXPECT_EQ(seen.front().pt, (POINTL{middle.x, middle.y}));
  EXPECT_EQ(seen.back().pt, (POINTL{middle.x + 20, middle.y + 10}));
  EXPECT_EQ(seen.front().effect, DROPEFFECT_COPY | DROPEFFECT_MOVE);
  EXPECT_GT(source.feedback.load(), 0);

  EXPECT_EQ(desktop.revokeDragDrop(window.hwnd()), S_OK);
  EXPECT_EQ(desktop.revokeDragDrop(window.hwnd()), DRAGDROP_E_NOTREGISTERED);
  // Whatever the system took it gave back.
  EXPECT_EQ(target.refs.load(), 1u);
  EXPECT_EQ(data.refs.load(), 1u);
  EXPECT_EQ(source.refs.load(), 1u);
  desktop.oleUninitialize();
}

// Two programs: this test and its own binary started again as the one whose window takes the
// drop. It tells what its target saw as lines on its output.
constexpr POINT kPeerCorner{600, 100};

void say(const std::string& line) {
  std::printf("peer %s\n", line.c_str());
  std::fflush(stdout);
}

TEST(SystemOle, DISABLED_DropTargetPeer) {
  SystemDesktop& desktop = SystemDesktop::processDefault();
  ASSERT_TRUE(succeeded(desktop.oleInitialize()));
  TestWindow window(desktop);
  ASSERT_TRUE(desktop.moveWindow(window.hwnd(), kPeerCorner.x, kPeerCorner.y, 400, 300, true));
  desktop.showWindow(window.hwnd(), SW_SHOW);
  ASSERT_TRUE(desktop.updateWindow(window.hwnd()));
  RecordingTarget target(desktop);
  ASSERT_EQ(desktop.registerDragDrop(window.hwnd(), &target), S_OK);
  say("ready");
  size_t told = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (desktop.peekMessage(msg, kNoWindow, 0, 0, PM_REMOVE)) (void)desktop.dispatchMessage(msg);
    const std::vector<test_support::SeenCall> seen = target.seen();
    for (; told < seen.size(); ++told) {
      say(seen[told].method + " " + std::to_string(seen[told].pt.x) + " " + std::to_string(seen[told].pt.y));
      dropped = seen[told].method == "Drop";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string files;
  for (const std::u16string& path : target.filesRead()) {
    if (!files.empty()) files += '|';
    files += utf16::toUtf8(path);
  }
  say("files " + files);
  EXPECT_EQ(desktop.revokeDragDrop(window.hwnd()), S_OK);
  desktop.oleUninitialize();
}

TEST(SystemOle, ADragOfOurDataDroppedOnAnotherProgramsTarget) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  auto peer = Process::start(ProcessOptions{.program = executablePath().value(),
                                            .args = {"--gtest_filter=SystemOle.DISABLED_DropTargetPeer",
                                                     "--gtest_also_run_disabled_tests"},
                                            .output = Stdio::kPipe});
  ASSERT_TRUE(peer) << peer.error().text();
  LineReader lines(*peer->output(), 4096);
  // The peer's next line that begins with `what`, without the word "peer"; none at its end.
  auto next = [&](std::string_view what) -> std::optional<std::string> {
    for (auto line = lines.next(); line; line = lines.next()) {
      if (line->starts_with("peer ") && std::string_view(*line).substr(5).starts_with(what)) return line->substr(5);
    }
    return std::nullopt;
  };
  ASSERT_TRUE(next("ready"));

  ASSERT_TRUE(succeeded(desktop.oleInitialize()));
  TestWindow window(desktop);
  desktop.showWindow(window.hwnd(), SW_SHOW);
  ASSERT_TRUE(desktop.updateWindow(window.hwnd()));
  PathsData data(desktop, kPaths);
  CancellableSource source;
  const RECT area = desktop.getWindowRect(window.hwnd()).value();
  ASSERT_TRUE(desktop.setCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2));
  const INPUT press = leftButton(true);
  ASSERT_EQ(desktop.sendInput(std::span(&press, 1), kInputSize).value(), 1u);
  ASSERT_TRUE(pumpUntil(desktop, [&] { return window.saw(WM_LBUTTONDOWN); }));
  // The person carries the drag over to the other program's window and lets go there.
  const POINT over{kPeerCorner.x + 150, kPeerCorner.y + 120}, dropAt{over.x + 20, over.y + 10};
  std::optional<std::string> entered, dropped, files;
  std::jthread person([&] {
    (void)desktop.setCursorPos(over.x, over.y);
    entered = next("DragEnter");
    (void)desktop.setCursorPos(dropAt.x, dropAt.y);
    (void)next("DragOver");
    const INPUT release = leftButton(false);
    (void)desktop.sendInput(std::span(&release, 1), kInputSize);
    dropped = next("Drop");
    files = next("files");
  });
  DWORD effect = DROPEFFECT_NONE;
  EXPECT_EQ(desktop.doDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
  person.join();
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_TRUE(entered);
  EXPECT_EQ(dropped, "Drop " + std::to_string(dropAt.x) + " " + std::to_string(dropAt.y));
  // The other program read our data object through the system, as a drop target of another
  // program reads it.
  EXPECT_EQ(files, "files " + utf16::toUtf8(kPaths[0]) + "|" + utf16::toUtf8(kPaths[1]));
  EXPECT_TRUE(peer->wait(Deadline::after(systemClock(), std::chrono::seconds(30))).value().success());
  desktop.oleUninitialize();
}

TEST(SystemOle, OurDataOnTheClipboardReadByTheSystem) {
  SKIP_WITHOUT_DESKTOP();
  SystemDesktop& desktop = SystemDesktop::processDefault();
  ASSERT_TRUE(succeeded(desktop.oleInitialize()));
  PathsData data(desktop, kPaths);
  ASSERT_EQ(::OleSetClipboard(reinterpret_cast<::IDataObject*>(static_cast<IDataObject*>(&data))), S_OK);
  EXPECT_EQ(::OleIsCurrentClipboard(reinterpret_cast<::IDataObject*>(static_cast<IDataObject*>(&data))), S_OK);

  // Through the system's own data object over the clipboard.
  ::IDataObject* clipboard = nullptr;
  ASSERT_EQ(::OleGetClipboard(&clipboard), S_OK);
  ::FORMATETC format = systemHdrop();
  ::STGMEDIUM medium{};
  ASSERT_EQ(clipboard->GetData(&format, &medium), S_OK);
  EXPECT_EQ(systemFiles(medium.hGlobal), kPaths);
  ::ReleaseStgMedium(&medium);
  clipboard->Release();

  // And through the plain clipboard calls, which render it from our object.
  ASSERT_TRUE(desktop.openClipboard(kNoWindow));
  const auto block = desktop.getClipboardData(CF_HDROP);
  ASSERT_TRUE(block) << block.error().text();
  EXPECT_EQ(systemFiles(system::native(*block)), kPaths);
  EXPECT_TRUE(desktop.closeClipboard());

  ASSERT_EQ(::OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(data.refs.load(), 1u);
  desktop.oleUninitialize();
}

}  // namespace
}  // namespace vrel::win
