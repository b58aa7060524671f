// The window classes of the interface, registered at start-up.
#pragma once

namespace vrel::ui {

inline constexpr char16_t kMainWindowClass[] = u"VrelFernlinkWindow";
inline constexpr char16_t kSettingsWindowClass[] = u"VrelDariroSettingsWindow";
inline constexpr char16_t kScreenLayoutClass[] = u"VrelDariroScreenLayout";
inline constexpr char16_t kFeatureWindowClass[] = u"VrelDariroFeatureHUD";

}  // namespace vrel::ui
