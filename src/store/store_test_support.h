// A private data folder with a manual clock and a test protector, for the store's tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "store/store.h"
#include "store/test_protector.h"

namespace vrel::store {

class StoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = makeTemporaryFolder("vrel-store-");
    ASSERT_TRUE(made) << made.error().text();
    dir = *made;
    statePath = (dir / "state.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  Result<std::unique_ptr<Store>> open() { return Store::OpenProtected(dir, protector, clock); }
  std::unique_ptr<Store> openOk() {
    auto store = open();
    EXPECT_TRUE(store) << store.error().text();
    return store ? std::move(*store) : nullptr;
  }

  void writeState(const std::string& text) { std::ofstream(statePath, std::ios::binary) << text; }
  std::string readState() const {
    std::ifstream in(statePath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every later save fails at its first step: the temporary file's name is taken by a folder.
  void breakSaves() { std::filesystem::create_directory(statePath + ".tmp"); }
  void repairSaves() { std::filesystem::remove(statePath + ".tmp"); }

  std::filesystem::path dir;
  std::string statePath;
  ManualClock clock;
  TestProtector protector;
};

// A pair that passes every check, under the id given.
inline Pair validPair(std::string id = "0123456789abcdef0123456789abcdef") {
  Pair p;
  p.DeviceID = std::move(id);
  p.Name = "Bureau";
  p.Platform = "windows";
  p.Fingerprint = std::string(64, 'a');
  p.Secret = std::string(43, 'A');  // 32 zero bytes
  return p;
}

}  // namespace vrel::store
