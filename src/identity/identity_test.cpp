#include "identity/identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <openssl/x509.h>

#include "base/encoding.h"
#include "base/files.h"
#include "base/json.h"
#include "base/testing_platform.h"
#include "vault/vault.h"

namespace vrel::identity {
namespace {

namespace fs = std::filesystem;

const std::string kBindingA(64, 'a');
const std::string kBindingB = std::string(63, 'b') + "0";

std::string commonNameOf(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr) return "unparsable";
  char name[512] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  X509_free(cert);
  return name;
}


class IdentityFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTemporaryFolder("identity-test-").value();
    dir_ = root_ + "/data";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path() const { return dir_ + "/identity.json"; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) const { std::ofstream(path(), std::ios::binary) << text; }
  json::Value record() const { return json::parse(read(), json::kStrict).value(); }
  std::string field(std::string_view key) const {
    const json::Value whole = record();
    const json::Value* v = whole.find(key);
    return v && v->asString() ? *v->asString() : std::string();
  }
  // Rewrites one string field of identity.json, keeping the others.
  void setField(std::string_view key, std::string_view value) const {
    std::string text = read();
    const std::string old = fieldText(key, field(key));
    const size_t at = text.find(old);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, old.size(), fieldText(key, value));
    write(text);
  }
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on a chain of "..." + std::string.
  static std::string fieldText(std::string_view key, std::string_view value) {
    std::string out = "\"";
    out.append(key).append("\": \"").append(value).append("\"");
    return out;
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.starts_with("identity.json.previous-host-")) out.push_back(name);
    }
    return out;
  }

  Result<Identity> load(Protector& p, const std::string& binding, std::string_view name = "Bureau",
                        std::string_view platform = "windows") {
    return LoadOrCreateProtectedBound(dir_, name, platform, p, binding);
  }

  std::string root_;
  std::string dir_;
  vault::Vault key_ = vault::newVault(std::string(32, 7)).value();
  vault::ProtectorOf<Protector> vault_{key_};
};

TEST_F(IdentityFiles, CreatedOnFirstStartAndLoadedAfterwards) {
  auto first = load(vault_, kBindingA, "  Bureau\n", "linux");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->Name, "Bureau");
  EXPECT_EQ(first->Platform, "linux");
  EXPECT_EQ(first->Fingerprint.size(), 32u);
  EXPECT_EQ(first->ID, hex::encode(std::string_view(first->Fingerprint).substr(0, 16)));
  EXPECT_EQ(first->Certificate.chainDer(), std::vector<std::string>{first->LeafDER});
  EXPECT_EQ(commonNameOf(first->LeafDER), "Vrel Fernlink Bureau");

  const std::string text = read();
  EXPECT_TRUE(text.starts_with("{\n  \"schema\": 1,\n  \"name\": \"Bureau\",\n  \"platform\": \"linux\",\n"));
  EXPECT_TRUE(text.ends_with("\"\n}\n"));
  EXPECT_EQ(field("host_binding"), kBindingA);
  EXPECT_EQ(base64::decodeRaw(field("certificate_der")).value(), first->LeafDER);
  EXPECT_TRUE(field("private_key_pkcs8").starts_with("sealed:v1:"));
  expectMode(path(), 0600);
  expectMode(dir_, 0700);
  EXPECT_FALSE(fs::exists(path() + ".tmp"));

  // A later start keeps the identity, whatever name and platform it is given.
  auto second = load(vault_, kBindingA, "Portable", "darwin");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->ID, first->ID);
  EXPECT_EQ(second->Fingerprint, first->Fingerprint);
  EXPECT_EQ(second->Name, "Bureau");
  EXPECT_EQ(second->Platform, "linux");
  EXPECT_EQ(read(), text);  // only read
}

TEST_F(IdentityFiles, EmptyPlatformBecomesWindows) {
  auto id = load(vault_, kBindingA, "PC", "");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->Platform, "windows");
  EXPECT_EQ(field("platform"), "windows");
}

// X.509 allows 64 characters in a common name: a long device name is cut there in the
// certificate only, at a character boundary.
TEST_F(IdentityFiles, AnyDeviceNameMakesAnIdentityWhoseCertificateNameFits) {
  struct Case {
    const char* name;
    std::string device;
    std::string commonName;
  };
  const std::string twoByte = "é";
  const std::string fourByte = "\U0001F600";
  std::string sixtyFourTwoByte, fiftyTwoByte, sixtyFourFourByte, fiftyFourByte;
  for (int i = 0; i < 64; ++i) {
    sixtyFourTwoByte += twoByte;
    sixtyFourFourByte += fourByte;
    if (i < 50) fiftyTwoByte += twoByte, fiftyFourByte += fourByte;
  }
  const Case cases[] = {
      {"50 characters fit whole", std::string(50, 'a'), "Vrel Fernlink " + std::string(50, 'a')},
      {"51 characters", std::string(51, 'b'), "Vrel Fernlink " + std::string(50, 'b')},
      {"64 characters", std::string(64, 'c'), "Vrel Fernlink " + std::string(50, 'c')},
      {"64 two-byte characters", sixtyFourTwoByte, "Vrel Fernlink " + fiftyTwoByte},
      {"64 four-byte characters", sixtyFourFourByte, "Vrel Fernlink " + fiftyFourByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    auto made = load(vault_, kBindingA, c.device);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_EQ(commonNameOf(made->LeafDER), c.commonName);
    EXPECT_EQ(made->Name, c.device);
    EXPECT_EQ(field("name"), c.device);
    auto again = load(vault_, kBindingA, "Autre");
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->ID, made->ID);
    EXPECT_EQ(again->Name, c.device);
  }
}

TEST_F(IdentityFiles, AnotherComputerGetsForeignHostThenANewIdentity) {
  const Identity original = load(vault_, kBindingA).value();
  const std::string before = read();

  auto foreign = load(vault_, kBindingB);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().is(ErrForeignHost));
  EXPECT_EQ(foreign.error().text(), "Vrel identity belongs to another computer");
  EXPECT_EQ(read(), before);

  auto replaced = ReplaceForeignHost(dir_, "Nouveau", "windows", &vault_, kBindingB);
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_NE(replaced->ID, original.ID);
  EXPECT_EQ(replaced->Name, "Nouveau");
  EXPECT_EQ(field("host_binding"), kBindingB);
  EXPECT_TRUE(read().ends_with("}\n"));

  const auto saved = backups();
  ASSERT_EQ(saved.size(), 1u);
  const std::string suffix = saved[0].substr(std::string("identity.json.previous-host-").size());
  EXPECT_EQ(suffix.size(), 16u);
  EXPECT_TRUE(hex::decode(suffix).has_value());
  std::ifstream in(dir_ + "/" + saved[0], std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), before);

  auto again = load(vault_, kBindingB);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->ID, replaced->ID);
}

TEST_F(IdentityFiles, AReplacementThatCannotBeWrittenLeavesTheOldIdentityAndNoBackup) {
  ASSERT_TRUE(load(vault_, kBindingA));
  const std::string before = read();
  fs::create_directory(path() + ".tmp");  // the temporary file's name is taken

  auto replaced = ReplaceForeignHost(dir_, "PC", "windows", &vault_, kBindingB);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().text().starts_with("write temporary identity: ")) << replaced.error().text();
  EXPECT_EQ(read(), before);
  EXPECT_TRUE(backups().empty());
}

TEST_F(IdentityFiles, TheTemporaryFileOfAKilledWriteGoesAtTheNextLoad) {
  const Identity made = load(vault_, kBindingA).value();
  const std::string before = read();
  std::ofstream(path() + ".tmp") << "{\n  \"schema\": 1,\n  \"na";

  auto loaded = load(vault_, kBindingA);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->ID, made.ID);
  EXPECT_FALSE(fs::exists(path() + ".tmp"));
  EXPECT_EQ(read(), before);
}

TEST_F(IdentityFiles, EditedBindingIsForeignAndCannotBeReplaced) {
  ASSERT_TRUE(load(vault_, kBindingA));
  setField("host_binding", kBindingB);
  const std::string edited = read();

  auto loaded = load(vault_, kBindingA);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().is(ErrForeignHost));

  // The stored binding is part of the key's label: the old key does not open, nothing changes.
  auto replaced = ReplaceForeignHost(dir_, "PC", "windows", &vault_, kBindingA);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().text(), "pairing value authentication failed");
  EXPECT_EQ(read(), edited);
  EXPECT_TRUE(backups().empty());
}

TEST_F(IdentityFiles, ReplaceRefusals) {
  ASSERT_TRUE(load(vault_, kBindingA));
  struct Case {
    const char* name;
    Protector* protector;
    std::string binding;
    std::string error;
  };
  const Case cases[] = {
      {"same computer", &vault_, kBindingA, "identity does not belong to a different computer"},
      {"no protector", nullptr, kBindingB, "protected machine binding required"},
      {"binding too short", &vault_, kBindingB.substr(1), "protected machine binding required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ReplaceForeignHost(dir_, "PC", "windows", c.protector, c.binding);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_TRUE(backups().empty());

  setField("host_binding", "");
  auto unbound = ReplaceForeignHost(dir_, "PC", "windows", &vault_, kBindingB);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().text(), "identity does not belong to a different computer");

  fs::remove(path());
  auto missing = ReplaceForeignHost(dir_, "PC", "windows", &vault_, kBindingB);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(kNotExist));
}

TEST_F(IdentityFiles, EarlierFileIsAdoptedBoundAndSealed) {
  // An identity of an earlier version: no binding, its key in the clear, a key we do not know.
  const Identity made = load(vault_, kBindingA).value();
  const std::string der = field("certificate_der");
  const std::string key = vault_.Open("identity:" + der + ":" + kBindingA, field("private_key_pkcs8")).value();
  write("{\"schema\": 1, \"name\": \"Ancien\", \"platform\": \"windows\", \"comment\": \"kept by hand\",\n"
        " \"certificate_der\": \"" + der + "\", \"private_key_pkcs8\": \"" + key + "\"}");

  std::vector<std::string> warnings;
  const vault::Vault sameKey =
      vault::newVault(std::string(32, 7), [&](std::string_view w) { warnings.emplace_back(w); }).value();
  vault::ProtectorOf<Protector> watched(sameKey);
  auto adopted = load(watched, kBindingB);
  ASSERT_TRUE(adopted) << adopted.error().text();
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "protected value \"identity\" was stored in the clear; it is sealed at its next save"});
  EXPECT_EQ(adopted->ID, made.ID);
  EXPECT_EQ(adopted->Name, "Ancien");
  EXPECT_EQ(field("host_binding"), kBindingB);
  EXPECT_TRUE(field("private_key_pkcs8").starts_with("sealed:v1:"));
  EXPECT_EQ(read().find("comment"), std::string::npos);
  EXPECT_TRUE(read().ends_with("}"));  // rewritten without a final line feed

  auto reloaded = load(vault_, kBindingB);
  ASSERT_TRUE(reloaded) << reloaded.error().text();
  EXPECT_EQ(reloaded->ID, made.ID);
}

TEST_F(IdentityFiles, FileErrorsLeaveTheFileAsItIs) {
  ASSERT_TRUE(load(vault_, kBindingA));
  const std::string good = read();
  const vault::Vault otherKey = vault::newVault(std::string(32, 8)).value();
  vault::ProtectorOf<Protector> otherVault(otherKey);
  auto replace = [&](std::string from, std::string to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    const char* name;
    std::string text;
    Protector* protector;
    std::string error;  // a prefix
  };
  const Case cases[] = {
      {"schema 2", replace("\"schema\": 1", "\"schema\": 2"), &vault_, "unsupported identity schema 2"},
      {"not JSON", "{", &vault_, "unexpected end of JSON input"},
      {"schema as text", replace("\"schema\": 1", "\"schema\": \"1\""), &vault_, "json: cannot unmarshal string"},
      {"another vault's key", good, &otherVault, "pairing value authentication failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    auto r = load(*c.protector, kBindingA);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
    EXPECT_EQ(read(), c.text);
  }
}

TEST_F(IdentityFiles, ArgumentsCheckedBeforeTheFolderIsTouched) {
  struct Case {
    const char* name;
    std::string directory;
    std::string binding;
    std::string error;
  };
  const Case cases[] = {
      {"63 characters", dir_, std::string(63, 'a'), "invalid machine binding"},
      {"not hex", dir_, std::string(63, 'a') + "g", "invalid machine binding"},
      {"no directory", "", kBindingA, "identity directory is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = LoadOrCreateProtectedBound(c.directory, "PC", "windows", vault_, c.binding);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_FALSE(fs::exists(dir_));
  }
  EXPECT_TRUE(LoadOrCreateProtectedBound(dir_, "PC", "windows", vault_, std::string(64, 'A')));
}

TEST(Identity, NormalizeName) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::string sixtyFive = std::string(63, 'x') + "éé";  // 65 code points
  const Case cases[] = {
      {"blanks and line breaks", " \r\n\t\n ", "Ordinateur"},
      {"empty", "", "Ordinateur"},
      {"line break inside", "Mon\nPC\r\nfixe", "Mon PC  fixe"},
      {"trimmed, Unicode blanks too", "\u00a0 Salon\u3000", "Salon"},
      {"65 code points cut to 64", sixtyFive, std::string(63, 'x') + "é"},
      {"64 code points kept", std::string(62, 'x') + "éé", std::string(62, 'x') + "éé"},
      {"a cut that ends in a blank is trimmed", std::string(63, 'a') + " bb", std::string(63, 'a')},
      {"a cut that ends in a Unicode blank too", std::string(62, 'a') + "b　cc", std::string(62, 'a') + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizeName(c.in), c.out);
    // A cleaned name is clean: peers refuse a name that cleaning would change.
    EXPECT_EQ(normalizeName(normalizeName(c.in)), normalizeName(c.in));
  }
}

TEST(Identity, DeviceID) {
  std::string fingerprint;
  for (int i = 0; i < 32; ++i) fingerprint += static_cast<char>(0xa0 + i);
  EXPECT_EQ(DeviceID(fingerprint.substr(0, 15)), "");
  EXPECT_EQ(DeviceID(fingerprint), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(DeviceID(fingerprint.substr(0, 16)), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
}

}  // namespace
}  // namespace vrel::identity
