// Controls of the settings window. Negative ids are labels and headings.
#pragma once

namespace vrel::ui {

inline constexpr int idSettingsTitle = -3001;
inline constexpr int idSettingsSubtitle = -3002;
inline constexpr int idSettingsMapping = 3008;  // the feedback line, fixed to the viewport

inline constexpr int idSettingsTabGeneral = 6200;
inline constexpr int idSettingsTabClipboard = 6201;
inline constexpr int idSettingsTabKeyboard = 6202;
inline constexpr int idSettingsTabApps = 6203;

// "Général"
inline constexpr int idSettingsLogin = 3021;
inline constexpr int idSettingsHotkeyOn = 3010;
inline constexpr int idSettingsHotkey = 3011;
inline constexpr int idSettingsCrossingKey = 3034;
inline constexpr int idSettingsMouseSlider = 3044;
inline constexpr int idSettingsMouseScale = 3001;
inline constexpr int idSettingsScrollSlider = 3045;
inline constexpr int idSettingsScroll = 3020;
inline constexpr int idSettingsGeneralApply = 3024;
inline constexpr int idSettingsSystemSleep = 3043;
inline constexpr int idSettingsDisplaySleep = 3042;

// "Presse-papiers"
inline constexpr int idSettingsClipboard = 3009;
inline constexpr int idSettingsRenamePrompt = 3046;
inline constexpr int idSettingsConfirmSize = 3035;
inline constexpr int idSettingsRate = 3022;
inline constexpr int idSettingsQuota = 3023;
inline constexpr int idSettingsCache = 3025;
inline constexpr int idSettingsCacheInfo = 3033;
inline constexpr int idSettingsCacheText = -3021;
inline constexpr int idSettingsHistory = 6000;
inline constexpr int idSettingsHistoryDays = 6001;
inline constexpr int idSettingsHistoryKey = 6002;
inline constexpr int idSettingsHistoryShow = 6003;
inline constexpr int idSettingsHistoryClear = 6004;

// "Applications"
inline constexpr int idAppRulesList = 6204;
inline constexpr int idAppRulesNew = 6205;
inline constexpr int idAppRulesSave = 6206;
inline constexpr int idAppRulesDelete = 6207;
inline constexpr int idAppRulesEnabled = 6208;
inline constexpr int idAppRulesExe = 6209;
inline constexpr int idAppRulesPrograms = 6210;
inline constexpr int idAppRulesRefresh = 6211;
inline constexpr int idAppRulesIntro = 6212;
inline constexpr int idAppRulesNameLabel = 6213;
inline constexpr int idAppRulesKeysLabel = 6214;
inline constexpr int idAppRulesHelp = 6215;
inline constexpr int idAppRulesDraft = 6216;
inline constexpr int idAppRulesRecord = 6217;
inline constexpr int idAppRulesKeys = 6218;
inline constexpr int idAppRulesRemoveKey = 6219;
inline constexpr int idAppRulesBrowse = 6220;
inline constexpr int idAppRulesReplace = 6221;
inline constexpr int idAppRulesBlock = 6222;
// "Clavier"
inline constexpr int idSettingsKeyboardHeading = -3034;
inline constexpr int idSettingsKeyboardSteps = -3035;
inline constexpr int idSettingsKeyboardUsed = -3005;
inline constexpr int idSettingsSelectedKey = -3022;
inline constexpr int idSettingsOwnKeyboard = 3026;
inline constexpr int idSettingsCapture = 3012;
inline constexpr int idSettingsLayer = 3027;
inline constexpr int idSettingsNext = 3032;
inline constexpr int idSettingsTargetText = 3016;
inline constexpr int idSettingsCharacter = 3028;
inline constexpr int idSettingsPasteCharacter = 3029;
inline constexpr int idSettingsTarget = 3004;
inline constexpr int idSettingsApplyMap = 3005;
inline constexpr int idSettingsCaptureTarget = 3030;
inline constexpr int idSettingsUndo = 3031;
inline constexpr int idSettingsResetMap = 3006;
inline constexpr int idSettingsTest = 3017;
inline constexpr int idSettingsKeyboardDisclosure = 3036;
inline constexpr int idSettingsNativeSquare = 3037;
inline constexpr int idSettingsNativeLess = 3038;
inline constexpr int idSettingsNativeApply = 3039;
inline constexpr int idSettingsNativeUndo = 3040;
inline constexpr int idSettingsNativeStatus = 3041;
inline constexpr int idSettingsSave = 3007;

// "Clavier": the library row of saved profiles.
inline constexpr int idKeyboardLibrary = 6400;
inline constexpr int idKeyboardRestore = 6401;
inline constexpr int idKeyboardProfileName = 6402;
inline constexpr int idKeyboardProfileSave = 6403;

}  // namespace vrel::ui
