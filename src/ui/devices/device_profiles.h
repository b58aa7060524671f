// The devices page's search field, the unpaired list with its fold button, and the named
// screen profiles: their list, name field and the "Enregistrer" and "Supprimer" buttons.
#pragma once

#include <string>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr char kSearchCue[] = "Rechercher un ordinateur par nom ou adresse IP";
inline constexpr char kProfileNameCue[] = "Nom de la disposition";
inline constexpr char kProfilePlaceholder[] = "Choisir une disposition…";
inline constexpr char kProfilesCaption[] = "Dispositions";
inline constexpr char kMsgProfileNameMissing[] = "Saisis un nom pour cette disposition.";

// Made once, right after the paired list.
void addDeviceProfileControls(App& app);
// From each snapshot's "screen_profiles", before the rest of it: the list is rebuilt only when
// the names changed, and the chosen name stays chosen.
void refreshScreenProfiles(App& app, const json::Value& snapshot);
// The chosen profile; empty for the placeholder or none.
std::string selectedScreenProfile(App& app);
// The commands of 7202 to 7207; false for any other control.
bool deviceProfileCommand(App& app, int id, int notification);

}  // namespace vrel::ui
