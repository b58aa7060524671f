// What the application manifest that the build embeds in every program (and test) gives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"

namespace vrel {
namespace {

TEST(ApplicationManifest, UTF8IsTheActiveCodePage) {
  EXPECT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));

  // The narrow C runtime takes a UTF-8 name as the file's name, a letter outside every ANSI
  // page included.
  TempFolder folder;
  const std::string name = "Résumé – été 😀.txt";
  const std::string path = folder.path() + "\\" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const std::wstring wide = utf8Path(name).wstring();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(utf8Path(folder.path())) / wide));
}

}  // namespace
}  // namespace vrel
