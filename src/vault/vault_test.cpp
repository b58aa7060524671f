#include "vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "base/encoding.h"

namespace vrel::vault {
namespace {

namespace fs = std::filesystem;

// Keys in memory, with a failure to inject on reads.
class MemoryStorage : public SecureStorage {
 public:
  Result<std::string> Read(std::string_view name) override {
    ++reads;
    if (readFailure) return *readFailure;
    auto it = entries.find(std::string(name));
    if (it == entries.end()) return Error::of(kNotExist);
    return it->second;
  }
  Result<void> Write(std::string_view name, std::string_view bytes) override {
    if (writeFailure) return *writeFailure;
    entries[std::string(name)] = std::string(bytes);
    return ok();
  }
  std::map<std::string, std::string> entries;
  std::optional<Error> readFailure;
  std::optional<Error> writeFailure;
  int reads = 0;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vault-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

Vault vaultWithKey(char fill) { return *newVault(std::string(kKeySize, fill)); }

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

TEST(Vault, ValuesInTheClearComeBackWithAWarning) {
  std::vector<std::string> warnings;
  auto v = newVault(std::string(kKeySize, 1), [&](std::string_view w) { warnings.emplace_back(w); });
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
  std::string key(kKeySize, '\0');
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

TEST(NewVault, MakesAKeyOnceAndReadsItAgain) {
  TempDir dir;
  MemoryStorage storage;
  auto first = NewVault(dir.path(), storage);
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_EQ(storage.entries.size(), 1u);
  const auto& [name, key] = *storage.entries.begin();
  EXPECT_EQ(name, *keyName(dir.path()));
  EXPECT_EQ(key.size(), kKeySize);

  auto second = NewVault(dir.path() + "/", storage);
  ASSERT_TRUE(second);
  EXPECT_EQ(storage.entries.size(), 1u);
  EXPECT_EQ(*second->Open("pair:x", *first->Seal("pair:x", "secret")), "secret");
}

TEST(NewVault, KeyNames) {
  auto name = keyName("/data/Vrel Fernlink");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "vault-7cdcb8e8037769f60ccc873ae2c4f274");
  EXPECT_EQ(*keyName("/data/Vrel Fernlink/"), *name);
  EXPECT_EQ(*keyName("/data//x/../Vrel Fernlink/."), *name);
  EXPECT_NE(*keyName("/data/vrel fernlink"), *name);

  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(*keyName("relative/dir"), *keyName(cwd + "/relative/dir"));
  EXPECT_EQ(*keyName("."), *keyName(cwd));
}

TEST(NewVault, MissingKeyWithSealedDataCreatesNothing) {
  Vault any = vaultWithKey(3);
  const std::string sealed = *any.Seal("pair:aa", "secret");
  for (std::string file : {"identity.json", "state.json"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    dir.write(file, "{\"secret\": \"" + sealed + "\"}");
    MemoryStorage storage;
    auto r = NewVault(dir.path(), storage);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), kErrKeyMissing);
    EXPECT_TRUE(storage.entries.empty());
  }
  TempDir clear;
  clear.write("state.json", "{\"pairs\": [{\"secret\": \"plain\"}]}");
  MemoryStorage storage;
  EXPECT_TRUE(NewVault(clear.path(), storage));
  EXPECT_EQ(storage.entries.size(), 1u);
}

TEST(NewVault, UnreadableKeyIsNeverReplaced) {
  TempDir dir;
  MemoryStorage storage;
  storage.readFailure = Error("empty DPAPI value");
  auto r = NewVault(dir.path(), storage);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "empty DPAPI value");
  EXPECT_TRUE(storage.entries.empty());
}

TEST(NewVault, StorageAndFileErrorsComeBackUnchanged) {
  TempDir dir;
  MemoryStorage storage;
  storage.writeFailure = Error("disk full");
  auto r = NewVault(dir.path(), storage);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "disk full");

  TempDir unreadable;
  fs::create_directory(unreadable.path() + "/state.json");  // not a regular file
  MemoryStorage fresh;
  EXPECT_FALSE(NewVault(unreadable.path(), fresh));
  EXPECT_TRUE(fresh.entries.empty());
}

}  // namespace
}  // namespace vrel::vault
