// The first-run guide on the devices page: the node describes each step in its "first_run"
// events; the interface shows the texts and choices, keeps the person's choices across the
// node's updates and sends the step's command.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kGuidePeerPlaceholder[] = "Choisis ton autre ordinateur";
inline constexpr char kGuideEdgePlaceholder[] = "Choisis la position de l’autre écran";

// The guide's controls, which the devices page shows in place of its own while a guide shows.
std::span<const int> guideControls();
// Made hidden, among the main window's controls.
void createGuideControls(App& app);

// The options of a JSON array of objects: those with a non-empty "id", in order.
std::vector<GuideOption> guideOptions(const json::Value* value);
// The id of the option chosen in a guide combo box; empty for the placeholder or none.
std::string guideSelection(App& app, int control, const std::vector<GuideOption>& options);
// The placeholder and the options, choosing `wanted`, else the only option when `autoSelect`,
// else the placeholder; empty without options.
void fillGuideChoice(App& app, int control, std::string_view placeholder, const std::vector<GuideOption>& options,
                     std::string_view wanted, bool autoSelect);
// The button waits for a choice in each list that offers any.
void updateGuideAction(App& app);

// The "guide" of a "first_run" event; none (or null) ends the guide, as the node's end does.
void renderFirstRun(App& app, const json::Value* guide);
// Offered each command of the main window first; true when it was the guide's.
bool guideCommand(App& app, int id, int notification);

// Places one control, in 96-DPI units.
using PlaceControl = std::function<void(int id, int x, int y, int width, int height)>;
// The guide's rows from the page's top-left corner, at most 800 wide; rows without content
// are hidden.
void layoutGuide(App& app, int x, int y, int width, const PlaceControl& place);

}  // namespace vrel::ui
