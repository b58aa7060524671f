#include "ui/devices/device_profiles.h"

#include <gtest/gtest.h>

#include "base/utf16.h"
#include "ui/events/engine_events.h"
#include "ui/startup/ui_program_fixture.h"
#include "ui/window/commands.h"
#include "ui/window/control_ids.h"
#include "win/constants.h"

namespace vrel::ui {
namespace {

constexpr char kPeers[] =
    R"({"event":"snapshot","local":{"name":"salon"},"config":{},"peers":[)"
    R"({"id":"b2","name":"Bureau","address":"10.0.0.2","platform":"windows","online":true,"paired":true},)"
    R"({"id":"m3","name":"Mac","address":"10.0.0.3","platform":"darwin","online":true,"paired":false},)"
    R"({"id":"k5","name":"Portable","address":"10.0.0.5","platform":"linux","online":false,"paired":false}]})";

std::string profilesSnapshot(std::string_view names) {
  return std::string(R"({"event":"snapshot","config":{},"screen_profiles":[)") + std::string(names) + "]}";
}

class DeviceProfilesTest : public UiProgramTest {
 protected:
  std::string text(int id) { return utf16::toUtf8(controlState(id).text); }
  std::vector<std::string> items(int id) {
    std::vector<std::string> out;
    for (const std::u16string& item : controlState(id).items) out.push_back(utf16::toUtf8(item));
    return out;
  }
  std::u16string cue(int id) {
    char16_t buffer[128] = {};
    desktop_->sendMessage(ui_->app()->control(id), win::EM_GETCUEBANNER, reinterpret_cast<win::WPARAM>(buffer), 128);
    return buffer;
  }
  win::HWND control(int id) { return desktop_->driver().control(main_, id).value(); }
  void type(App& app, int id, std::string_view text) {
    (void)desktop_->setWindowText(app.control(id), utf16::fromUtf8(text));
  }
  // The profile commands the node got.
  std::vector<std::string> profileCommands() {
    std::vector<std::string> found;
    for (const std::string& line : commands()) {
      if (line.find("screen_profile") != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

TEST_F(DeviceProfilesTest, TheControlsAreMadeWithTheirCuesLimitsAndPlaceholder) {
  App& app = startOnThisThread();
  EXPECT_EQ(cue(idPeerSearch), u"Rechercher un ordinateur par nom ou adresse IP");
  EXPECT_EQ(cue(idProfileName), u"Nom de la disposition");
  EXPECT_EQ(desktop_->sendMessage(app.control(idPeerSearch), win::EM_GETLIMITTEXT, 0, 0), 256);
  EXPECT_EQ(desktop_->sendMessage(app.control(idProfileName), win::EM_GETLIMITTEXT, 0, 0), 60);
  const win::ControlState nearby = controlState(idNearbyList);
  EXPECT_FALSE(nearby.visible);
  EXPECT_EQ(nearby.style & win::LBS_OWNERDRAWFIXED, win::LBS_OWNERDRAWFIXED);
  EXPECT_EQ(items(idScreenProfiles), (std::vector<std::string>{"Choisir une disposition…"}));
  EXPECT_EQ(controlState(idScreenProfiles).selected, 0);
  EXPECT_EQ(text(idProfileSave), "Enregistrer");
  EXPECT_EQ(text(idProfileDelete), "Supprimer");
  quitOnThisThread();
}

TEST_F(DeviceProfilesTest, TheSearchFiltersBothListsAndTheFoldShowsTheUnpaired) {
  App& app = startOnThisThread();
  handleEngineLine(app, kPeers);
  EXPECT_EQ(text(idNearbyToggle), "▸ Non appairés (1)") << "an offline unpaired computer is no row";
  handleCommand(app, idNearbyToggle, win::BN_CLICKED);
  EXPECT_EQ(text(idNearbyToggle), "▾ Non appairés (1)");
  EXPECT_TRUE(controlState(idNearbyList).visible);
  struct Case {
    const char* query;
    int paired, nearby;
  };
  for (const Case& c : {Case{"10.0.0.3", 0, 1}, Case{"  BUR ", 1, 0}, Case{"windows", 0, 0}, Case{"   ", 1, 1}}) {
    SCOPED_TRACE(c.query);
    type(app, idPeerSearch, c.query);  // the edit tells its parent EN_CHANGE
    EXPECT_EQ(app.peerQuery, c.query);
    EXPECT_EQ(items(idPeerList).size(), static_cast<size_t>(c.paired));
    EXPECT_EQ(items(idNearbyList).size(), static_cast<size_t>(c.nearby));
  }
  handleCommand(app, idNearbyToggle, win::BN_CLICKED);
  EXPECT_FALSE(controlState(idNearbyList).visible);
  quitOnThisThread();
}

TEST_F(DeviceProfilesTest, TheListIsRebuiltOnlyForOtherNamesAndKeepsTheChoice) {
  App& app = startOnThisThread();
  handleEngineLine(app, profilesSnapshot(R"({"name":"Bureau"},{"name":"Salon"})"));
  EXPECT_EQ(items(idScreenProfiles), (std::vector<std::string>{"Choisir une disposition…", "Bureau", "Salon"}));
  desktop_->sendMessage(app.control(idScreenProfiles), win::CB_SETCURSEL, 2, 0);
  handleEngineLine(app, profilesSnapshot(R"({"name":"Bureau"},{"name":"Salon"})"));
  EXPECT_EQ(controlState(idScreenProfiles).selected, 2) << "the same names leave the list alone";
  handleEngineLine(app, profilesSnapshot(R"({"name":"Atelier"},{"name":"Bureau"},{"name":"Salon"},3,{"id":1})"));
  EXPECT_EQ(items(idScreenProfiles),
            (std::vector<std::string>{"Choisir une disposition…", "Atelier", "Bureau", "Salon", ""}));
  EXPECT_EQ(selectedScreenProfile(app), "Salon");
  handleEngineLine(app, R"({"event":"snapshot","config":{},"screen_profiles":"none"})");
  EXPECT_EQ(app.screenProfileNames.size(), 4u) << "a value that is no list changes nothing";
  quitOnThisThread();
}

// The boxes are answered on the interface's own thread, so this test drives it from outside.
TEST_F(DeviceProfilesTest, ChoosingSavingAndDeletingSendTheirCommands) {
  startWithEvents({kPeers, profilesSnapshot(R"({"name":"Bureau"},{"name":"Écran salon"})")},
                  {win::IDOK, win::IDNO, win::IDYES, win::IDNO, win::IDYES});
  const auto command = [this](int id, int notification) {
    desktop_->sendMessage(main_, win::WM_COMMAND, static_cast<win::WPARAM>(id | (notification << 16)), 0);
  };
  const auto choose = [&](int index) {
    desktop_->sendMessage(control(idScreenProfiles), win::CB_SETCURSEL, static_cast<win::WPARAM>(index), 0);
    command(idScreenProfiles, win::CBN_SELCHANGE);
  };
  const auto type = [this](int id, std::u16string_view text) { (void)desktop_->setWindowText(control(id), text); };
  choose(0);  // the placeholder
  command(idProfileDelete, win::BN_CLICKED);
  choose(1);

  type(idProfileName, u"   ");
  command(idProfileSave, win::BN_CLICKED);
  type(idProfileName, u"  bureau ");
  command(idProfileSave, win::BN_CLICKED);  // No
  command(idProfileSave, win::BN_CLICKED);  // Yes
  type(idProfileName, u"écran salon");       // the node folds beyond ASCII: asked, No
  command(idProfileSave, win::BN_CLICKED);
  desktop_->sendMessage(control(idDirection), win::CB_SETCURSEL, 1, 0);
  type(idProfileName, u"Atelier");
  command(idProfileSave, win::BN_CLICKED);
  EXPECT_EQ(text(idProfileName), "Atelier") << "the name stays";
  command(idProfileDelete, win::BN_CLICKED);  // Yes, "Bureau" chosen

  const std::vector<win::ShownBox> boxes = desktop_->driver().shownBoxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(utf16::toUtf8(boxes[0].text), "Saisis un nom pour cette disposition.");
  EXPECT_EQ(boxes[0].type, win::MB_ICONWARNING);
  EXPECT_EQ(utf16::toUtf8(boxes[1].text), "Remplacer «Bureau» ?");
  EXPECT_EQ(boxes[1].type, win::MB_YESNO | win::MB_ICONQUESTION);
  EXPECT_EQ(utf16::toUtf8(boxes[3].text), "Remplacer «Écran salon» ?");
  EXPECT_EQ(utf16::toUtf8(boxes[4].text), "Supprimer «Bureau» ?");
  for (const win::ShownBox& box : boxes) EXPECT_EQ(utf16::toUtf8(box.caption), "Dispositions");
  quit(main_);
  EXPECT_EQ(profileCommands(),
            (std::vector<std::string>{
                R"({"command":"screen_profile_apply","profile_name":"Bureau"})",
                R"({"command":"screen_profile_save","controller":"local","peer_id":"b2","profile_name":"bureau"})",
                R"({"command":"screen_profile_save","controller":"remote","peer_id":"b2","profile_name":"Atelier"})",
                R"({"command":"screen_profile_delete","profile_name":"Bureau"})",
            }));
}

}  // namespace
}  // namespace vrel::ui
