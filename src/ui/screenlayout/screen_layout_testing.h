// Tests only: the snapshots the screen layout editor's tests start from.
#pragma once

#include <string>
#include <string_view>

namespace vrel::ui::testing {

inline constexpr char kLocal[] =
    R"("local":{"id":"l1","name":"salon","address":"10.0.0.1","os_name":"Windows 11",)"
    R"("screen_width":2560,"screen_height":1440})";
inline constexpr char kPosteB[] =
    R"({"id":"b2","name":"Poste B","address":"10.79.0.2","platform":"windows","online":true,"paired":true,)"
    R"("screen_width":1920,"screen_height":1200})";

// A "snapshot" event line of this computer, the computers listed and the config's members.
inline std::string snapshot(std::string_view local, std::string_view peers, std::string_view config) {
  return std::string(R"({"event":"snapshot",)") + std::string(local) + R"(,"peers":[)" + std::string(peers) +
         R"(],"config":{)" + std::string(config) + "}}";
}

}  // namespace vrel::ui::testing
