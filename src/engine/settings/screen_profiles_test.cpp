#include "engine/settings/screen_profiles.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing_temp_folder.h"
#include "engine/settings/settings.h"
#include "engine/settings/settings_fake_host_test_support.h"

namespace vrel::engine {
namespace {

using ::testing::ElementsAre;
using testing::FakeSettingsHost;

constexpr std::string_view kPeer = "fedcba9876543210fedcba9876543210";
constexpr std::string_view kOther = "00112233445566778899aabbccddeeff";

desktopgrid::Screen screen(std::string_view id, double x) {
  desktopgrid::Screen s;
  s.ID = std::string(id);
  s.X = x;
  s.Width = 1;
  s.Height = 1;
  return s;
}

ScreenProfile oneToOne(std::string name, std::string_view peer = kPeer) {
  return ScreenProfile{.Name = std::move(name),
                       .PeerID = std::string(peer),
                       .Controller = "local",
                       .Edge = "left",
                       .Offset = 0.25,
                       .LocalScale = 1,
                       .RemoteScale = 0.5,
                       .Group = {}};
}

Command profileCommand(std::string command, std::string name) {
  Command c;
  c.Command = std::move(command);
  c.ProfileName = std::move(name);
  return c;
}

class ScreenProfiles : public ::testing::Test {
 public:
  void SetUp() override {
    host.folder = temp.path();
    host.pairs.insert(std::string(kPeer));
  }
  std::string path() const { return (std::filesystem::path(host.folder) / kScreenProfilesFileName).string(); }
  void writeRaw(const std::string& text) { ASSERT_TRUE(replaceFile(path(), text)); }
  void store(std::vector<ScreenProfile> profiles) { ASSERT_TRUE(writeScreenProfiles(host.folder, profiles)); }
  std::vector<std::string> names() {
    auto profiles = readScreenProfiles(host.folder);
    EXPECT_TRUE(profiles) << profiles.error().text();
    std::vector<std::string> out;
    for (const ScreenProfile& p : profiles.value_or(std::vector<ScreenProfile>{})) out.push_back(p.Name);
    return out;
  }
  Result<void> run(Command c) { return runScreenProfileCommand(host, c); }
  Result<void> save(std::string name, std::string peer = std::string(kPeer), std::string controller = "local") {
    Command c = profileCommand("screen_profile_save", std::move(name));
    c.PeerID = std::move(peer);
    c.Controller = std::move(controller);
    return run(c);
  }

  TempFolder temp;
  FakeSettingsHost host;
};

TEST_F(ScreenProfiles, TheFileIsAnIndentedArraySortedByLowerCasedName) {
  EXPECT_TRUE(names().empty());  // no file, no profile
  host.stored.PreferredEdge = "left";
  host.stored.ScreenOffset = 0.25;
  host.stored.ScreenRemoteScale = 0.5;
  ASSERT_TRUE(save("  bureau "));
  ASSERT_TRUE(save("Atelier"));
  ASSERT_TRUE(save("salon"));
  EXPECT_THAT(names(), ElementsAre("Atelier", "bureau", "salon"));
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot", "snapshot", "snapshot"));

  auto text = readFileBounded(path(), kMaxScreenProfilesBytes);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("[\n  {\n    \"name\": \"Atelier\",\n    \"peer_id\": \"fedcba9876543210fedcba9876543210\",\n"
                                "    \"controller\": \"local\",\n    \"edge\": \"left\",\n    \"offset\": 0.25,\n"
                                "    \"local_scale\": 1,\n    \"remote_scale\": 0.5\n  },"))
      << *text;
  EXPECT_FALSE(text->ends_with("\n"));
}

TEST_F(ScreenProfiles, ReadingKeepsToItsLimits) {
  const std::string oneProfile =
      R"([{"name":"a","peer_id":"x","controller":"local","edge":"left","offset":0,"local_scale":1,"remote_scale":1,"unknown":1}])";
  std::string exact = oneProfile;
  exact.resize(kMaxScreenProfilesBytes, ' ');
  writeRaw(exact);
  EXPECT_THAT(names(), ElementsAre("a"));  // an unknown key is ignored

  writeRaw(exact + " ");
  for (const char* command : {"screen_profile_save", "screen_profile_apply", "screen_profile_delete"}) {
    auto result = run(profileCommand(command, "a"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kErrProfilesTooLarge);
  }

  std::vector<std::string> many;
  for (int i = 0; i < 31; ++i) many.push_back(fmt::format(R"({{"name":"p{}"}})", i));
  writeRaw("[" + fmt::format("{}", fmt::join(many, ",")) + "]");
  for (const char* command : {"screen_profile_save", "screen_profile_apply", "screen_profile_delete"}) {
    auto result = run(profileCommand(command, "p1"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kErrTooManyProfiles);
  }
  EXPECT_TRUE(host.events.empty());
}

TEST_F(ScreenProfiles, ThirtyProfilesTakeNoNewNameButAnExistingOneInOtherLetters) {
  std::vector<ScreenProfile> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back(oneToOne(fmt::format("Profil {:02}", i)));
  store(thirty);

  auto refused = save("Nouveau");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kErrTooManyProfiles);

  host.stored.PreferredEdge = "top";
  ASSERT_TRUE(save("PROFIL 07"));
  auto profiles = readScreenProfiles(host.folder);
  ASSERT_TRUE(profiles);
  ASSERT_EQ(profiles->size(), 30u);
  EXPECT_EQ((*profiles)[7].Name, "PROFIL 07");
  EXPECT_EQ((*profiles)[7].Edge, "top");
}

TEST_F(ScreenProfiles, SaveRefusals) {
  struct Case {
    std::string name;
    std::function<Result<void>(ScreenProfiles&)> act;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"spaces only", [](ScreenProfiles& t) { return t.save("   "); }, std::string(kErrProfileName)},
      {"a line feed", [](ScreenProfiles& t) { return t.save("a\nb"); }, std::string(kErrProfileName)},
      {"61 characters", [](ScreenProfiles& t) { return t.save(std::string(61, 'x')); }, std::string(kErrProfileName)},
      {"driven from another computer",
       [](ScreenProfiles& t) {
         t.host.remoteGroup = true;
         return t.save("salon");
       },
       std::string(kErrProfileFromController)},
      {"not paired", [](ScreenProfiles& t) { return t.save("salon", std::string(kOther)); },
       std::string(kErrProfileNotPaired)},
      {"no peer", [](ScreenProfiles& t) { return t.save("salon", ""); }, std::string(kErrProfilePeer)},
      {"a controller of neither side", [](ScreenProfiles& t) { return t.save("salon", std::string(kPeer), "both"); },
       std::string(kErrProfilePeer)},
      {"an arrangement the settings would not hold",
       [](ScreenProfiles& t) {
         t.host.stored.ScreenLocalScale = 0.2;
         return t.save("salon");
       },
       std::string(kErrProfileGeometry)},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ScreenProfiles& t = *this;
    t.host.remoteGroup = false;
    t.host.stored = store::Configuration{};
    auto result = tc.act(t);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), tc.error);
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
  // Sixty characters, accents counted as one, are fine.
  host.stored = store::Configuration{};
  EXPECT_TRUE(save(std::string(58, 'x') + "éè"));
}

TEST_F(ScreenProfiles, WithAGroupLayoutASaveMakesAGroupProfile) {
  host.group = {screen(FakeSettingsHost::kLocalID, 0), screen(kOther, 1)};
  ASSERT_TRUE(save("groupe", "", "whatever"));
  auto profiles = readScreenProfiles(host.folder);
  ASSERT_TRUE(profiles);
  ASSERT_EQ(profiles->size(), 1u);
  EXPECT_TRUE((*profiles)[0].isGroup());
  EXPECT_EQ((*profiles)[0].Group.size(), 2u);
}

TEST_F(ScreenProfiles, ApplyWhileNothingIsSharedChangesTheSettingsAndStartsNothing) {
  store({oneToOne("Salon")});
  host.group = {screen(FakeSettingsHost::kLocalID, 0), screen(kOther, 1)};
  host.probeLock = true;
  ASSERT_TRUE(run(profileCommand("screen_profile_apply", " salon ")));

  EXPECT_EQ(host.stored.PreferredEdge, "left");
  EXPECT_EQ(host.stored.ScreenOffset, 0.25);
  EXPECT_EQ(host.stored.ScreenRemoteScale, 0.5);
  EXPECT_EQ(host.stored.LastSharing, (store::SharingPlan{"local", std::string(kPeer), "left"}));
  EXPECT_TRUE(host.group.empty());
  EXPECT_THAT(host.calls, ElementsAre("clear group (locked)", "store (locked)"));
  ASSERT_THAT(host.eventNames(), ElementsAre("snapshot", "screen_profile_applied"));
  EXPECT_EQ(host.events[1], (Event{{"event", ev::text("screen_profile_applied")},
                                   {"name", ev::text("Salon")},
                                   {"peer_id", ev::text(kPeer)},
                                   {"controller", ev::text("local")}}));
}

TEST_F(ScreenProfiles, ApplyWhileSharingStartsAgainWithTheProfileOutsideTheLock) {
  ScreenProfile remote = oneToOne("bureau");
  remote.Controller = "remote";
  ScreenProfile group = oneToOne("groupe", "");
  group.Group = {screen(FakeSettingsHost::kLocalID, 0), screen(kPeer, 1)};
  store({remote, group});
  host.sharing = true;
  host.probeLock = true;

  ASSERT_TRUE(run(profileCommand("screen_profile_apply", "BUREAU")));
  EXPECT_THAT(host.calls, ElementsAre("clear group (locked)", "store (locked)",
                                      fmt::format("handle start {} remote left", kPeer)));

  host.calls.clear();
  ASSERT_TRUE(run(profileCommand("screen_profile_apply", "groupe")));
  EXPECT_THAT(host.calls, ElementsAre("save group 2 (locked)", "store (locked)", "handle group_start   "));
  EXPECT_EQ(host.stored.LastSharing, (store::SharingPlan{"group", "", "left"}));
}

TEST_F(ScreenProfiles, ApplyRefusalsChangeNothing) {
  ScreenProfile unpaired = oneToOne("ancien", kOther);
  ScreenProfile unpairedMember = oneToOne("groupe", "");
  unpairedMember.Group = {screen(FakeSettingsHost::kLocalID, 0), screen(kOther, 1)};
  ScreenProfile badEdge = oneToOne("bord");
  badEdge.Edge = "middle";
  store({unpaired, unpairedMember, badEdge});
  host.sharing = true;

  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"ancien", kErrProfileUnpaired},
      {"groupe", kErrProfileUnpaired},
      {"bord", kErrProfileGeometry},
      {"inconnu", kErrProfileNotFound},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    auto result = run(profileCommand("screen_profile_apply", name));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), error);
  }
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.events.empty());
  EXPECT_FALSE(host.stored.LastSharing.has_value());
}

TEST_F(ScreenProfiles, AStoreRefusalPutsTheGroupLayoutBackAndStartsNothing) {
  ScreenProfile edited = oneToOne("main");
  edited.Offset = 10;  // a hand edit: fine for a profile, too far for the settings
  store({edited});
  host.group = {screen(FakeSettingsHost::kLocalID, 0), screen(kOther, 1)};
  host.sharing = true;

  auto result = run(profileCommand("screen_profile_apply", "main"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "invalid screen offset 10");
  EXPECT_THAT(host.calls, ElementsAre("clear group", "store", "save group 2"));
  EXPECT_EQ(host.group.size(), 2u);
  EXPECT_EQ(host.stored.ScreenOffset, 0);
  EXPECT_TRUE(host.events.empty());
}

TEST_F(ScreenProfiles, DeleteKeepsTheOthersInOrder) {
  store({oneToOne("a"), oneToOne("B"), oneToOne("c")});
  auto missing = run(profileCommand("screen_profile_delete", "d"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kErrProfileNotFound);

  ASSERT_TRUE(run(profileCommand("screen_profile_delete", "b")));
  EXPECT_THAT(names(), ElementsAre("a", "c"));
  EXPECT_THAT(host.eventNames(), ElementsAre("snapshot"));
}

}  // namespace
}  // namespace vrel::engine
