#include "command/request.h"

#include <gtest/gtest.h>

#include <limits>

namespace vrel::command {
namespace {

// A JSON text of exactly `bytes` bytes: a string of filler.
std::string jsonOfSize(size_t bytes) { return "\"" + std::string(bytes - 2, 'x') + "\""; }

TEST(CommandValidation, Table) {
  struct Case {
    std::string name;
    Request request;
    std::string error;  // empty: valid
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      // data size and presence
      {"data over 65,536 bytes on any type", {.Data = jsonOfSize(65537), .Type = "keyboard_info"},
       "keyboard command exceeds limit"},
      {"group_view of 70,000 bytes", {.Data = jsonOfSize(70000), .Type = "group_view"},
       "keyboard command exceeds limit"},
      {"data on stop", {.Data = "{}", .Type = "stop"}, "unexpected command data"},
      {"data on start_source", {.Data = "1", .Type = "start_source", .Edge = "left", .ScreenLocalScale = 1,
                                .ScreenRemoteScale = 1}, "unexpected command data"},
      {"data on an unknown type", {.Data = "1", .Type = "shutdown"}, "unexpected command data"},
      // stop and release_all
      {"stop", {.Type = "stop"}, ""},
      {"release_all", {.Type = "release_all"}, ""},
      {"stop with an edge", {.Type = "stop", .Edge = "left"}, "screen arrangement is not allowed for this command"},
      {"release_all with a scale", {.Type = "release_all", .ScreenRemoteScale = 1},
       "screen arrangement is not allowed for this command"},
      {"stop with a NaN offset", {.Type = "stop", .ScreenOffset = nan},
       "screen arrangement is not allowed for this command"},
      // start_source
      {"start_source", {.Type = "start_source", .Edge = "right", .ScreenOffset = 64, .ScreenLocalScale = 0.25,
                        .ScreenRemoteScale = 4}, ""},
      {"start_source, lowest offset", {.Type = "start_source", .Edge = "top", .ScreenOffset = -64,
                                       .ScreenLocalScale = 1, .ScreenRemoteScale = 1}, ""},
      {"start_source without edge", {.Type = "start_source", .ScreenLocalScale = 1, .ScreenRemoteScale = 1},
       "invalid source edge \"\""},
      {"start_source with edge Left", {.Type = "start_source", .Edge = "Left", .ScreenLocalScale = 1,
                                       .ScreenRemoteScale = 1}, "invalid source edge \"Left\""},
      {"offset 64.5", {.Type = "start_source", .Edge = "bottom", .ScreenOffset = 64.5, .ScreenLocalScale = 1,
                       .ScreenRemoteScale = 1}, "invalid screen offset 64.5"},
      {"offset infinite", {.Type = "start_source", .Edge = "bottom", .ScreenOffset = -inf, .ScreenLocalScale = 1,
                           .ScreenRemoteScale = 1}, "invalid screen offset -Inf"},
      {"local scale 0.2", {.Type = "start_source", .Edge = "left", .ScreenLocalScale = 0.2,
                           .ScreenRemoteScale = 4.5}, "invalid screen scale 0.2"},
      {"remote scale 4.5", {.Type = "start_source", .Edge = "left", .ScreenLocalScale = 1,
                            .ScreenRemoteScale = 4.5}, "invalid screen scale 4.5"},
      {"scale absent", {.Type = "start_source", .Edge = "left", .ScreenLocalScale = 1},
       "invalid screen scale 0"},
      {"scale NaN", {.Type = "start_source", .Edge = "left", .ScreenLocalScale = nan, .ScreenRemoteScale = 1},
       "invalid screen scale NaN"},
      // group_view
      {"group_view", {.Data = R"({"screens":[]})", .Type = "group_view"}, ""},
      {"group_view of 16,384 bytes", {.Data = jsonOfSize(16384), .Type = "group_view"}, ""},
      {"group_view of 16,385 bytes", {.Data = jsonOfSize(16385), .Type = "group_view"}, "invalid group layout"},
      {"group_view without data", {.Type = "group_view"}, "invalid group layout"},
      {"group_view with invalid JSON", {.Data = "{", .Type = "group_view"}, "invalid group layout"},
      {"group_view with an edge", {.Data = "{}", .Type = "group_view", .Edge = "left"}, "invalid group layout"},
      {"group_view with an offset and no edge", {.Data = "{}", .Type = "group_view", .ScreenOffset = 2}, ""},
      // drag
      {"drag_offer", {.Data = R"({"id":"a"})", .Type = "drag_offer"}, ""},
      {"drag_finished of 256 bytes", {.Data = jsonOfSize(256), .Type = "drag_finished"}, ""},
      {"drag_cancel of 257 bytes", {.Data = jsonOfSize(257), .Type = "drag_cancel"}, "invalid drag command"},
      {"drag_offer without data", {.Type = "drag_offer"}, "invalid drag command"},
      {"drag_offer with an edge", {.Data = "{}", .Type = "drag_offer", .Edge = "top"}, "invalid drag command"},
      {"drag_offer with invalid JSON", {.Data = "nope", .Type = "drag_offer"}, "invalid drag command"},
      {"another drag_ type", {.Data = "{}", .Type = "drag_start"}, "unsupported command \"drag_start\""},
      // keyboard
      {"keyboard_info without data", {.Type = "keyboard_info"}, ""},
      {"keyboard_info with any data", {.Data = "not json", .Type = "keyboard_info"}, ""},
      {"keyboard_info with an edge", {.Type = "keyboard_info", .Edge = "left"},
       "screen arrangement is not allowed for keyboard commands"},
      {"keyboard_open without data", {.Type = "keyboard_open"}, "keyboard command requires valid data"},
      {"keyboard_apply with invalid JSON", {.Data = "{\"a\":", .Type = "keyboard_apply"},
       "keyboard command requires valid data"},
      {"keyboard_open with a bare number", {.Data = "7", .Type = "keyboard_open"}, ""},
      {"keyboard_close", {.Data = "null", .Type = "keyboard_close"}, ""},
      {"keyboard_preview", {.Data = "[]", .Type = "keyboard_preview"}, ""},
      {"keyboard_profile with an offset", {.Data = "{}", .Type = "keyboard_profile", .ScreenOffset = 1},
       "screen arrangement is not allowed for keyboard commands"},
      {"another keyboard_ type", {.Type = "keyboard_reset"}, "unsupported command \"keyboard_reset\""},
      // others
      {"unknown type", {.Type = "shutdown"}, "unsupported command \"shutdown\""},
      {"empty type", {}, "unsupported command \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validateRequest(c.request);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace vrel::command
