#include "updatefeed/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/testing_files.h"
#include "base/testing_special_files.h"
#include "base/testing_temp_folder.h"
#include "installlayout/payload_names.h"
#include "updatefeed/test_payload.h"
#include "updatefeed/test_signer.h"
#include "updatefeed/texts.h"

namespace vrel::updatefeed {
namespace {

namespace fs = std::filesystem;
using testing::Signer;

std::vector<std::string> requiredNames(std::string_view version) {
  const auto names = installlayout::requiredPayloadNames(version);
  return {names.begin(), names.end()};
}

// A payload folder of version 1.2.3 whose programs are small distinct files.
class InstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path programs = fs::path(scratch.path());
    for (auto [role, field] : {std::pair{"launcher", &programs_.launcher}, {"ui", &programs_.ui},
                               {"node", &programs_.node}, {"agent", &programs_.clipboardAgent},
                               {"updater", &programs_.updater}}) {
      writeText(programs / role, std::string("program: ") + role);
      *field = (programs / role).string();
    }
    layOut("app");
  }

  // A fresh signed payload in the folder `name`, which the check then looks at.
  void layOut(const std::string& name) {
    root_ = (fs::path(folder.path()) / name).string();
    testing::writeSignedPayload(root_, "1.2.3", programs_);
  }

  const std::string& root() const { return root_; }
  fs::path file(std::string_view name) const { return fs::path(root()) / name; }

  // The valid inventory with `change` applied, signed by `signer` and written.
  void rewrite(const std::function<void(Inventory&)>& change, const Signer& signer = Signer::fixed()) {
    Inventory inv = testing::inventoryOf(root(), "1.2.3", requiredNames("1.2.3"));
    change(inv);
    signer.signInventory(inv);
    testing::writeInventory(root(), inv);
  }

  Result<void> verify(std::string_view version = "1.2.3") const {
    return VerifyInstallation(settings, root(), version);
  }

  UpdateSettings settings = testing::testUpdateSettings();
  TempFolder scratch;
  TempFolder folder;

 private:
  testing::PayloadPrograms programs_;
  std::string root_;
};

TEST_F(InstallationTest, ASignedIntactPayloadPasses) {
  ASSERT_TRUE(verify()) << verify().error().text();
  // Files the inventory does not list change nothing.
  writeText(file("notes.txt"), "not listed");
  fs::create_directories(file(".previous-20260101-120000"));
  EXPECT_TRUE(verify());
}

TEST_F(InstallationTest, UpToTenFurtherSignedFilesPass) {
  std::vector<std::string> names = requiredNames("1.2.3");
  for (int i = 0; i < 10; ++i) {
    names.push_back("extra-" + std::to_string(i) + ".dll");
    writeText(file(names.back()), "extra " + std::to_string(i));
  }
  Inventory inv = testing::inventoryOf(root(), "1.2.3", names);
  Signer::fixed().signInventory(inv);
  testing::writeInventory(root(), inv);
  EXPECT_TRUE(verify()) << verify().error().text();
}

TEST_F(InstallationTest, ARotationKeySignsToo) {
  rewrite([](Inventory&) {}, Signer::other());
  EXPECT_EQ(verify().error().text(), kErrInstallationSignature);
  settings.additionalPublicKeys = Signer::other().publicKeyBase64();
  EXPECT_TRUE(verify()) << verify().error().text();
}

TEST_F(InstallationTest, InventoryFaultsInTheCheckOrder) {
  struct Case {
    const char* name;
    std::function<void(Inventory&)> change;
    std::string want;
    const Signer* signer = nullptr;  // null: the trusted test key
    bool sign = true;
  };
  const Signer fixed = Signer::fixed();
  const Signer other = Signer::other();
  auto addFile = [this](Inventory& inv, std::string name) {
    writeText(file(name), "more: " + name);
    inv.files.push_back(testing::inventoryOf(root(), "1.2.3", {name}).files.front());
  };
  auto renameEntry = [](std::string name) {
    return [name](Inventory& inv) { inv.files[0].name = name; };
  };
  const std::string integrity = kErrIntegrityRejected;
  const Case cases[] = {
      // Counts and the version are judged before the signature, which these do not carry.
      {"5 entries", [](Inventory& inv) { inv.files.pop_back(); }, kErrAttestationInvalid, nullptr, false},
      {"17 entries",
       [&](Inventory& inv) {
         for (int i = 0; i < 11; ++i) addFile(inv, "f" + std::to_string(i));
       },
       kErrAttestationInvalid, nullptr, false},
      {"another format", [](Inventory& inv) { inv.format = "vrel-windows-payload-v2"; }, kErrAttestationInvalid},
      {"another version", [](Inventory& inv) { inv.version = "1.2.4"; }, kErrAttestationInvalid},
      {"untrusted signer", [](Inventory&) {}, kErrInstallationSignature, &other},
      {"slash", renameEntry("sub/Vrel Fernlink.exe"), kErrSignedPath},
      {"backslash", renameEntry("sub\\Vrel Fernlink.exe"), kErrSignedPath},
      {"drive colon", renameEntry("C:Vrel Fernlink.exe"), kErrSignedPath},
      {"stream colon", renameEntry("Vrel Fernlink.exe:alt"), kErrSignedPath},
      {"empty name", renameEntry(""), kErrSignedPath},
      {"dot", renameEntry("."), kErrSignedPath},
      {"dot dot", renameEntry(".."), kErrSignedPath},
      {"NUL inside", renameEntry(std::string("Vrel Fernlink.exe\0x", 19)), kErrSignedPath},
      {"final dot", renameEntry("Vrel Fernlink.exe."), kErrSignedPath},
      {"final blank", renameEntry("Vrel Fernlink.exe "), kErrSignedPath},
      {"names equal but for case",
       [](Inventory& inv) { inv.files.push_back(inv.files[1]); inv.files.back().name = "VRELDARIROUI-1.2.3.EXE"; },
       kErrSignedPath},
      {"upper-case digest",
       [](Inventory& inv) {
         for (char& c : inv.files[1].sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       integrity + "VrelDariroUI-1.2.3.exe"},
      {"other size", [](Inventory& inv) { inv.files[2].size += 1; }, integrity + "VrelSyncNode-1.2.3.exe"},
      {"listed file missing", renameEntry("gone.exe"), integrity + "gone.exe"},
      {"agent missing from the list",
       [&](Inventory& inv) {
         inv.files.erase(inv.files.begin() + 3);
         addFile(inv, "other.dll");
       },
       kErrIncompleteSet},
      {"agent of another version",
       [&](Inventory& inv) {
         inv.files.erase(inv.files.begin() + 3);
         addFile(inv, "VrelClipboardAgent-1.2.4.exe");
       },
       kErrIncompleteSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sign) {
      rewrite(c.change, c.signer ? *c.signer : fixed);
    } else {
      // No signature at all: the check must refuse before it looks for one.
      Inventory inv = testing::inventoryOf(root(), "1.2.3", requiredNames("1.2.3"));
      c.change(inv);
      testing::writeInventory(root(), inv);
    }
    const auto result = verify();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.want);
  }
}

TEST_F(InstallationTest, AnUnreadableOrUndecodableInventory) {
  const fs::path attestation = file("payload-attestation.json");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string want;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(attestation); }, kErrAttestationUnreadable},
      {"empty", [&] { writeText(attestation, ""); }, kErrAttestationUnreadable},
      {"over 64 KiB", [&] { writeText(attestation, std::string(65537, ' ')); }, kErrAttestationUnreadable},
      {"a folder", [&] { fs::remove(attestation); fs::create_directory(attestation); }, kErrAttestationUnreadable},
      {"a link",
       [&] {
         fs::copy_file(attestation, file("real.json"));
         fs::remove(attestation);
         fs::create_symlink("real.json", attestation);
       },
       kErrAttestationUnreadable},
      {"not JSON", [&] { writeText(attestation, "{\"format\":"); }, kErrAttestationInvalid},
      {"files of the wrong type", [&] { writeText(attestation, R"({"files":"all"})"); }, kErrAttestationInvalid},
      {"signature not Base64",
       [&] {
         Inventory inv = testing::inventoryOf(root(), "1.2.3", requiredNames("1.2.3"));
         inv.signature = "not base64!";
         testing::writeInventory(root(), inv);
       },
       "illegal base64 data at input byte 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A link takes a privilege on Windows that a user does not have.
    if (kWindowsBuild && std::string_view(c.name).find("link") != std::string_view::npos) continue;
    fs::remove_all(attestation);
    rewrite([](Inventory&) {});
    c.make();
    const auto result = verify();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.want);
  }
}

TEST_F(InstallationTest, UnknownInventoryKeysAreIgnored) {
  Inventory inv = testing::inventoryOf(root(), "1.2.3", requiredNames("1.2.3"));
  Signer::fixed().signInventory(inv);
  std::string text = json::encode(inv).value();
  text.insert(1, R"("comment":"built by the release tool",)");
  writeText(file("payload-attestation.json"), text);
  EXPECT_TRUE(verify()) << verify().error().text();
}

TEST_F(InstallationTest, ABrokenKeyListIsReportedAsIs) {
  settings.publicKey = "short";
  EXPECT_EQ(verify().error().text(), kErrEmbeddedKeyInvalid);
}

TEST_F(InstallationTest, ListedFilesThatChangedFailTheirEntry) {
  const std::string ui = "VrelDariroUI-1.2.3.exe";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"grown", [&] { std::ofstream(file(ui), std::ios::app) << "more"; }},
      {"emptied", [&] { writeText(file(ui), ""); }},
      {"replaced by a link to an identical copy",
       [&] {
         fs::copy_file(file(ui), file("copy.exe"));
         fs::remove(file(ui));
         fs::create_symlink("copy.exe", file(ui));
       }},
      {"replaced by a folder", [&] { fs::remove(file(ui)); fs::create_directory(file(ui)); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A link takes a privilege on Windows that a user does not have.
    if (kWindowsBuild && std::string_view(c.name).find("link") != std::string_view::npos) continue;
    layOut("case-" + std::to_string(++n));
    c.change();
    const auto result = verify();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), kErrIntegrityRejected + ui);
  }
}

TEST(FileDigest, HashesRegularFilesOnly) {
  SKIP_ON_WINDOWS("a link takes a privilege there, and named pipes live outside the file system");
  TempFolder folder;
  const fs::path dir(folder.path());
  writeText(dir / "abc", "abc");
  const auto digest = fileDigest((dir / "abc").string());
  ASSERT_TRUE(digest) << digest.error().text();
  EXPECT_EQ(digest->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest->bytes, 3);

  writeText(dir / "empty", "");
  fs::create_symlink("abc", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(makeNamedPipe((dir / "fifo").string()));
  std::ofstream(dir / "sparse").close();
  fs::resize_file(dir / "sparse", MaxArtifactBytes + 1);
  for (const char* name : {"empty", "link", "folder", "fifo", "sparse"}) {
    SCOPED_TRACE(name);
    const auto refused = fileDigest((dir / name).string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), kErrExecutableTypeOrSize);
  }
  EXPECT_TRUE(fileDigest((dir / "missing").string()).error().is(kNotExist));
}

TEST(SignedFileName, Rules) {
  for (const char* good : {"Vrel Fernlink.exe", "current.json", "a", ".hidden", "x..y"}) {
    EXPECT_TRUE(isSignedFileName(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "x.", "x ", "..\\x"}) {
    EXPECT_FALSE(isSignedFileName(bad)) << bad;
  }
  EXPECT_FALSE(isSignedFileName(std::string("a\0b", 3)));
}

TEST(InventoryPayload, FixedCompactFormWithoutSignature) {
  const Inventory inv{.format = kInventoryFormat,
                      .version = "1.2.3",
                      .files = {{.name = "a<b>&.exe", .sha256 = "00", .size = 7}},
                      .signature = "sig"};
  EXPECT_EQ(inventoryPayload(inv),
            R"({"format":"vrel-windows-payload-v1","version":"1.2.3","files":[{"name":"a\u003cb\u003e\u0026.exe",)"
            R"("sha256":"00","size":7}],"signature":""})");
}

}  // namespace
}  // namespace vrel::updatefeed
