#include "clipboardagent/agent.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "base/encoding.h"
#include "base/files.h"
#include "base/testing_files.h"
#include "base/utf16.h"
#include "base/utf8_path.h"
#include "clipboardagent/agent_test_support.h"
#include "clipboardagent/clipboard_access.h"
#include "clipboardformats/png_codec.h"
#include "win/constants.h"
#include "win/errors.h"

namespace vrel::clipboardagent {
namespace {

using test_support::AgentRun;
using test_support::AgentTest;
using test_support::markerData;
using test_support::ProjectionTest;

TEST(Agent, ParentPidFromArguments) {
  struct Case {
    std::vector<std::string> args;
    int64_t pid;
  };
  const Case cases[] = {
      {{"agent", "--json-agent", "--parent-pid", "4242"}, 4242},
      {{"agent", "--parent-pid", "12x"}, 0},
      {{"agent", "--parent-pid"}, 0},
      {{"agent", "--json-agent"}, 0},
      {{"--parent-pid", "7"}, 7},
      {{"agent", "--parent-pid", "-3"}, -3},
  };
  for (const Case& c : cases) EXPECT_EQ(parentPidFromArguments(c.args), c.pid);
}


using test_support::contains;

std::string b64(std::string_view bytes) { return base64::encodeRaw(bytes); }

TEST_F(AgentTest, RepliesWithTheirSequenceAndEndOnQuit) {
  copy({win::clipboardText("x")});
  EXPECT_EQ(request(R"({"command":"ping","request_id":2})", 2),
            R"({"request_id":2,"ok":true,"sequence":)" + sequenceText() + "}");
  EXPECT_EQ(request(R"({"command":"nope","request_id":3})", 3),
            R"({"request_id":3,"reason":"Commande clipboard inconnue","sequence":)" + sequenceText() + "}");
  EXPECT_EQ(request(R"({"command":"configure_file_prompt","request_id":4})", 4),
            R"({"request_id":4,"ok":true,"sequence":)" + sequenceText() + "}");
  EXPECT_TRUE(contains(request(R"({"command":"configure_file_prompt","request_id":5,"rename_prompt":true})", 5),
                       R"("reason":"état du clavier indisponible")"));

  // Request id 0: neither id nor sequence in the reply.
  size_t from = lineCount();
  run.send(R"({"command":"ping"})");
  run.send(R"({"command":"bad","request_id":0})");
  ASSERT_GE(waitFor(R"({"reason":"Commande clipboard inconnue"})", from), 0);
  EXPECT_EQ(line(static_cast<int>(from)), R"({"ok":true})");
  EXPECT_EQ(line(static_cast<int>(from) + 1), R"({"reason":"Commande clipboard inconnue"})");

  // Lines that do not decode get no reply; the next request is served.
  from = lineCount();
  run.send(R"({"command":"ping","request_id":6,"unknown":true})");
  run.send("");
  run.send("not json");
  run.send(R"({"command":"ping","request_id":"7"})");
  run.send(R"({"command":"ping","request_id":8})" "\r");
  ASSERT_GE(waitFor(R"({"request_id":8,"ok":true)", from), 0);
  EXPECT_EQ(lineCount(), from + 1);

  EXPECT_TRUE(request(R"({"command":"quit","request_id":9})", 9).starts_with(R"({"request_id":9,"ok":true,)"));
  ASSERT_TRUE(run.join());
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_TRUE(run.exportFolders().empty());
}

TEST_F(AgentTest, EndsAtTheEndOfItsInput) {
  run.send(R"({"command":"ping","request_id":2})");  // served before the end
  run.closeInput();
  ASSERT_TRUE(run.join());
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_EQ(run.sink.lines().size(), 2u);
  EXPECT_TRUE(run.exportFolders().empty());
}

TEST_F(AgentTest, StartUp) {
  EXPECT_EQ(run.driver().priorityClass(), win::BELOW_NORMAL_PRIORITY_CLASS);
  const auto folders = run.exportFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
  // Its window owns what it writes.
  EXPECT_TRUE(contains(request(R"({"command":"write_text","request_id":2,"text_b64":"YQ"})", 2), R"("ok":true)"));
  const win::WindowState window = run.driver().windowState(run.driver().clipboard().owner);
  EXPECT_TRUE(window.exists);
  EXPECT_EQ(window.className, u"STATIC");
  EXPECT_FALSE(window.visible);
}

TEST_F(AgentTest, WritesTextWithItsMarkerAndDoesNotReportIt) {
  const std::string marker = "vrel-clipboard-v1:0123456789abcdef0123456789abcdef:3:" + std::string(64, 'a');
  const std::string reply =
      request(R"({"command":"write_text","request_id":2,"text_b64":")" + b64("héllo") + R"(","marker":")" + marker + R"("})", 2);
  EXPECT_EQ(reply, R"({"request_id":2,"ok":true,"sequence":)" + sequenceText() + "}");
  const win::ClipboardContent content = run.driver().clipboard();
  EXPECT_EQ(content.text(), "héllo");
  // Then the file alternative's format; its drop waits for a file view in front.
  ASSERT_EQ(content.formats.size(), 3u);
  EXPECT_EQ(content.formats[1].name, u"VrelDariroClipboardOriginV1");
  EXPECT_EQ(content.formats[2].name, u"Vrel.Clipboard.FileAlternative.v1");

  // Several polls: the agent's own write is not a copy.
  const size_t from = lineCount();
  run.advance(350ms);
  EXPECT_EQ(lineCount(), from);

  struct Refusal {
    std::string textB64;
    std::string marker;
    std::string reason;
  };
  const Refusal refusals[] = {
      {"YQ==", "", "Texte clipboard invalide"},  // padded
      {b64("a\xff"), "", "Texte clipboard invalide"},
      {"!!", "", "Texte clipboard invalide"},
      {b64(std::string(kMaxTextBytes + 1, 'a')), "", "Texte clipboard invalide"},
      {"YQ", std::string(513, 'm'), "marqueur clipboard invalide"},
  };
  uint64_t id = 3;
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.reason);
    const std::string refused = request(R"({"command":"write_text","request_id":)" + std::to_string(id) +
                                            R"(,"text_b64":")" + r.textB64 + R"(","marker":")" + r.marker + R"("})",
                                        id);
    EXPECT_TRUE(contains(refused, R"("reason":")" + r.reason + R"(")")) << refused;
    ++id;
  }
  EXPECT_EQ(run.driver().clipboard().text(), "héllo");

  // A text of exactly 4 MiB is taken.
  EXPECT_TRUE(contains(request(R"({"command":"write_text","request_id":20,"text_b64":")" +
                                   b64(std::string(kMaxTextBytes, 'a')) + R"("})",
                               20),
                       R"("ok":true)"));
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

TEST_F(AgentTest, ReportsCopiesOfOtherPrograms) {
  // Several copies between two polls: one report, of the latest.
  copy({win::clipboardText("first")});
  copy({win::clipboardText("second"), markerData("vrel-clipboard-v1:m:1:h")});
  const std::string sequence = sequenceText();
  const size_t from = lineCount();
  const int text = advanceUntil(R"("text_b64")", from);
  ASSERT_GE(text, 0);
  EXPECT_EQ(line(static_cast<int>(from)), R"({"kind":"unsupported","event":"change","sequence":)" + sequence + "}");
  EXPECT_EQ(line(text), R"({"event":"change","text_b64":")" + b64("second") +
                            R"(","marker":"vrel-clipboard-v1:m:1:h","bytes":6,"sequence":)" + sequence + "}");
  EXPECT_EQ(text, static_cast<int>(from) + 1);

  // Without marker; then content that is no text: only "unsupported".
  copy({win::clipboardText("é")});
  int next = advanceUntil(R"("text_b64")", static_cast<size_t>(text) + 1);
  ASSERT_GE(next, 0);
  EXPECT_EQ(line(next), R"({"event":"change","text_b64":")" + b64("é") + R"(","bytes":2,"sequence":)" + sequenceText() + "}");
  // Bulk content that cannot be read is logged and not read again.
  copy({{win::CF_DIB, {}, std::vector<std::byte>(40)}});
  const size_t afterText = lineCount();
  const int warned = advanceUntil(R"("level":"warning")", afterText);
  ASSERT_GE(warned, 0);
  EXPECT_TRUE(contains(line(static_cast<int>(afterText)), R"("kind":"unsupported")"));
  EXPECT_EQ(line(warned), R"({"event":"log","level":"warning","message":"invalid DIB header size"})");
  run.advance(300ms);
  EXPECT_EQ(lineCount(), afterText + 2);
}

TEST_F(AgentTest, HeldClipboardDefersTheReadUntilItIsFreeAndSaysSoOnce) {
  copy({win::clipboardText("held")});
  ASSERT_TRUE(run.driver().holdClipboard());
  const size_t from = lineCount();
  const int deferred = advanceUntil("Lecture presse-papiers différée", from);
  ASSERT_GE(deferred, 0);
  EXPECT_EQ(line(deferred), R"({"event":"log","level":"warning","message":"Lecture presse-papiers différée"})");
  EXPECT_TRUE(contains(line(static_cast<int>(from)), R"("kind":"unsupported")"));
  // Tried again at later polls, without a word and without a new local state.
  run.advance(1500ms);
  EXPECT_EQ(lineCount(), from + 2);

  run.driver().releaseClipboard();
  const int text = advanceUntil(R"("text_b64")", from + 2);
  ASSERT_EQ(text, static_cast<int>(from) + 2);
  EXPECT_TRUE(contains(line(text), b64("held")));
}

TEST_F(AgentTest, UnreadableTextIsReportedOnceAndGivenUp) {
  // A text of no bytes, as a program's failed delayed rendering leaves it.
  copy({win::ClipboardData{win::CF_UNICODETEXT, u"", {}}});
  const size_t from = lineCount();
  ASSERT_GE(advanceUntil("Lecture presse-papiers différée", from), 0);
  run.advance(2s);
  ASSERT_EQ(lineCount(), from + 2);
  EXPECT_TRUE(contains(line(static_cast<int>(from)), R"("kind":"unsupported")"));

  // Given up, it does not hold back the next copy.
  copy({win::clipboardText("readable")});
  const int text = advanceUntil(R"("text_b64")", from + 2);
  ASSERT_EQ(text, static_cast<int>(from) + 3);
  EXPECT_TRUE(contains(line(text), b64("readable")));
}

TEST_F(AgentTest, TextOverFourMebibytesIsLoggedOnce) {
  std::string euros;
  for (int i = 0; i < 1'500'000; ++i) euros += "€";
  copy({win::clipboardText(euros)});
  const size_t from = lineCount();
  const int logged = advanceUntil("Texte presse-papiers ignoré", from);
  ASSERT_GE(logged, 0);
  EXPECT_EQ(line(logged), R"x({"event":"log","level":"warning","message":"Texte presse-papiers ignoré (\u003e4 Mio)"})x");
  run.advance(400ms);
  EXPECT_EQ(lineCount(), from + 2);  // "unsupported" and the log, once
}

TEST_F(AgentTest, DiscardPendingAndBulkWrites) {
  copy({win::clipboardText("never reported")});
  EXPECT_EQ(request(R"({"command":"discard_pending","request_id":2})", 2),
            R"({"request_id":2,"ok":true,"sequence":)" + sequenceText() + "}");
  const size_t from = lineCount();
  run.advance(300ms);
  EXPECT_EQ(lineCount(), from);

  const std::string stale = std::to_string(run.driver().clipboard().sequence - 1);
  const win::DWORD before = run.driver().clipboard().sequence;
  EXPECT_TRUE(contains(request(R"({"expected_sequence":)" + stale +
                                   R"(,"kind":"files","paths":["C:\\a.txt"],"command":"write_files","request_id":3})",
                               3),
                       R"("reason":"Le presse-papiers local a changé pendant le transfert")"));
  EXPECT_TRUE(contains(request(R"({"command":"write_image_data","request_id":5,"image_b64":"iVBORw0KGgo"})", 5),
                       R"("reason":"invalid or oversized image")"));
  for (const std::string& image : {std::string(), std::string("iVBORw0KGgo="), std::string("*"),
                                   b64(std::string(67'108'865, 'p'))}) {
    EXPECT_TRUE(contains(request(R"({"command":"write_image_data","request_id":6,"image_b64":")" + image + R"("})", 6),
                         R"("reason":"Image historique invalide")"));
  }
  EXPECT_TRUE(contains(request(R"({"command":"write_image_data","request_id":7,"image_b64":")" +
                                   std::string(89'478'494, 'A') + R"("})",
                               7),
                       R"("reason":"Image historique trop grande")"));
  EXPECT_EQ(run.driver().clipboard().sequence, before);
}

TEST_F(AgentTest, ReportsBulkContentAndNotItsOwnBulkWrites) {
  const std::vector<std::u16string> paths{u"C:\\Users\\me\\a.txt"};
  copy({win::clipboardFiles(paths).value(), markerData("vrel-clipboard-v1:m:4:h")});
  size_t from = lineCount();
  const int files = advanceUntil(R"("kind":"files")", from);
  ASSERT_GE(files, 0);
  EXPECT_EQ(line(files), R"({"kind":"files","paths":["C:\\Users\\me\\a.txt"],"event":"change",)"
                         R"("marker":"vrel-clipboard-v1:m:4:h","sequence":)" + sequenceText() + "}");
  EXPECT_TRUE(contains(line(files - 1), R"("kind":"unsupported")"));

  copy({win::clipboardHtml("<b>x</b>"), win::clipboardText("x")});
  from = lineCount();
  const int formats = advanceUntil(R"("kind":"formats")", from);
  ASSERT_GE(formats, 0);
  run.advance(200ms);
  EXPECT_EQ(lineCount(), from + 2);  // no text change beside the bundle

  const std::string own = run.temp.path() + "/own.txt";
  std::ofstream(own) << "own";
  const std::string written = request(R"({"expected_sequence":)" + sequenceText() + R"(,"kind":"files","paths":[")" + own +
                                          R"("],"command":"write_files","request_id":2,"marker":"mk"})",
                                      2);
  EXPECT_EQ(written, R"({"request_id":2,"ok":true,"sequence":)" + sequenceText() + "}");
  EXPECT_EQ(run.driver().clipboard().files().value(), std::vector<std::u16string>{utf16::fromUtf8(own)});
  const std::string png = clipboardformats::encodePNG(clipboardformats::Image::blank(1, 1)).value();
  EXPECT_TRUE(contains(request(R"({"command":"write_image_data","request_id":3,"image_b64":")" + b64(png) + R"("})", 3),
                       R"("ok":true)"));
  from = lineCount();
  run.advance(300ms);
  EXPECT_EQ(lineCount(), from);
}

TEST_F(AgentTest, AFileNamedInAnyScriptCrossesTheClipboardByItsWholeName) {
  // Letters of several scripts and one past 16 bits, which UTF-16 holds as a pair.
  const std::string name = "Résumé – été 😀";
  const std::string folder = pathInFolder(run.temp.path(), name);
  ASSERT_TRUE(makeFolders(folder));
  const std::string received = pathInFolder(folder, name + ".txt");
  writeText(utf8Path(received), "reçu");
  const std::string image = pathInFolder(folder, name + ".png");
  writeText(utf8Path(image), clipboardformats::encodePNG(clipboardformats::Image::blank(1, 1)).value());

  // Received files and a received image, offered by their paths.
  EXPECT_TRUE(contains(request(R"({"kind":"files","paths":[")" + received + R"("],"command":"write_files","request_id":2})", 2),
                       R"("ok":true)"));
  EXPECT_EQ(run.driver().clipboard().files().value(), std::vector<std::u16string>{utf16::fromUtf8(received)});
  EXPECT_TRUE(contains(request(R"({"kind":"image","paths":[")" + image + R"("],"command":"write_files","request_id":3})", 3),
                       R"("ok":true)"));
  EXPECT_EQ(run.driver().clipboard().files().value(), std::vector<std::u16string>{utf16::fromUtf8(image)});

  // Copied by another program: reported by the same text.
  copy({win::clipboardFiles(std::vector<std::u16string>{utf16::fromUtf8(received)}).value()});
  const size_t from = lineCount();
  const int files = advanceUntil(R"("kind":"files")", from);
  ASSERT_GE(files, 0);
  EXPECT_TRUE(contains(line(files), R"("paths":[")" + received + R"("])")) << line(files);
}

TEST_F(ProjectionTest, TheDropFollowsTheFileViewInFront) {
  writeText(2);
  EXPECT_FALSE(hasDrop());
  EXPECT_EQ(run.driver().clipboard().text(), "abc");

  // Once the explorer comes to the front: reported once, and not as a copy.
  const int renamed = bringToFront(explorer);
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(line(renamed), R"({"event":"file_renamed","sequence":)" + sequenceText() + "}");
  const auto files = run.driver().clipboard().files();
  ASSERT_TRUE(files && files->size() == 1u);
  const std::filesystem::path generated(utf16::toUtf8(files->front()));
  EXPECT_EQ(generated.filename(), "Texte.txt");
  EXPECT_EQ(std::filesystem::file_size(generated), 6u);
  EXPECT_EQ(run.driver().clipboard().text(), "abc");
  EXPECT_NE(run.driver().clipboard().find(run.desktop->registerClipboardFormat(u"VrelDariroClipboardOriginV1").value()), nullptr);
  size_t from = lineCount();
  run.advance(300ms);
  EXPECT_EQ(lineCount(), from);

  // A context menu opened over the file view keeps the drop.
  ASSERT_TRUE(run.driver().setGuiThreadFlags(explorer, win::GUI_INMENUMODE));
  from = lineCount();
  run.advance(100ms);
  EXPECT_TRUE(hasDrop());
  EXPECT_EQ(lineCount(), from);
  ASSERT_TRUE(run.driver().setGuiThreadFlags(explorer, 0));

  // Back to the editor: the text alone.
  ASSERT_GE(bringToFront(editor), 0);
  EXPECT_FALSE(hasDrop());
  EXPECT_EQ(run.driver().clipboard().text(), "abc");
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

TEST_F(ProjectionTest, WhatIsNotAFileView) {
  writeText(2);
  const win::HWND otherExplorer = window(u"CabinetWClass", 4001, u"C:\\Tools\\explorer.exe");
  ASSERT_TRUE(run.driver().setFocus(child(u"SHELLDLL_DefView", otherExplorer)));
  const win::HWND renaming = window(u"CabinetWClass", kExplorerPid, u"C:\\Windows\\explorer.exe");
  ASSERT_TRUE(run.driver().setFocus(child(u"Edit", child(u"SHELLDLL_DefView", renaming))));
  const win::HWND otherClass = window(u"Notepad", kExplorerPid, u"C:\\Windows\\explorer.exe");
  ASSERT_TRUE(run.driver().setFocus(child(u"SHELLDLL_DefView", otherClass)));
  for (win::HWND w : {otherExplorer, renaming, otherClass}) {
    EXPECT_TRUE(nothingFollows(w));
    EXPECT_FALSE(hasDrop());
  }
}

TEST_F(ProjectionTest, AForeignCopyEndsTheProjectionAndAFailedSetDropsIt) {
  writeText(2);
  copy({win::clipboardText("theirs")});
  const size_t from = lineCount();
  ASSERT_TRUE(run.driver().setForeground(explorer));
  run.advance(100ms);
  // Its copy is reported; nothing of the agent's comes back.
  ASSERT_GE(waitFor(R"("text_b64")", from), 0);
  std::this_thread::sleep_for(50ms);
  for (size_t i = from; i < lineCount(); ++i) EXPECT_FALSE(contains(line(static_cast<int>(i)), "file_renamed"));
  EXPECT_EQ(run.driver().clipboard().text(), "theirs");
  EXPECT_FALSE(hasDrop());

  ASSERT_TRUE(run.driver().setForeground(editor));
  writeText(3);
  run.advance(50ms);
  run.desktop->failCall("SetClipboardData", 5, 0);
  const int renamed = bringToFront(explorer);
  run.desktop->clearFailures();
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(line(renamed), R"({"event":"file_renamed","sequence":)" + sequenceText() + "}");
  EXPECT_GE(waitFor("Collage texte : ", static_cast<size_t>(renamed)), 0);
  // Dropped: the editor in front again changes nothing.
  EXPECT_TRUE(nothingFollows(editor));
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

TEST_F(ProjectionTest, AWriteExpectingTheContentFollowsTheAgentsOwnRepublications) {
  writeText(2);
  const std::string written = sequenceText();
  const std::string own = run.temp.path() + "/own.txt";
  std::ofstream(own) << "own";
  auto writeFiles = [&](const std::string& expected, uint64_t id) {
    return request(R"({"expected_sequence":)" + expected + R"(,"kind":"files","paths":[")" + own +
                       R"("],"command":"write_files","request_id":)" + std::to_string(id) + "}",
                   id);
  };
  // The explorer and then the editor in front: two re-publications of the same text.
  ASSERT_GE(bringToFront(explorer), 0);
  ASSERT_GE(bringToFront(editor), 0);
  EXPECT_NE(sequenceText(), written);
  EXPECT_TRUE(contains(writeFiles(written, 3), R"("ok":true)"));
  EXPECT_EQ(run.driver().clipboard().files().value(), std::vector<std::u16string>{utf16::fromUtf8(own)});

  // Another program's copy after a re-publication ends it.
  writeText(4);
  const std::string rewritten = sequenceText();
  ASSERT_GE(bringToFront(explorer), 0);
  copy({win::clipboardText("theirs")});
  EXPECT_TRUE(contains(writeFiles(rewritten, 5), R"("reason":"Le presse-papiers local a changé pendant le transfert")"));
  EXPECT_EQ(run.driver().clipboard().text(), "theirs");
}

// Another program waiting for the clipboard copies the moment the agent's write or
// re-publication closes it: that copy is the person's, reported and never written over, and the
// write's reply names the number the write left, not the copy's.
TEST_F(ProjectionTest, ACopyMadeAsTheAgentClosesTheClipboardIsReported) {
  // `agentWrites` returns the write's reply, "" for no request.
  const auto copiedAtClose = [&](const std::string& text, const std::function<std::string()>& agentWrites) {
    SCOPED_TRACE(text);
    bool copied = false;  // the agent's thread alone runs the sink
    win::DWORD written = 0;
    run.driver().onClipboardClosed([&] {
      if (!std::exchange(copied, true)) {
        written = run.driver().clipboard().sequence;
        EXPECT_TRUE(run.driver().copy(std::vector{win::clipboardText(text)}));
      }
    });
    const size_t from = lineCount();
    const std::string reply = agentWrites();
    const int reported = advanceUntil(b64(text), from);
    run.driver().onClipboardClosed(nullptr);
    EXPECT_GE(reported, 0) << linesFrom(from);
    EXPECT_EQ(run.driver().clipboard().text(), text);
    if (!reply.empty()) {
      EXPECT_TRUE(contains(reply, R"("ok":true)")) << reply;
      EXPECT_TRUE(contains(reply, R"("sequence":)" + std::to_string(written))) << reply;
    }
  };
  copiedAtClose("copied as a text was written", [&] {
    return request(R"({"command":"write_text","request_id":2,"text_b64":"YWJj","marker":"mk"})", 2);
  });
  const std::string own = run.temp.path() + "/own.txt";
  std::ofstream(own) << "own";
  copiedAtClose("copied as files were written", [&] {
    return request(R"({"kind":"files","paths":[")" + own + R"("],"command":"write_files","request_id":3})", 3);
  });
  writeText(4);
  copiedAtClose("copied as the drop came", [&] {
    EXPECT_TRUE(run.driver().setForeground(explorer));
    return std::string();
  });
  // The projection ended with that copy: nothing is re-published over it.
  const size_t from = lineCount();
  EXPECT_TRUE(nothingFollows(editor)) << linesFrom(from);
  EXPECT_EQ(run.driver().clipboard().text(), "copied as the drop came");
}

TEST_F(AgentTest, AWriteReportsACopyNotYetSeenAndAReceivedOneLeavesIt) {
  const std::string before = sequenceText();
  copy({win::clipboardText("mine")});
  // The poll has not run: the write reports the copy before it answers, and leaves it.
  const size_t from = lineCount();
  const std::string refused = request(R"({"expected_sequence":)" + before +
                                          R"(,"command":"write_text","request_id":2,"text_b64":"dGhlaXJz","marker":"mk"})",
                                      2);
  EXPECT_TRUE(contains(refused, R"("reason":"Le presse-papiers local a changé pendant le transfert")")) << refused;
  ASSERT_EQ(lineCount(), from + 3);
  EXPECT_TRUE(contains(line(static_cast<int>(from)), R"("kind":"unsupported")"));
  EXPECT_TRUE(contains(line(static_cast<int>(from) + 1), b64("mine")));
  EXPECT_EQ(run.driver().clipboard().text(), "mine");

  // What the node knew is the clipboard now: written.
  EXPECT_TRUE(contains(request(R"({"expected_sequence":)" + sequenceText() +
                                   R"(,"command":"write_text","request_id":3,"text_b64":"dGhlaXJz","marker":"mk"})",
                               3),
                       R"("ok":true)"));
  EXPECT_EQ(run.driver().clipboard().text(), "theirs");

  // A write that expects nothing (a history entry) still reports the copy it replaces.
  copy({win::clipboardText("later")});
  const size_t later = lineCount();
  EXPECT_TRUE(contains(request(R"({"command":"write_text","request_id":4,"text_b64":"aGlzdG9yeQ"})", 4), R"("ok":true)"));
  ASSERT_EQ(lineCount(), later + 3);
  EXPECT_TRUE(contains(line(static_cast<int>(later) + 1), b64("later")));
  EXPECT_EQ(run.driver().clipboard().text(), "history");
}

TEST_F(AgentTest, TheExportFolderComesBackAndReasonsNameNoPath) {
  const auto folders = run.exportFolders();
  ASSERT_EQ(folders.size(), 1u);
  // A cleaner of temporary files takes the folder.
  std::filesystem::remove_all(folders.front());
  EXPECT_TRUE(contains(request(R"({"command":"write_text","request_id":2,"text_b64":"YWJj","marker":"mk"})", 2),
                       R"("ok":true)"));
  const auto again = run.exportFolders();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(again.front() / "agent.pid"));
  EXPECT_EQ(std::filesystem::status(again.front()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  const std::string missing = run.temp.path() + "/missing.txt";
  const std::string refused =
      request(R"({"kind":"files","paths":[")" + missing + R"("],"command":"write_files","request_id":3})", 3);
  EXPECT_TRUE(contains(refused, R"("reason":"stat: No such file or directory")")) << refused;
  EXPECT_FALSE(contains(refused, run.temp.path()));

  // Both go at the end.
  run.closeInput();
  ASSERT_TRUE(run.join());
  EXPECT_TRUE(run.exportFolders().empty());
}

TEST_F(AgentTest, ImageOfAnotherProgramGetsItsFileAlternativeOnce) {
  clipboardformats::Image solid = clipboardformats::Image::blank(2, 2);
  for (size_t i = 3; i < solid.rgba.size(); i += 4) solid.rgba[i] = 0xFF;
  const std::string opaque = clipboardformats::encodePNG(solid).value();
  auto bytes = std::as_bytes(std::span(opaque));
  copy({win::ClipboardData{0, u"PNG", {bytes.begin(), bytes.end()}}});
  const std::string copied = sequenceText();
  size_t from = lineCount();
  const int image = advanceUntil(R"("kind":"image")", from);
  ASSERT_GE(image, 0);
  // Reported with the number after the addition, which is not reported again.
  EXPECT_NE(sequenceText(), copied);
  EXPECT_TRUE(contains(line(image), R"("sequence":)" + sequenceText() + "}"));
  const auto files = run.driver().clipboard().files();
  ASSERT_TRUE(files && files->size() == 1u);
  EXPECT_EQ(std::filesystem::path(utf16::toUtf8(files->front())).filename(), "Image.jpg");
  const auto formats = run.driver().clipboard().formats;
  EXPECT_EQ(formats.front().name, u"PNG");  // beside, not instead
  from = lineCount();
  run.advance(300ms);
  EXPECT_EQ(lineCount(), from);

  // A document copied by another program: its bundle is reported, a "Document.pdf" is added.
  const std::string_view pdfBytes = "%PDF-1.7 a document";
  const auto pdfSpan = std::as_bytes(std::span(pdfBytes));
  copy({win::ClipboardData{0, u"PDF", {pdfSpan.begin(), pdfSpan.end()}}});
  from = lineCount();
  const int document = advanceUntil(R"("kind":"formats")", from);
  ASSERT_GE(document, 0);
  EXPECT_TRUE(contains(line(document), R"("sequence":)" + sequenceText() + "}"));
  const auto pdf = run.driver().clipboard().files();
  ASSERT_TRUE(pdf && pdf->size() == 1u);
  EXPECT_EQ(std::filesystem::path(utf16::toUtf8(pdf->front())).filename(), "Document.pdf");

  // What came through the node is left as it is.
  copy({win::ClipboardData{0, u"PNG", {bytes.begin(), bytes.end()}}, markerData("vrel-clipboard-v1:m:5:h")});
  const std::string marked = sequenceText();
  from = lineCount();
  const int reported = advanceUntil(R"("kind":"image")", from);
  ASSERT_GE(reported, 0);
  EXPECT_TRUE(contains(line(reported), R"("sequence":)" + marked + "}"));
  EXPECT_EQ(run.driver().clipboard().find(win::CF_HDROP), nullptr);
  EXPECT_EQ(run.driver().globalMemory().programBlocks(), 0u);
}

TEST_F(AgentTest, ACopiedBundlesFileOutlivesItsReport) {
  // The drop beside a GIF copied by another program names a file that the next bundle report,
  // which removes the first report's folder, leaves in place.
  auto copyGif = [&](std::string_view gif) {
    const auto span = std::as_bytes(std::span(gif));
    copy({win::ClipboardData{0, u"GIF", {span.begin(), span.end()}}});
    const int reported = advanceUntil(R"("kind":"formats")", lineCount());
    EXPECT_GE(reported, 0);
    const auto files = run.driver().clipboard().files();
    return files && files->size() == 1u ? std::filesystem::path(utf16::toUtf8(files->front())) : "no drop";
  };
  const std::filesystem::path first = copyGif("GIF89a first");
  EXPECT_EQ(first.filename(), "image.gif");
  EXPECT_TRUE(first.parent_path().filename().string().starts_with("paste-"));
  const std::filesystem::path second = copyGif("GIF89a second");
  EXPECT_NE(second, first);
  EXPECT_EQ(readText(first), "GIF89a first");
}

TEST(Agent, RemovesExportFoldersOfAgentsNoLongerRunning) {
  AgentRun run;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  auto folder = [&](const std::string& name, std::optional<std::string> owner) {
    const std::filesystem::path path = std::filesystem::path(run.temp.path()) / name;
    std::filesystem::create_directory(path);
    std::ofstream(path / "copied.txt") << "a secret copied text";
    if (owner) std::ofstream(path / "agent.pid") << *owner;
    return path;
  };
  const auto dead = folder("vrel-clipboard-dead01", std::to_string(child));
  const auto living = folder("vrel-clipboard-live01", std::to_string(::getpid()));
  const auto starting = folder("vrel-clipboard-new001", std::nullopt);
  // Killed before naming itself: past the grace time, with no owner file or a cut one.
  const auto ownerless = folder("vrel-clipboard-old001", std::nullopt);
  const auto cut = folder("vrel-clipboard-old002", "");
  for (const auto& old : {ownerless, cut}) {
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - 2 * kOwnerlessGrace);
  }
  const auto other = folder("other-dead01", std::to_string(child));
  run.start();
  // Started once it answers.
  run.send(R"({"command":"ping","request_id":1})");
  for (int i = 0; i < 2500 && run.sink.lines().empty(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(run.sink.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(living));
  EXPECT_TRUE(std::filesystem::exists(starting));
  EXPECT_FALSE(std::filesystem::exists(ownerless));
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_TRUE(std::filesystem::exists(other));
  // Its own folder names its owner.
  const auto folders = run.exportFolders();
  ASSERT_EQ(folders.size(), 3u);
  int owned = 0;
  for (const auto& f : folders) {
    std::ifstream in(f / "agent.pid");
    std::string pid;
    in >> pid;
    if (f != living && pid == std::to_string(::getpid())) ++owned;
  }
  EXPECT_EQ(owned, 1);
  run.closeInput();
  ASSERT_TRUE(run.join());
}

TEST_F(AgentTest, EndsWhenItsParentIsGone) {
  run.parent = 1;
  run.advance(400ms);
  EXPECT_FALSE(run.ended());
  run.advance(150ms);
  ASSERT_TRUE(run.join());
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_TRUE(run.exportFolders().empty());
}

TEST(Agent, NoParentCheckBelowTwo) {
  for (int64_t pid : {0, 1}) {
    AgentRun run;
    run.options.parentPid = pid;
    run.parent = 999;
    run.start();
    run.advance(1200ms);
    EXPECT_FALSE(run.ended());
    run.closeInput();
    ASSERT_TRUE(run.join());
  }
}

TEST_F(AgentTest, EndsOnWmQuit) {
  ASSERT_TRUE(contains(request(R"({"command":"write_text","request_id":2,"text_b64":"YQ"})", 2), R"("ok":true)"));
  const win::HWND window = run.driver().clipboard().owner;
  const win::DWORD thread = run.desktop->getWindowThreadProcessId(window).threadId;
  run.advance(40ms);  // its queue exists once it has pumped
  ASSERT_TRUE(run.desktop->postThreadMessage(thread, win::WM_QUIT, 0, 0));
  run.advance(40ms);
  ASSERT_TRUE(run.join());
  EXPECT_EQ(run.exitCode, kExitOk);
  EXPECT_FALSE(run.driver().windowState(window).exists);
  EXPECT_TRUE(run.exportFolders().empty());
}

TEST_F(AgentTest, DiagnosticsTraceCallsAndChanges) {
  EXPECT_TRUE(contains(request(R"({"command":"configure_diagnostics","request_id":2,"diagnostics":true})", 2), R"("ok":true)"));
  copy({win::clipboardText("abc")});
  const size_t from = lineCount();
  ASSERT_GE(advanceUntil(R"("text_b64")", from), 0);
  // The bulk read's session, then the text read's.
  const std::vector<std::string> expected{"change/observed", "open/begin",        "open/end",        "close/begin",
                                          "close/end",       "open/begin",        "open/end",        "get_data/begin",
                                          "get_data/end",    "global_size/begin", "global_size/end", "close/begin",
                                          "close/end",       "change/observed"};
  // The traces come from their own writer thread, after the text itself.
  std::vector<std::string> operations;
  for (int tries = 0; tries < 500 && operations.size() < expected.size(); ++tries) {
    if (tries > 0) std::this_thread::sleep_for(10ms);
    operations.clear();
    for (size_t i = from; i < lineCount(); ++i) {
      const json::Value v = json::parse(line(static_cast<int>(i)), json::kStrict).value();
      if (const json::Value* d = v.find("diagnostic")) {
        operations.push_back(*d->find("operation")->asString() + "/" + *d->find("phase")->asString());
      }
    }
  }
  EXPECT_EQ(operations, expected);

  EXPECT_TRUE(contains(request(R"({"command":"configure_diagnostics","request_id":3})", 3), R"("ok":true)"));
  copy({win::clipboardText("def")});
  const size_t off = lineCount();
  ASSERT_GE(advanceUntil(R"("text_b64")", off), 0);
  run.advance(50ms);
  for (size_t i = off; i < lineCount(); ++i) EXPECT_FALSE(contains(line(static_cast<int>(i)), "diagnostic"));
}

TEST(Agent, StartUpFailures) {
  struct Case {
    const char* failCall;
    std::string message;
  };
  const Case cases[] = {
      {"RegisterClipboardFormatW", "Impossible d'enregistrer le format privé du presse-papiers"},
      {"CreateWindowExW", win::systemError(win::ERROR_NOT_ENOUGH_MEMORY).text()},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failCall ? c.failCall : "no temporary folder");
    AgentRun run;
    if (c.failCall != nullptr) {
      run.desktop->failCall(c.failCall, win::ERROR_NOT_ENOUGH_MEMORY);
    } else {
      run.options.temporaryFolder = run.temp.path() + "/missing";
    }
    run.start();
    ASSERT_TRUE(run.join());
    EXPECT_EQ(run.exitCode, kExitStartFailed);
    const auto lines = run.sink.lines();
    ASSERT_EQ(lines.size(), 1u);
    if (c.failCall != nullptr) {
      EXPECT_EQ(lines[0], R"({"event":"log","level":"error","message":")" + c.message + R"("})");
    } else {
      EXPECT_TRUE(lines[0].starts_with(R"({"event":"log","level":"error","message":"mkdir )")) << lines[0];
    }
    EXPECT_TRUE(run.exportFolders().empty());
  }
}

}  // namespace
}  // namespace vrel::clipboardagent
