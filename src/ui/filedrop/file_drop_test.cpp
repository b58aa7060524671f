// The send-files window.
#include "ui/filedrop/file_drop.h"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <filesystem>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/layout/work_area.h"
#include "ui/style/brand.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/control_ids.h"
#include "win/errors.h"
#include "win/gdi/graphics.h"
#include "win/ole_drag.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

std::string snapshotOf(const std::string& peers) {
  return R"({"event":"snapshot","config":{},"peers":[)" + peers + "]}";
}
std::string peer(const std::string& id, const std::string& name, bool online, bool paired) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","online":)" + (online ? "true" : "false") +
         R"(,"paired":)" + (paired ? "true" : "false") + "}";
}

class FileDropTest : public UiProgramTest {
 protected:
  void pump() {
    win::MSG msg;
    while (desktop_->peekMessage(msg, win::kNoWindow, 0, 0, win::PM_REMOVE)) desktop_->dispatchMessage(msg);
  }
  void open() { desktop_->sendMessage(main_, win::WM_COMMAND, idFiles, 0); }
  win::HWND control(App& app, int id) { return desktop_->getDlgItem(app.fileDrop->hwnd, id); }
  std::vector<std::u16string> listed(App& app) { return desktop_->driver().controlState(app.fileDrop->choice).items; }
  int selected(App& app) { return desktop_->driver().controlState(app.fileDrop->choice).selected; }
  std::string feedback(App& app) { return utf16::toUtf8(desktop_->getWindowText(app.fileDrop->feedback)); }
  // The person drops files from the explorer on the window.
  void drop(App& app, const std::vector<std::u16string>& paths) {
    ASSERT_TRUE(win::dropFilesOn(*desktop_, app.fileDrop->hwnd, paths,
                                 desktop_->clientToScreen(app.fileDrop->hwnd, {100, 120}).value()));
    pump();
  }
  size_t fileDropWindows() {
    size_t count = 0;
    (void)desktop_->enumWindows([&](win::HWND h) {
      count += desktop_->getClassName(h).value_or(u"") == kFileDropClass ? 1 : 0;
      return true;
    });
    return count;
  }
};

TEST_F(FileDropTest, TheListOffersPairedOnlineComputersAndFollowsSnapshots) {
  App& app = startOnThisThread();
  handleEngineLine(app, snapshotOf(peer("b2", "Poste B", true, true) + "," + peer("c3", "Poste C", false, true) + "," +
                                   peer("d4", "Poste D", true, false) + "," + peer("e5", "Poste E", true, true)));
  open();
  ASSERT_NE(app.fileDrop, nullptr);
  const win::HWND window = app.fileDrop->hwnd;
  const win::WindowState shown = desktop_->driver().windowState(window);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.className, kFileDropClass);
  EXPECT_EQ(shown.exStyle & (win::WS_EX_TOPMOST | win::WS_EX_TOOLWINDOW | win::WS_EX_ACCEPTFILES),
            win::WS_EX_TOPMOST | win::WS_EX_TOOLWINDOW | win::WS_EX_ACCEPTFILES);
  EXPECT_EQ(desktop_->getWindowText(window), u"Vrel Dariro — Envoyer des fichiers");
  const win::RECT work = mainWorkArea(*desktop_, main_).rect;
  const win::RECT at = desktop_->getWindowRect(window).value();
  EXPECT_EQ(at, (win::RECT{work.right - 560, work.top + 100, work.right - 20, work.top + 470}));
  EXPECT_EQ(desktop_->driver().controlState(control(app, idFileDropZone)).text,
            u"↓\r\nDépose ici des fichiers ou dossiers\r\ndepuis l’Explorateur");
  EXPECT_EQ(listed(app), (std::vector<std::u16string>{u"Poste B", u"Poste E"}));
  desktop_->sendMessage(app.fileDrop->choice, win::CB_SETCURSEL, 1, 0);

  const struct {
    const char* name;
    std::string peers;
    std::vector<std::u16string> listed;
    int selected;
  } snapshots[] = {
      {"the chosen computer stays chosen", peer("b2", "Poste B", false, true) + "," + peer("e5", "Poste E", true, true),
       {u"Poste E"}, 0},
      {"the first when it goes", peer("b2", "Poste B", true, true) + "," + peer("e5", "Poste E", false, true),
       {u"Poste B"}, 0},
      {"none", peer("b2", "Poste B", true, false), {}, -1},
  };
  for (const auto& s : snapshots) {
    SCOPED_TRACE(s.name);
    handleEngineLine(app, snapshotOf(s.peers));
    EXPECT_EQ(listed(app), s.listed);
    EXPECT_EQ(selected(app), s.selected);
  }
  EXPECT_EQ(feedback(app), kFileDropNoComputer);
  drop(app, {u"/home/moi/photo.png"});
  EXPECT_EQ(feedback(app), kFileDropChooseFirst);

  // A second opening brings the same window back; after a close a new one comes.
  open();
  EXPECT_EQ(app.fileDrop->hwnd, window);
  EXPECT_EQ(fileDropWindows(), 1u);
  desktop_->sendMessage(window, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(app.fileDrop, nullptr);
  EXPECT_EQ(fileDropWindows(), 0u);
  open();
  ASSERT_NE(app.fileDrop, nullptr);
  EXPECT_EQ(fileDropWindows(), 1u);
  quitOnThisThread();
}

TEST_F(FileDropTest, TheWindowItsControlsAndItsTextGrowWithTheScreensDpi) {
  const struct {
    win::UINT dpi;
    int font;
  } cases[] = {{96, 15}, {144, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    win::DesktopOptions screens;
    screens.monitors = {{0, 0, 2560, 1440}};
    screens.dpis = {c.dpi};
    App& app = startOnThisThread("record\n", screens);
    auto& gdi = win::Graphics::of(*desktop_);
    auto s = [&c](int n) { return (n * static_cast<int>(c.dpi) + 48) / 96; };
    open();
    ASSERT_NE(app.fileDrop, nullptr);
    const win::RECT work = mainWorkArea(*desktop_, main_).rect;
    EXPECT_EQ(desktop_->getWindowRect(app.fileDrop->hwnd).value(),
              (win::RECT{work.right - s(560), work.top + s(100), work.right - s(20), work.top + s(470)}));
    const win::POINT client = desktop_->clientToScreen(app.fileDrop->hwnd, {0, 0}).value();
    const win::RECT zone = desktop_->driver().controlState(control(app, idFileDropZone)).rect;
    EXPECT_EQ(zone, (win::RECT{client.x + s(22), client.y + s(80), client.x + s(22) + s(474),
                               client.y + s(80) + s(95)}));
    // The main window's face, at 15 units.
    const win::HFONT face = gdi.createFont(-c.font, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0,
                                           win::CLEARTYPE_QUALITY, 0, u"Segoe UI")
                                .value();
    for (int id : {idFileDropChoice, idFileDropZone, idFileDropOpen, idFileDropFeedback}) {
      const win::HGDIOBJ font{static_cast<uint64_t>(desktop_->sendMessage(control(app, id), win::WM_GETFONT, 0, 0))};
      EXPECT_EQ(gdi.fontHeight(font), gdi.fontHeight(face)) << id;
    }
    gdi.deleteObject(face);
    quitOnThisThread();
    ui_.reset();
  }
}

TEST_F(FileDropTest, DropsBecomeOneSendAndEveryRefusalIsSaid) {
  App& app = startOnThisThread();
  handleEngineLine(app, snapshotOf(peer("b2", "Poste B", true, true)));
  open();
  ASSERT_NE(app.fileDrop, nullptr);
  const size_t blocks = desktop_->driver().globalMemory().programBlocks();
  auto many = [](size_t count, size_t length) {
    std::vector<std::u16string> paths;
    for (size_t i = 0; i < count; ++i) {
      std::u16string path = u"/d/" + utf16::fromUtf8(std::to_string(i));
      path.resize(std::max(path.size(), length), u'x');
      paths.push_back(path);
    }
    return paths;
  };
  const std::string preparing = " élément(s). La progression apparaît dans l’encadré de transfert.";
  const struct {
    const char* name;
    std::vector<std::u16string> paths;
    std::string feedback;
  } drops[] = {
      {"two paths", {u"/home/moi/b.txt", u"/home/moi/a dossier"}, "Préparation de 2" + preparing},
      {"nothing", {}, kFileDropCount},
      {"10,000 items", many(10'000, 0), "Préparation de 10000" + preparing},
      {"10,001 items", many(10'001, 0), kFileDropCount},
      {"the longest path", many(1, 32'767), "Préparation de 1" + preparing},
      {"a longer path", {u"/a", many(1, 32'768)[0]}, kFileDropBadPath},
      {"more than one command line takes", many(20, 30'000), kFileDropTooLarge},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.name);
    drop(app, d.paths);
    EXPECT_EQ(feedback(app), d.feedback);
    EXPECT_EQ(desktop_->driver().globalMemory().programBlocks(), blocks) << "the drop is released";
  }
  handleEngineLine(app, R"({"event":"files_received"})");
  EXPECT_EQ(feedback(app), kFileDropReceived);

  desktop_->sendMessage(app.fileDrop->hwnd, win::WM_COMMAND, idFileDropOpen, 0);
  const std::vector<win::ShellRun> runs = desktop_->driver().shellRuns();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().verb, u"open");
  EXPECT_EQ(utf16::toUtf8(runs.back().file), dataDir() + "/Files Received");
  EXPECT_TRUE(std::filesystem::is_directory(dataDir() + "/Files Received"));

  quitOnThisThread();
  std::vector<std::string> sends;
  for (const std::string& line : commands()) {
    if (line.starts_with(R"({"command":"files_send")")) sends.push_back(line);
  }
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0], R"({"command":"files_send","paths":["/home/moi/b.txt","/home/moi/a dossier"],"peer_id":"b2"})");
}

// Drops of 10,000 long paths to a node that reads nothing: each drop returns at once, and once
// the node's queue is full a drop says that nothing went. With no node, the same.
TEST_F(FileDropTest, ADropThatCouldNotBeSentSaysSo) {
  App& app = startOnThisThread("hang\n");
  handleEngineLine(app, snapshotOf(peer("b2", "Poste B", true, true)));
  open();
  ASSERT_NE(app.fileDrop, nullptr);
  std::vector<std::u16string> paths;
  for (int i = 0; i < 10'000; ++i) paths.push_back(u"/home/moi/photos/" + utf16::fromUtf8(std::to_string(i)) + u".jpg");
  const std::string preparing = "Préparation de 10000 élément(s). La progression apparaît dans l’encadré de transfert.";
  int sent = 0;
  for (; sent < 20; ++sent) {
    drop(app, paths);
    if (feedback(app) != preparing) break;
  }
  EXPECT_GE(sent, 2);
  EXPECT_EQ(feedback(app), kFileDropNodeBusy);
  EXPECT_EQ(controlState(idStatusLine).text, utf16::fromUtf8(uinode::kMsgNodeBusy));

  // The node's end, and no restart yet.
  const pid_t node = app.node->nodePid();
  ASSERT_EQ(::kill(node, SIGKILL), 0);
  for (int i = 0; i < 20'000 && app.node->running(); ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(app.node->running());
  drop(app, {u"/home/moi/b.txt"});
  EXPECT_EQ(feedback(app), kFileDropNodeDown);
  quitOnThisThread();
}

TEST_F(FileDropTest, AWindowClassThatCannotBeRegisteredIsLogged) {
  App& app = startOnThisThread();
  desktop_->failCall("RegisterClassExW", win::ERROR_NOT_ENOUGH_MEMORY);
  open();
  EXPECT_EQ(app.fileDrop, nullptr);
  EXPECT_NE(app.log.text().find(std::string("[ERROR] ") + kMsgFileDropUnavailable), std::string::npos);
  open();  // the next opening tries again
  EXPECT_NE(app.fileDrop, nullptr);
  quitOnThisThread();
}

}  // namespace
}  // namespace vrel::ui

namespace vrel::ui {
namespace {

class FileDropPictureTest : public UiProgramTest {};

TEST_F(FileDropPictureTest, TheWindowIsDarkWithItsTextsPainted) {
  startWithEvents({snapshotOf(peer("b2", "Poste B", true, true))});
  ASSERT_TRUE(desktop_->driver().clickControl(main_, idFiles));
  win::HWND window{};
  (void)desktop_->enumWindows([&](win::HWND h) {
    if (desktop_->getClassName(h).value_or(u"") == kFileDropClass) window = h;
    return window == win::kNoWindow;
  });
  ASSERT_NE(window, win::kNoWindow);
  ASSERT_TRUE(desktop_->driver().waitIdle(desktop_->getWindowThreadProcessId(window).threadId));
  const clipboardformats::Image image = win::Graphics::of(*desktop_).snapshotWindow(window).value();
  const win::POINT client = desktop_->clientToScreen(window, {0, 0}).value();
  const win::RECT frame = desktop_->getWindowRect(window).value();
  auto at = [&](int x, int y) {
    const uint8_t* p = image.pixel(client.x - frame.left + x, client.y - frame.top + y);
    return win::RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(at(5, 5), brandBackgroundColor);
  EXPECT_EQ(at(5, 300), brandBackgroundColor);
  int light = 0;  // the drop text, centred
  for (int y = 80; y < 175; ++y) {
    for (int x = 22; x < 496; ++x) light += win::GetRValue(at(x, y)) > 150 ? 1 : 0;
  }
  EXPECT_GT(light, 100);
}

}  // namespace
}  // namespace vrel::ui
