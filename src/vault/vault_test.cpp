#include "vault/vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "base/encoding.h"
#include "base/testing_env.h"
#include "base/testing_platform.h"
#include "base/testing_temp_folder.h"
#include "win/user_storage.h"

namespace vrel::vault {
namespace {

namespace fs = std::filesystem;

class TempDir : public TempFolder {
 public:
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path() + "/" + name, std::ios::binary) << content;
  }
};

Vault vaultWithKey(char fill) { return *newVault(std::string(kAesGcmKeyBytes, fill)); }

TEST(Vault, SealOpenRoundTrip) {
  Vault v = vaultWithKey(1);
  for (std::string value : {std::string(), std::string("secret"), std::string(1000, '\0'),
                            std::string("sealed:v1:already")}) {
    SCOPED_TRACE(value.size());
    auto sealed = v.Seal("pair:ab", value);
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with(kSealedPrefix));
    EXPECT_EQ(sealed->size(), 10 + (4 * (28 + value.size()) + 2) / 3);
    EXPECT_EQ(sealed->find('='), std::string::npos);
    auto opened = v.Open("pair:ab", *sealed);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, value);
  }
  auto a = v.Seal("l", "same"), b = v.Seal("l", "same");
  EXPECT_NE(*a, *b);  // a new nonce every time
}

TEST(Vault, EmptyValueSealsTo38Characters) {
  auto sealed = vaultWithKey(1).Seal("clipboard-history", "");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 10u + 38u);
}

TEST(Vault, OpenFailures) {
  Vault v = vaultWithKey(1);
  Vault other = vaultWithKey(2);
  const std::string sealed = *v.Seal("pair:aa", "secret");
  auto b64 = [](std::string_view bytes) { return std::string(kSealedPrefix) + base64::encodeRaw(bytes); };
  std::string altered = sealed;
  altered[20] = altered[20] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    const Vault* vault;
    std::string label;
    std::string value;
    std::string_view error;
  };
  const Case cases[] = {
      {"padded Base64", &v, "pair:aa", b64(std::string(13, 'x')) + "=", kErrInvalidValue},
      {"outside the alphabet", &v, "pair:aa", std::string(kSealedPrefix) + "AAAA-AAAAAAAAAAAAAAAA", kErrInvalidValue},
      {"11 bytes", &v, "pair:aa", b64(std::string(11, 'x')), kErrInvalidValue},
      {"12 bytes", &v, "pair:aa", b64(std::string(12, 'x')), kErrAuthentication},
      {"27 bytes", &v, "pair:aa", b64(std::string(27, 'x')), kErrAuthentication},
      {"28 random bytes", &v, "pair:aa", b64(std::string(28, 'x')), kErrAuthentication},
      {"other label", &v, "pair:ab", sealed, kErrAuthentication},
      {"other key", &other, "pair:aa", sealed, kErrAuthentication},
      {"altered text", &v, "pair:aa", altered, kErrAuthentication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.vault->Open(c.label, c.value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// Hands a text out in pieces of a few bytes, as a slow file might.
class DribbleReader final : public Reader {
 public:
  explicit DribbleReader(std::string text) : text_(std::move(text)) {}
  Result<size_t> read(std::span<char> buffer) override {
    if (at_ == text_.size()) return Error::of(kEndOfStream);
    const size_t n = std::min({buffer.size(), text_.size() - at_, 1 + at_ % 7});
    std::copy_n(text_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

class StringWriter final : public Writer {
 public:
  Result<void> write(std::string_view data) override {
    text += data;
    ++writes;
    return ok();
  }
  std::string text;
  int writes = 0;
};

TEST(Vault, SealingAndOpeningInPiecesGiveTheTextsOfTheWhole) {
  Vault v = vaultWithKey(1);
  std::string large = *randomBytes(3u << 20);
  for (const std::string& plain : {std::string(), std::string("ab"), std::string("abc"), large}) {
    SCOPED_TRACE(plain.size());
    StringWriter out;
    ASSERT_TRUE(v.SealTo("clipboard-history", out, [&](Writer& w) -> Result<void> {
      for (size_t at = 0; at < plain.size(); at += 1000) TRY(w.write(std::string_view(plain).substr(at, 1000)));
      return ok();
    }));
    EXPECT_LE(out.writes, 8) << "written in large pieces";
    auto whole = v.Open("clipboard-history", out.text);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(*whole, plain);

    DribbleReader in(*v.Seal("clipboard-history", plain));
    auto opened = v.OpenFrom("clipboard-history", in, 0);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, plain);
  }

  const std::string sealed = *v.Seal("clipboard-history", "secret");
  std::string altered = sealed;
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  auto b64 = [](std::string_view bytes) { return std::string(kSealedPrefix) + base64::encodeRaw(bytes); };
  struct Case {
    const char* name;
    std::string label;
    std::string value;
    std::string_view error;
  };
  const Case cases[] = {
      {"in the clear", "clipboard-history", "secret", kErrInvalidValue},
      {"outside the alphabet", "clipboard-history", std::string(kSealedPrefix) + "AAAA-AAAAAAAAAAAAAAAA", kErrInvalidValue},
      {"11 bytes", "clipboard-history", b64(std::string(11, 'x')), kErrInvalidValue},
      {"27 bytes", "clipboard-history", b64(std::string(27, 'x')), kErrAuthentication},
      {"other label", "store", sealed, kErrAuthentication},
      {"altered text", "clipboard-history", altered, kErrAuthentication},
      {"cut short", "clipboard-history", sealed.substr(0, sealed.size() - 2), kErrAuthentication},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DribbleReader in(c.value);
    auto r = v.OpenFrom(c.label, in, c.value.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(Vault, ValuesInTheClearComeBackWithAWarning) {
  std::vector<std::string> warnings;
  auto v = newVault(std::string(kAesGcmKeyBytes, 1), [&](std::string_view w) { warnings.emplace_back(w); });
  ASSERT_TRUE(v);
  for (std::string value : {std::string(), std::string("plain secret"), std::string("sealed:v")}) {
    auto r = v->Open("pair:0123456789abcdef", value);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, value);
  }
  // The empty value is not a secret; the two others are, and the warning names only the purpose.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "protected value \"pair\" was stored in the clear; it is sealed at its next save");
  EXPECT_EQ(warnings[0].find("0123"), std::string::npos);
}

// A fixed key, nonce and label: fails when the additional-data prefix or the text layout
// changes, which would make every stored value unreadable.
TEST(Vault, FrozenSealedText) {
  std::string key(kAesGcmKeyBytes, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i);
  Vault v = *newVault(key);
  const std::string frozen = "sealed:v1:ZGVmZ2hpamtsbW5vLmmxHByHdu1bAS2NrjSx3UGZYSgWJABeDuqTKyo";
  auto opened = v.Open("pair:frozen", frozen);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, "frozen secret");
}

TEST(Vault, KeyOfAnotherSizeIsRefused) {
  EXPECT_FALSE(newVault(std::string(16, 1)));
  EXPECT_FALSE(newVault(std::string(33, 1)));
}

TEST(NewVault, KeyNames) {
  // The digest of each build's own absolute form of one folder.
  const std::string data = kWindowsBuild ? "C:\\data\\Vrel Fernlink" : "/data/Vrel Fernlink";
  auto name = keyName(data);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, kWindowsBuild ? "vault-282c088391910eed716e36728a75870f" : "vault-7cdcb8e8037769f60ccc873ae2c4f274");
  const std::string root = kWindowsBuild ? "C:/" : "/";
  EXPECT_EQ(*keyName(root + "data/Vrel Fernlink/"), *name);
  EXPECT_EQ(*keyName(root + "data//x/../Vrel Fernlink/."), *name);
  EXPECT_NE(*keyName(root + "data/vrel fernlink"), *name);

  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(*keyName("relative/dir"), *keyName(cwd + "/relative/dir"));
  EXPECT_EQ(*keyName("."), *keyName(cwd));
}

// A roaming configuration folder and a data folder of their own for each test.
class NewVaultTest : public ::testing::Test {
 protected:
  std::string keyFolder() const { return roaming_.path() + "/VrelDariro/vault-keys"; }
  win::SecureStorage storage() const { return win::SecureStorage(keyFolder()); }
  std::string keyFile() const { return storage().pathOf(keyName(data_.path()).value()).value(); }
  std::string readKey() const { return storage().read(keyName(data_.path()).value()).value(); }

  TempDir roaming_;
  TempDir data_;
  ScopedEnv roamingVariable_{kWindowsBuild ? "APPDATA" : "XDG_CONFIG_HOME", roaming_.path().c_str()};
};

TEST_F(NewVaultTest, MakesAKeyOnceAndReadsItAgain) {
  auto first = NewVault(data_.path());
  ASSERT_TRUE(first) << first.error().text();
  const std::string key = readKey();
  EXPECT_EQ(key.size(), kAesGcmKeyBytes);
  expectMode(keyFile(), 0600);
  expectMode(keyFolder(), 0700);
  EXPECT_EQ(std::distance(fs::directory_iterator(data_.path()), {}), 0);

  const std::string sealed = first->Seal("pair:x", "secret").value();
  data_.write("state.json", "{\"secret\": \"" + sealed + "\"}");
  auto second = NewVault(data_.path() + "/");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(readKey(), key);
  EXPECT_EQ(second->Open("pair:x", sealed).value(), "secret");
}

TEST_F(NewVaultTest, TheTemporaryFilesOfAKilledKeyWriteGoButNotThoseOfOtherFolders) {
  const std::string name = fs::path(keyFile()).filename().string();
  const std::string other = fs::path(storage().pathOf(keyName(roaming_.path()).value()).value()).filename().string();
  fs::create_directories(keyFolder());
  for (const std::string& leftover : {"." + name + ".tmp-Ab12Cd", "." + other + ".tmp-Ab12Cd"}) {
    std::ofstream(keyFolder() + "/" + leftover) << "half a key";
  }

  auto made = NewVault(data_.path());
  ASSERT_TRUE(made) << made.error().text();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(keyFolder())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"." + other + ".tmp-Ab12Cd", name}));
}

TEST_F(NewVaultTest, MissingKeyWithSealedDataCreatesNothing) {
  const std::string sealed = vaultWithKey(3).Seal("pair:aa", "secret").value();
  for (std::string file : {"identity.json", "state.json"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    dir.write(file, "{\"secret\": \"" + sealed + "\"}");
    auto r = NewVault(dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kErrKeyMissing);
    EXPECT_FALSE(fs::exists(keyFolder()));
  }
  data_.write("state.json", "{\"pairs\": [{\"secret\": \"plain\"}]}");
  EXPECT_TRUE(NewVault(data_.path()));
  EXPECT_TRUE(fs::exists(keyFile()));
}

TEST_F(NewVaultTest, UnreadableKeyIsNeverReplaced) {
  fs::create_directories(keyFolder());
  std::ofstream(keyFile()).close();  // empty: the protection refuses it
  auto r = NewVault(data_.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "empty DPAPI value");
  EXPECT_EQ(fs::file_size(keyFile()), 0u);

  fs::remove(keyFile());
  fs::create_directory(keyFile());  // not a file at all
  EXPECT_FALSE(NewVault(data_.path()));
  EXPECT_TRUE(fs::is_directory(keyFile()));
}

TEST_F(NewVaultTest, StorageAndFileErrorsComeBackWithoutAKey) {
  fs::create_directories(roaming_.path() + "/VrelDariro");
  std::ofstream(keyFolder()) << "a file where the key folder belongs";
  auto r = NewVault(data_.path());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().find("vault-keys") != std::string::npos) << r.error().text();

  fs::remove(keyFolder());
  fs::create_directory(data_.path() + "/state.json");  // not a regular file
  EXPECT_FALSE(NewVault(data_.path()));
  EXPECT_FALSE(fs::exists(keyFolder()));
}

}  // namespace
}  // namespace vrel::vault
