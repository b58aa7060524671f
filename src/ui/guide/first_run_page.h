// What the interface holds of the node's first-run guide while it shows it.
#pragma once

#include <string>
#include <vector>

namespace vrel::ui {

struct GuideOption {
  std::string id, label;
  friend bool operator==(const GuideOption&, const GuideOption&) = default;
};

struct FirstRunPage {
  bool visible = false;
  std::string action;  // the command of the guide's button; empty: no button
  std::string peer;    // the computer the guide is about
  std::vector<GuideOption> peers, edges;
};

}  // namespace vrel::ui
