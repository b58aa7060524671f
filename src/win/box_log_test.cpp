#include "win/box_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/testing_temp_folder.h"
#include "win/desktop.h"
#include "win/driver.h"
#include "win/window_constants.h"

namespace vrel::win {
namespace {

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(BoxLog, EachBoxAsItOpens) {
  TempFolder temp;
  auto d = Desktop::create();
  ASSERT_TRUE(startBoxLog(*d, temp.path(), "vrel-sync-windows-ui-7"));
  d->driver().scriptAnswers({IDOK, IDNO});
  ASSERT_EQ(d->messageBox(kNoWindow, u"Réglage enregistré.\r\nLes autres remappages ont été conservés.",
                          u"Clavier local Windows", MB_ICONINFORMATION)
                .value(),
            IDOK);
  ASSERT_EQ(d->messageBox(kNoWindow, u"Échanger ?", u"Vrel Dariro", MB_YESNO | MB_ICONQUESTION).value(), IDNO);

  auto logged = lines(temp.path() + "/vrel-sync-windows-ui-7.boxes.jsonl");
  ASSERT_EQ(logged.size(), 2u);
  auto first = json::parse(logged[0], json::kStrict).value();
  EXPECT_EQ(*first.find("kind")->asString(), "message_box");
  EXPECT_EQ(*first.find("caption")->asString(), "Clavier local Windows");
  EXPECT_EQ(*first.find("text")->asString(), "Réglage enregistré.\r\nLes autres remappages ont été conservés.");
  EXPECT_EQ(first.find("type")->asNumber(), MB_ICONINFORMATION);
  EXPECT_EQ(first.find("pid")->asNumber(), d->getCurrentProcessId());
  auto second = json::parse(logged[1], json::kStrict).value();
  EXPECT_EQ(second.find("type")->asNumber(), MB_YESNO | MB_ICONQUESTION);
}

TEST(BoxLog, AProgramNobodyDrivesTakesEachBoxsDefaultButton) {
  auto d = Desktop::create();
  answerBoxesByDefault(*d);
  struct Case {
    UINT type;
    int answer;
  };
  const Case cases[] = {
      {MB_ICONINFORMATION, IDOK},
      {MB_ICONWARNING | MB_OK, IDOK},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_OKCANCEL | 0x0200, IDCANCEL},  // a third default of two buttons: the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(d->messageBox(kNoWindow, u"Texte", u"Vrel Dariro", c.type).value(), c.answer);
  }
  // An answer a test scripted still comes first.
  d->driver().scriptAnswers({IDNO});
  EXPECT_EQ(d->messageBox(kNoWindow, u"Texte", u"Vrel Dariro", MB_YESNO).value(), IDNO);
  const auto shown = d->driver().shownBoxes();
  ASSERT_EQ(shown.size(), std::size(cases) + 1);
  EXPECT_EQ(shown[3].answer, std::optional<intptr_t>(IDNO));
}

TEST(BoxLog, AFolderThatCannotHoldItIsAnError) {
  auto d = Desktop::create();
  EXPECT_FALSE(startBoxLog(*d, "/nonexistent-folder-of-boxes", "program-1"));
}

}  // namespace
}  // namespace vrel::win
