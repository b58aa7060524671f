// The state of one attempt of a running group. Only the attempt's own task reads or writes it;
// the link tasks reach it through their updates alone.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "adapter/capabilities.h"
#include "adapter/event.h"
#include "desktopgrid/grid.h"
#include "engine/engine.h"
#include "engine/group/group_link.h"

namespace vrel::engine {

struct Engine::GroupAttempt {
  Context context;  // the group session's
  adapter::GroupSource& source;
  desktopgrid::Layout layout;
  // The members whose link is ready, by device id.
  std::map<std::string, std::shared_ptr<GroupPeer>, std::less<>> peers;
  // The local edge through which the pointer last left this screen.
  std::string localEdge = std::string(desktopgrid::kRight);
  // An event read ahead while moves were merged; it is routed next.
  std::optional<adapter::Event> pending;
};

}  // namespace vrel::engine
