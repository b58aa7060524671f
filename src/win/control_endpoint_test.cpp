#include "win/control_endpoint.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/testing_temp_folder.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/control_client_test_support.h"
#include "win/desktop.h"
#include "win/desktop_test_support.h"
#include "win/driver.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/process_list.h"
#include "win/system_programs.h"
#include "win/window/window_test_support.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

constexpr ULONG_PTR kMouseTag = 0x5652454C5645534B;
constexpr const char* kHelperVariable = "VREL_WIN_TEST_CONTROL_HELPER";

using Client = test_support::ControlClient;

INPUT taggedMove(int32_t x, int32_t y) {
  INPUT in;
  in.type = INPUT_MOUSE;
  in.mi = MOUSEINPUT{x, y, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, 0, kMouseTag};
  return in;
}

TEST(ControlEndpoint, DrivesTheDesktopAndReadsBack) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "node-1").value();
  EXPECT_EQ(endpoint->socketPath(), folder.path() + "/node-1.sock");
  EXPECT_EQ(std::filesystem::status(endpoint->socketPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(client.ask(R"({"op":"move_to","x":10,"y":20})"), nlohmann::json::parse(R"({"ok":true})"));
  auto state = client.ask(R"({"op":"state"})");
  EXPECT_EQ(state["cursor"], nlohmann::json::parse(R"({"x":10,"y":20})"));
  EXPECT_EQ(state["cursor_hidden"], false);
  ASSERT_TRUE(client.ask(R"({"op":"move","dx":5,"dy":-5})")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"type","text":"Ab"})")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"click","button":"right"})")["ok"]);
  EXPECT_EQ(desktop->driver().cursorPos(), (POINT{15, 15}));
  size_t keys = 0;
  for (const SeenInput& s : desktop->driver().localInput()) keys += s.message == WM_KEYDOWN;
  EXPECT_EQ(keys, 3u);  // Shift, A, B
  ASSERT_TRUE(client.ask(R"({"op":"key","scan":42,"down":true})")["ok"]);  // Left Shift, held
  EXPECT_EQ(client.ask(R"({"op":"state"})")["keys_down"], nlohmann::json::parse("[16, 160]"));
  ASSERT_TRUE(client.ask(R"({"op":"key","scan":42,"down":false})")["ok"]);
  EXPECT_EQ(client.ask(R"({"op":"state"})")["keys_down"], nlohmann::json::parse("[]"));

  auto window = client.ask(R"({"op":"foreground","title":"CS2","image":"C:\\Games\\cs2.exe","pid":4242})");
  ASSERT_TRUE(window["ok"]);
  EXPECT_EQ(window["window"].get<uint64_t>(), static_cast<uint64_t>(desktop->getForegroundWindow()));
  EXPECT_EQ(desktop->queryFullProcessImageName(4242).value(), u"C:\\Games\\cs2.exe");
  ASSERT_TRUE(client.ask(R"({"op":"screens","monitors":[[0,0,1280,720],[-800,0,0,600]]})")["ok"]);
  EXPECT_EQ(desktop->getSystemMetrics(SM_XVIRTUALSCREEN), -800);

  // Windows of other programs: a child with the focus, the foreground, a menu opened.
  const uint64_t top = client.ask(R"({"op":"create_window","class":"CabinetWClass","pid":4000,"image":"C:\\Windows\\explorer.exe"})")["window"];
  const uint64_t child =
      client.ask(R"({"op":"create_window","class":"SHELLDLL_DefView","parent":)" + std::to_string(top) + "}")["window"];
  ASSERT_TRUE(client.ask(R"({"op":"set_focus","window":)" + std::to_string(child) + "}")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"set_foreground","window":)" + std::to_string(top) + "}")["ok"]);
  ASSERT_TRUE(client.ask(R"({"op":"gui_flags","flags":4,"window":)" + std::to_string(top) + "}")["ok"]);
  EXPECT_EQ(static_cast<uint64_t>(desktop->getForegroundWindow()), top);
  EXPECT_EQ(desktop->getParent(HWND{child}).value(), HWND{top});
  EXPECT_EQ(desktop->getClassName(HWND{child}).value(), u"SHELLDLL_DefView");
  GUITHREADINFO info;
  info.cbSize = kGuiThreadInfoSize;
  ASSERT_TRUE(desktop->getGUIThreadInfo(0, info));
  EXPECT_EQ(static_cast<uint64_t>(info.hwndFocus), child);
  EXPECT_EQ(info.flags, GUI_INMENUMODE);
  EXPECT_FALSE(client.ask(R"({"op":"set_foreground","window":999999})")["ok"]);

  INPUT in = taggedMove(0, 65535);
  ASSERT_TRUE(desktop->sendInput({&in, 1}, kInputSize));
  auto injected = client.ask(R"({"op":"injected"})");
  ASSERT_EQ(injected["records"].size(), 1u);
  EXPECT_EQ(injected["records"][0]["type"], "mouse");
  EXPECT_EQ(injected["records"][0]["dy"], 65535);
  EXPECT_EQ(injected["records"][0]["flags"], 0xC001);
  EXPECT_EQ(injected["records"][0]["extra_info"], "0x5652454c5645534b");
  ASSERT_TRUE(client.ask(R"({"op":"clear_injected"})")["ok"]);
  EXPECT_TRUE(client.ask(R"({"op":"injected"})")["records"].empty());

  std::ifstream log(endpoint->inputLogPath());
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(nlohmann::json::parse(line)["extra_info"], "0x5652454c5645534b");

  for (const char* bad : {R"({"op":"fly"})", R"({"op":"button","button":"x3","down":true})", R"({"op":"move","speed":1})",
                          R"(not json)", R"({"op":"screens","monitors":[[0,0,0,0]]})"}) {
    SCOPED_TRACE(bad);
    auto answer = client.ask(bad);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  EXPECT_TRUE(client.ask(R"({"op":"state"})")["ok"]);  // the connection survives bad lines
}

TEST(ControlEndpoint, CopiesAndReadsTheClipboard) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "agent").value();
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());

  // Another program copies from a browser: HTML and its text.
  ASSERT_TRUE(client.ask(R"({"op":"copy","html":"<b>Bonjour</b>","text":"Bonjour","pid":4400,"image":"C:\\Browser\\b.exe"})")["ok"]);
  EXPECT_EQ(desktop->queryFullProcessImageName(4400).value(), u"C:\\Browser\\b.exe");
  UINT html = desktop->registerClipboardFormat(u"HTML Format").value();
  ASSERT_TRUE(desktop->openClipboard(kNoWindow));
  EXPECT_EQ(desktop->enumClipboardFormats(0).value(), html);
  EXPECT_EQ(desktop->enumClipboardFormats(html).value(), CF_UNICODETEXT);
  ASSERT_TRUE(desktop->closeClipboard());
  auto read = client.ask(R"({"op":"clipboard"})");
  ASSERT_TRUE(read["ok"]);
  EXPECT_EQ(read["owner_pid"], 4400);
  EXPECT_EQ(read["open"], false);
  EXPECT_EQ(read["text"], "Bonjour");
  const std::string cfHtml = read["html"];
  EXPECT_EQ(cfHtml.rfind("Version:0.9\r\nStartHTML:0000000105\r\n", 0), 0u);
  // The header's offsets frame the fragment.
  size_t start = std::stoul(cfHtml.substr(cfHtml.find("StartFragment:") + 14, 10));
  size_t end = std::stoul(cfHtml.substr(cfHtml.find("EndFragment:") + 12, 10));
  EXPECT_EQ(cfHtml.substr(start, end - start), "<b>Bonjour</b>");
  ASSERT_EQ(read["formats"].size(), 2u);
  EXPECT_EQ(read["formats"][0]["name"], "HTML Format");
  EXPECT_EQ(read["formats"][1]["format"], CF_UNICODETEXT);
  EXPECT_EQ(read["formats"][1]["size"], 16);
  const auto state = client.ask(R"({"op":"clipboard_state"})");
  EXPECT_EQ(state["sequence"], read["sequence"]);
  EXPECT_EQ(state["owner_pid"], 4400);
  EXPECT_EQ(state["open"], false);
  EXPECT_TRUE(state["formats"].empty());
  EXPECT_FALSE(state.contains("text"));

  // Files, a bitmap and a format of its own; read back by id or name.
  ASSERT_TRUE(client.ask(R"({"op":"copy","files":["C:\\a.txt","C:\\b c.png"],"dib_b64":"AQID",)"
                         R"("formats":[{"name":"Private","data_b64":"eA"}]})")["ok"]);
  read = client.ask(R"({"op":"clipboard"})");
  EXPECT_EQ(read["files"], nlohmann::json::parse(R"(["C:\\a.txt","C:\\b c.png"])"));
  EXPECT_EQ(read["formats"][1]["format"], CF_DIB);
  EXPECT_EQ(read["formats"][2]["name"], "Private");
  EXPECT_EQ(client.ask(R"({"op":"clipboard_data","format":8})")["data_b64"], "AQID");
  EXPECT_EQ(client.ask(R"({"op":"clipboard_data","name":"Private"})")["data_b64"], "eA");

  // A malformed drop is read as such, not as paths.
  ASSERT_TRUE(client.ask(R"({"op":"copy","formats":[{"format":15,"data_b64":"FAAAAA"}]})")["ok"]);
  read = client.ask(R"({"op":"clipboard"})");
  EXPECT_FALSE(read.contains("files"));
  EXPECT_EQ(read["files_error"], "file drop block shorter than its header");

  // Held by another program: this program cannot open it until the hold ends.
  ASSERT_TRUE(client.ask(R"({"op":"hold_clipboard"})")["ok"]);
  EXPECT_EQ(client.ask(R"({"op":"clipboard"})")["open"], true);
  EXPECT_EQ(client.ask(R"({"op":"clipboard_state"})")["open"], true);
  EXPECT_FALSE(desktop->openClipboard(kNoWindow));
  ASSERT_TRUE(client.ask(R"({"op":"release_clipboard"})")["ok"]);
  ASSERT_TRUE(desktop->openClipboard(kNoWindow));
  EXPECT_EQ(client.ask(R"({"op":"copy","text":"x"})")["ok"], false);  // the program holds it now
  HGLOBAL kept = desktop->globalAlloc(GMEM_MOVEABLE, 4).value();
  EXPECT_FALSE(desktop->globalFree(desktop->getClipboardData(CF_HDROP).value()));  // the clipboard's
  ASSERT_TRUE(desktop->closeClipboard());
  auto memory = client.ask(R"({"op":"global_memory"})");
  EXPECT_EQ(memory["program_blocks"], 1);
  ASSERT_EQ(memory["faults"].size(), 1u);
  EXPECT_NE(memory["faults"][0].get<std::string>().find("the clipboard owns this block"), std::string::npos);
  ASSERT_TRUE(desktop->globalFree(kept));

  for (const char* bad : {R"({"op":"copy"})", R"({"op":"copy","dib_b64":"AQI="})",
                          R"({"op":"copy","formats":[{"data_b64":"AA"}]})", R"({"op":"clipboard_data","format":99})"}) {
    SCOPED_TRACE(bad);
    auto answer = client.ask(bad);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
}

TEST(ControlEndpoint, WritesSnapshotsOfAWindowAndOfTheScreen) {
  TempFolder folder;
  auto desktop = Desktop::create();
  Graphics& graphics = Graphics::of(*desktop);
  WNDCLASSEXW wc;
  wc.cbSize = kWndClassExWSize;
  wc.lpszClassName = u"Shown";
  wc.hbrBackground = graphics.createSolidBrush(RGB(189, 212, 56)).value();
  Desktop* d = desktop.get();
  wc.lpfnWndProc = [d](HWND h, UINT m, WPARAM w, LPARAM l) { return d->defWindowProc(h, m, w, l); };
  ASSERT_TRUE(desktop->registerClassEx(wc));
  HWND window = desktop->createWindowEx(0, u"Shown", u"", WS_POPUP | WS_VISIBLE, 10, 20, 30, 40, kNoWindow, HINSTANCE{}).value();
  ASSERT_TRUE(desktop->redrawWindow(window, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "ui").value();
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());

  const std::string one = folder.path() + "/window.png";
  auto answer = client.ask(R"({"op":"snapshot","window":)" + std::to_string(static_cast<uint64_t>(window)) +
                           R"(,"path":")" + one + "\"}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["width"], 30);
  auto image = clipboardformats::decodePNG(readFileBounded(one, 1 << 20).value()).value();
  EXPECT_EQ(image.height, 40);
  EXPECT_EQ(image.pixel(5, 5)[0], 189);

  const std::string all = folder.path() + "/screen.png";
  answer = client.ask(R"({"op":"snapshot","path":")" + all + "\"}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["width"], 1920);
  auto screen = clipboardformats::decodePNG(readFileBounded(all, 1 << 22).value()).value();
  EXPECT_EQ(screen.pixel(15, 25)[1], 212);
  EXPECT_EQ(screen.pixel(5, 5)[1], 0);
  EXPECT_EQ(client.ask(R"({"op":"snapshot","path":"relative.png"})")["ok"], false);

  // What the screen shows over the window: a later window that covers part of it included.
  WNDCLASSEXW over = wc;
  over.lpszClassName = u"Over";
  over.hbrBackground = graphics.createSolidBrush(RGB(209, 124, 16)).value();
  ASSERT_TRUE(desktop->registerClassEx(over));
  HWND cover = desktop->createWindowEx(0, u"Over", u"", WS_POPUP | WS_VISIBLE, 30, 20, 30, 40, kNoWindow, HINSTANCE{}).value();
  ASSERT_TRUE(desktop->redrawWindow(cover, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  const std::string seen = folder.path() + "/seen.png";
  answer = client.ask(R"({"op":"snapshot","screen":true,"window":)" + std::to_string(static_cast<uint64_t>(window)) +
                      R"(,"path":")" + seen + "\"}");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_EQ(answer["width"], 30);
  auto covered = clipboardformats::decodePNG(readFileBounded(seen, 1 << 20).value()).value();
  EXPECT_EQ(covered.pixel(5, 5)[0], 189);
  EXPECT_EQ(covered.pixel(25, 5)[0], 209);
  EXPECT_EQ(client.ask(R"({"op":"snapshot","screen":true,"path":")" + seen + "\"}")["ok"], false);
  ASSERT_TRUE(desktop->destroyWindow(cover));
  ASSERT_TRUE(desktop->destroyWindow(window));
  EXPECT_TRUE(graphics.deleteObject(wc.hbrBackground));
  EXPECT_TRUE(graphics.deleteObject(over.hbrBackground));
}

TEST(ControlEndpoint, ListsClicksAndResizesThisProgramsWindowsAndSetsScreens) {
  TempFolder folder;
  auto desktop = Desktop::create();
  test_support::Recorder recorder(*desktop);
  test_support::UiThread ui(*desktop);
  HWND window{};
  ui.run([&] {
    recorder.registerClass();
    window = desktop->createWindowEx(0, u"Recorder", u"Fenêtre", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                     kNoWindow, HINSTANCE{}).value();
    ASSERT_TRUE(desktop->createWindowEx(0, WC_BUTTON, u"OK", WS_CHILD | WS_VISIBLE, 5, 5, 60, 24, window,
                                        HINSTANCE{}, 42));
  });
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "ui").value();
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());
  const std::string handle = std::to_string(static_cast<uint64_t>(window));

  auto answer = client.ask(R"({"op":"windows"})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_EQ(answer["windows"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["windows"][0]["class"], "Recorder");
  EXPECT_EQ(answer["windows"][0]["title"], "Fenêtre");
  EXPECT_EQ(answer["windows"][0]["window"], static_cast<uint64_t>(window));

  ASSERT_EQ(client.ask(R"({"op":"click_control","window":)" + handle + R"(,"id":42})")["ok"], true);
  const auto commands = recorder.heard(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), 42);
  EXPECT_EQ(client.ask(R"({"op":"click_control","window":)" + handle + R"(,"id":7})")["ok"], false);
  // A pop-up over the button takes the person's click, so the click is refused, not reported done.
  HWND cover{};
  ui.run([&] {
    cover = desktop->createWindowEx(WS_EX_TOPMOST, u"Recorder", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, kNoWindow,
                                    HINSTANCE{}).value();
  });
  answer = client.ask(R"({"op":"click_control","window":)" + handle + R"(,"id":42})");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_NE(answer.dump().find("under window"), std::string::npos) << answer.dump();
  EXPECT_EQ(recorder.heard(WM_COMMAND).size(), 1u);
  ui.run([&] { ASSERT_TRUE(desktop->destroyWindow(cover)); });

  ASSERT_EQ(client.ask(R"({"op":"resize_window","window":)" + handle + R"(,"width":400,"height":250})")["ok"], true);
  const RECT r = desktop->getWindowRect(window).value();
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 250);

  answer = client.ask(R"({"op":"screens","monitors":[[0,0,2560,1440]],"work":[[0,0,2560,1400]],"dpis":[144]})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  const HMONITOR monitor = desktop->monitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONEAREST);
  EXPECT_EQ(desktop->getMonitorInfo(monitor).value().rcWork, (RECT{0, 0, 2560, 1400}));
  EXPECT_EQ(desktop->getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI).value().first, 144u);
  EXPECT_EQ(client.ask(R"({"op":"screens","monitors":[[0,0,800,600]],"dpis":[0]})")["ok"], false);
  ui.run([&] { ASSERT_TRUE(desktop->destroyWindow(window)); });
}

// The person at this program's controls, menus, dialogs and shell, through the endpoint.
TEST(ControlEndpoint, APersonAtThisProgramsControlsMenusAndShell) {
  TempFolder folder;
  auto desktop = Desktop::create();
  test_support::Recorder recorder(*desktop);
  test_support::UiThread ui(*desktop);
  HWND window{}, list{};
  ui.run([&] {
    recorder.registerClass();
    window = desktop->createWindowEx(0, u"Recorder", u"Réglages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                                     kNoWindow, HINSTANCE{}).value();
    list = desktop->createWindowEx(0, WC_LISTBOX, u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 10, 10, 200, 100, window,
                                   HINSTANCE{}, 1001).value();
    for (const char16_t* row : {u"Atelier", u"Bureau", u"Salon"}) {
      desktop->sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    HWND slider = desktop->createWindowEx(0, TRACKBAR_CLASS, u"", WS_CHILD | WS_VISIBLE, 10, 120, 326, 30, window,
                                          HINSTANCE{}, 3044).value();
    desktop->sendMessage(slider, TBM_SETRANGEMAX, 1, 200);
    ASSERT_TRUE(desktop->createWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 160, 200, 24,
                                        window, HINSTANCE{}, 3001));
    NOTIFYICONDATAW icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = WM_APP + 1;
    std::copy_n(u"Vrel Dariro", 11, icon.szTip);
    ASSERT_TRUE(desktop->shellNotifyIcon(NIM_ADD, icon));
  });
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "ui").value();
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());
  const std::string at = R"("window":)" + std::to_string(static_cast<uint64_t>(window));
  auto ask = [&](const std::string& fields) { return client.expectOk(fields); };

  // Controls found by id: a row chosen, typing, a trackbar dragged, and what each shows.
  ask(R"("op":"select_item",)" + at + R"(,"id":1001,"index":2)");
  auto shown = ask(R"("op":"control",)" + at + R"(,"id":1001)");
  EXPECT_EQ(shown["class"], "LISTBOX");
  EXPECT_EQ(shown["selected"], 2);
  EXPECT_EQ(shown["items"], nlohmann::json::parse(R"(["Atelier","Bureau","Salon"])"));
  const RECT listRect = desktop->getWindowRect(list).value();
  EXPECT_EQ(listRect.right - listRect.left, 200);
  EXPECT_EQ(shown["rect"], nlohmann::json({listRect.left, listRect.top, listRect.right, listRect.bottom}));
  ask(R"("op":"type_into",)" + at + R"(,"id":3001,"text":"Poste B")");
  shown = ask(R"("op":"control",)" + at + R"(,"id":3001)");
  EXPECT_EQ(shown["text"], "Poste B");
  EXPECT_EQ(shown["focused"], true);
  ask(R"("op":"drag_trackbar",)" + at + R"(,"id":3044,"position":150)");
  EXPECT_EQ(ask(R"("op":"control",)" + at + R"(,"id":3044)")["position"], 150);
  EXPECT_EQ(client.ask(R"({"op":"select_item",)" + at + R"(,"id":9,"index":0})")["ok"], false);

  // The window itself: a click and a drag at client points.
  recorder.clear();
  ask(R"("op":"click_at",)" + at + R"(,"x":400,"y":300,"button":"right")");
  ASSERT_EQ(recorder.heard(WM_RBUTTONUP).size(), 1u);
  EXPECT_EQ(recorder.heard(WM_RBUTTONUP)[0].lParam, MAKELPARAM(400, 300));
  ask(R"("op":"drag",)" + at + R"(,"x":300,"y":250,"to_x":500,"to_y":350,"steps":2)");
  ASSERT_EQ(recorder.heard(WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(recorder.heard(WM_LBUTTONUP)[0].lParam, MAKELPARAM(500, 350));
  EXPECT_EQ(recorder.heard(WM_MOUSEMOVE).back().lParam, MAKELPARAM(500, 350));

  // The tray icon and its click.
  auto icons = ask(R"("op":"tray_icons")")["icons"];
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0]["tip"], "Vrel Dariro");
  ask(R"("op":"click_tray",)" + at + R"(,"id":1,"message":)" + std::to_string(WM_RBUTTONUP));
  ASSERT_EQ(recorder.heard(WM_APP + 1).size(), 1u);
  EXPECT_EQ(recorder.heard(WM_APP + 1)[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));

  // A popup menu: read and chosen.
  std::atomic<int> chosen = -1;
  ui.start([&] {
    HMENU menu = desktop->createPopupMenu().value();
    ASSERT_TRUE(desktop->appendMenu(menu, MF_STRING, 2001, u"Ouvrir Vrel Dariro"));
    ASSERT_TRUE(desktop->appendMenu(menu, MF_STRING, 2004, u"Quitter complètement"));
    chosen = desktop->trackPopupMenu(menu, TPM_RETURNCMD, 300, 200, window).value_or(-1);
    ASSERT_TRUE(desktop->destroyMenu(menu));
  });
  ASSERT_TRUE(desktop->driver().waitForBox());
  auto boxes = ask(R"("op":"boxes")")["boxes"];
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["kind"], "menu");
  EXPECT_EQ(boxes[0]["items"][1], nlohmann::json::parse(R"({"id":2004,"text":"Quitter complètement","flags":0})"));
  ask(R"("op":"choose_menu_item","id":2004)");
  ui.run([] {});
  EXPECT_EQ(chosen, 2004);

  // Answers given ahead: a message box and an open-file dialog.
  ask(R"("op":"script_answers","answers":[7])");
  ask(R"("op":"script_files","files":["/home/u/keys.json",""])");
  ui.run([&] {
    EXPECT_EQ(desktop->messageBox(window, u"Remplacer ?", u"Vrel Dariro", MB_YESNO).value(), 7);
    OPENFILENAMEW dialog;
    dialog.hwndOwner = window;
    dialog.nMaxFile = 260;
    EXPECT_TRUE(desktop->getOpenFileName(dialog).value());
    EXPECT_EQ(dialog.lpstrFile, u"/home/u/keys.json");
    EXPECT_FALSE(desktop->getOpenFileName(dialog).value());
  });
  boxes = ask(R"("op":"boxes")")["boxes"];
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[2]["path"], "/home/u/keys.json");

  // ShellExecuteW: what the next call gives, and what it was asked.
  ask(R"("op":"script_shell_results","results":[2])");
  ui.run([&] {
    EXPECT_EQ(desktop->shellExecute(window, u"runas", u"C:\\app\\ui.exe", u"--repair-apple-iso", u"", 1).value(), 2);
  });
  auto runs = ask(R"("op":"shell_runs")")["runs"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["verb"], "runas");
  EXPECT_EQ(runs[0]["parameters"], "--repair-apple-iso");

  // Files dropped from the explorer, then the close box.
  EXPECT_EQ(client.ask(R"({"op":"drop_files",)" + at + R"(,"files":["/home/u/a.txt"],"x":5,"y":5})")["ok"], false);
  desktop->dragAcceptFiles(window, true);
  ask(R"("op":"drop_files",)" + at + R"(,"files":["/home/u/a.txt","/home/u/b.png"],"x":30,"y":40)");
  auto dropped = recorder.heard(WM_DROPFILES);
  ASSERT_EQ(dropped.size(), 1u);
  const HDROP drop{static_cast<uint64_t>(dropped[0].wParam)};
  ui.run([&] {
    EXPECT_EQ(desktop->dragQueryFile(drop, 0xFFFFFFFF, {}).value(), 2u);
    EXPECT_EQ(desktop->dragQueryPoint(drop).value(), (POINT{30, 40}));
    desktop->dragFinish(drop);
  });
  ask(R"("op":"close_window",)" + at);
  EXPECT_EQ(recorder.heard(WM_CLOSE).size(), 1u);
  EXPECT_FALSE(desktop->isWindow(window));
}

// What a running program finds of the computer's processes and of a system program it runs.
TEST(ControlEndpoint, SetsThisProgramsProcessesAndScriptsItsSystemPrograms) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "ui").value();
  Client client(endpoint->socketPath());
  ASSERT_TRUE(client.connected());

  auto answer = client.ask(R"({"op":"set_processes","processes":[{"pid":40,"image":"ArchiCAD.exe","created":7,)"
                           R"("handles":12},{"pid":41,"image":"GSReport.exe","access_denied":true}]})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ProcessList& list = processList();
  HANDLE snapshot = list.createToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0).value();
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  ASSERT_TRUE(list.process32First(snapshot, entry));
  EXPECT_EQ(std::u16string(entry.szExeFile), u"ArchiCAD.exe");
  ASSERT_TRUE(list.process32Next(snapshot, entry));
  EXPECT_EQ(errorCode(list.process32Next(snapshot, entry).error()), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(list.closeHandle(snapshot));
  EXPECT_EQ(errorCode(list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 41).error()), ERROR_ACCESS_DENIED);
  ASSERT_EQ(client.ask(R"({"op":"machine_processes"})")["ok"], true);
  EXPECT_TRUE(list.openProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, static_cast<DWORD>(::getpid())));

  answer = client.ask(R"({"op":"script_program","program":"powershell.exe","output":"{\"rows\":[],\"scanned\":0}"})");
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_EQ(client.ask(R"({"op":"script_program","program":"powershell.exe","start_error":5})")["ok"], true);
  EXPECT_EQ(client.ask(R"({"op":"script_program","program":"powershell.exe","start_error":99999})")["ok"], false);
  const std::vector<std::u16string> args{u"-NoLogo"};
  EXPECT_EQ(systemPrograms().run(Context::background(), u"powershell.exe", args, CREATE_NO_WINDOW).value().output,
            R"({"rows":[],"scanned":0})");
  EXPECT_EQ(errorCode(systemPrograms().run(Context::background(), u"powershell.exe", args, 0).error()),
            ERROR_ACCESS_DENIED);
  auto runs = client.ask(R"({"op":"program_runs"})")["runs"];
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs.back(), nlohmann::json::parse(R"({"program":"powershell.exe","arguments":["-NoLogo"],"flags":0})"));
}

// The person's drag of files from the explorer, and what the drags came to.
TEST(ControlEndpoint, ThePersonDragsFilesFromTheExplorer) {
  TempFolder folder;
  auto desktop = Desktop::create();
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "ui-1").value();
  Client client(endpoint->socketPath());
  const uint64_t window = client.expectOk(
      R"("op":"create_window","class":"Notepad","pid":4001,"image":"C:\\Windows\\notepad.exe","rect":[400,100,800,500],"accept_files":true)")["window"];
  client.expectOk(R"("op":"move_to","x":100,"y":700)");
  client.expectOk(R"("op":"button","button":"left","down":true)");
  client.expectOk(R"("op":"start_file_drag","files":["/home/u/a.txt"])");
  EXPECT_EQ(client.ask(R"({"op":"start_file_drag","files":["/home/u/a.txt"]})")["ok"], false);  // one at a time
  client.expectOk(R"("op":"move_to","x":500,"y":200)");
  client.expectOk(R"("op":"button","button":"left","down":false)");
  nlohmann::json drags;
  ASSERT_TRUE(test_support::eventually([&] {
    drags = client.expectOk(R"("op":"drags")")["drags"];
    return drags.size() == 1 && drags[0]["ended"] == true;
  })) << drags;
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0]["ended"], true);
  EXPECT_EQ(drags[0]["person"], true);
  EXPECT_EQ(drags[0]["result"], 0x40100);  // DRAGDROP_S_DROP
  EXPECT_EQ(drags[0]["effect"], 1);
  EXPECT_EQ(drags[0]["window"], window);
  EXPECT_TRUE(drags[0]["calls"].empty());  // a window that takes files, without a drop target
}

TEST(ControlEndpoint, ReplacesWhatAnEarlierRunLeftAndClosingRemovesTheSocket) {
  TempFolder folder;
  auto desktop = Desktop::create();
  std::ofstream(folder.path() + "/gone.sock") << "left by a crash";
  auto endpoint = ControlEndpoint::start(*desktop, folder.path(), "gone").value();
  std::string socket = endpoint->socketPath();
  EXPECT_TRUE(std::filesystem::is_socket(socket));
  EXPECT_FALSE(std::filesystem::exists(socket + ".new"));
  Client client(socket);  // a connection left open does not hold the close up
  ASSERT_TRUE(client.connected());
  endpoint.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(Client(socket).connected());
  EXPECT_FALSE(ControlEndpoint::start(*desktop, folder.path() + "/" + std::string(120, 'x'), "n"));
}

// A running program's default desktop, driven from this test process.
TEST(ControlEndpoint, OfAnotherProcessFromItsVariable) {
  TempFolder folder;
  ProcessOptions options;
  options.program = executablePath().value();
  options.args = {"--gtest_filter=ControlEndpointHelper.Run"};
  options.addedEnv = {{kHelperVariable, "1"}, {kControlFolderVariable, folder.path()}};
  options.input = Stdio::kPipe;
  options.errors = Stdio::kInherit;
  auto child = Process::start(options).value();
  std::string name = std::filesystem::path(options.program).filename().string() + "-" + std::to_string(child.pid());
  std::string socket = folder.path() + "/" + name + ".sock";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    Client client(socket);
    ASSERT_TRUE(client.connected());
    // The helper injects one record at start; wait for it.
    nlohmann::json records;
    while (std::chrono::steady_clock::now() < until) {
      records = client.ask(R"({"op":"injected"})")["records"];
      if (!records.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["extra_info"], "0x5652454c5645534b");
    ASSERT_TRUE(client.ask(R"({"op":"move_to","x":3,"y":4})")["ok"]);
    EXPECT_EQ(client.ask(R"({"op":"state"})")["cursor"], nlohmann::json::parse(R"({"x":3,"y":4})"));
  }
  child.input()->close();  // the helper ends at the end of its input
  auto status = child.wait(Deadline::after(systemClock(), std::chrono::seconds(20)));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  // The record stays in the log after the process has gone.
  std::ifstream log(folder.path() + "/" + name + ".input.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(nlohmann::json::parse(line)["type"], "mouse");
}

TEST(ControlEndpointHelper, Run) {
  if (std::getenv(kHelperVariable) == nullptr) GTEST_SKIP() << "only run as a helper process";
  Desktop& desktop = Desktop::processDefault();
  INPUT in = taggedMove(100, 100);
  ASSERT_TRUE(desktop.sendInput({&in, 1}, kInputSize));
  std::string rest;
  std::getline(std::cin, rest);  // until the test closes our input
}

}  // namespace
}  // namespace vrel::win
