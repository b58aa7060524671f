#include "ui/settings/app_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "appkeys/rule_json.h"
#include "base/utf16.h"
#include "ui/events/node_settings.h"
#include "ui/keyboard/native_profile.h"
#include "ui/settings/settings_capture.h"
#include "ui/settings/settings_controls.h"
#include "ui/settings/settings_ids.h"
#include "ui/settings/settings_viewport.h"
#include "ui/window/control_ids.h"
#include "ui/window/controls.h"
#include "unicode/unicode.h"
#include "win/constants.h"
#include "win/menus.h"
#include "win/window_constants.h"

namespace vrel::ui {
namespace {

using namespace std::string_view_literals;
using win::DWORD;

constexpr char kRecordText[] = "Enregistrer des touches";
constexpr char kStopRecordingText[] = "Terminer l’enregistrement";

constexpr DWORD kLabel = win::SS_LEFT;
constexpr DWORD kPush = win::BS_PUSHBUTTON | win::WS_TABSTOP;
constexpr DWORD kList = win::LBS_NOTIFY | win::WS_VSCROLL | win::WS_BORDER | win::WS_TABSTOP;

// In creation order, which is the tab's tab order.
const ControlRow kControls[] = {
    {idAppRulesIntro, win::WC_STATIC,
     "Bloquer ou remplacer des touches quand un programme choisi est au premier plan sur ce PC.", kLabel},
    {idAppRulesList, win::WC_LISTBOX, "", kList},
    {idAppRulesNew, win::WC_BUTTON, "Nouvelle règle", kPush},
    {idAppRulesNameLabel, win::WC_STATIC, "Programmes (.exe) séparés par ; — ou Parcourir", kLabel},
    {idAppRulesExe, win::WC_EDIT, "", win::ES_AUTOHSCROLL | win::WS_BORDER | win::WS_TABSTOP, win::WS_EX_CLIENTEDGE},
    {idAppRulesBrowse, win::WC_BUTTON, "Parcourir…", kPush},
    {idAppRulesPrograms, win::WC_COMBOBOX, "", win::CBS_DROPDOWNLIST | win::WS_VSCROLL | win::WS_TABSTOP},
    {idAppRulesRefresh, win::WC_BUTTON, "Actualiser la liste", kPush},
    {idAppRulesEnabled, win::WC_BUTTON, "Règle activée", win::BS_AUTOCHECKBOX | win::WS_TABSTOP},
    {idAppRulesKeysLabel, win::WC_STATIC, "Touches à modifier", kLabel},
    {idAppRulesRecord, win::WC_BUTTON, kRecordText, kPush},
    {idAppRulesKeys, win::WC_LISTBOX, "", kList},
    {idAppRulesReplace, win::WC_BUTTON, "Remplacer par…", kPush},
    {idAppRulesBlock, win::WC_BUTTON, "Bloquer", kPush},
    {idAppRulesRemoveKey, win::WC_BUTTON, "Retirer la touche", kPush},
    {idAppRulesSave, win::WC_BUTTON, "Enregistrer la règle", kPush},
    {idAppRulesDelete, win::WC_BUTTON, "Supprimer la règle", kPush},
    {idAppRulesDraft, win::WC_STATIC, "", kLabel},
    {idAppRulesHelp, win::WC_STATIC,
     "Les règles utilisent les touches Windows après SharpKeys et s’appliquent au clavier local. Le remplacement "
     "déclenche une frappe par pression.",
     kLabel},
};

void setStatus(App& app, const SettingsWindow& s, std::string_view text) {
  setSettingsControlText(app, s, idAppRulesDraft, text);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The programs of the edit's text: split at ";", trimmed, empty pieces dropped.
std::vector<std::string> splitPrograms(std::string_view text) {
  std::vector<std::string> programs;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string_view piece = unicode::trimSpace(text.substr(start, end - start));
    if (!piece.empty()) programs.emplace_back(piece);
    start = end + 1;
  }
  return programs;
}

std::string editText(App& app, const SettingsWindow& s) {
  const win::HWND edit = settingsControlHandle(s, idAppRulesExe);
  return edit == win::kNoWindow ? std::string() : utf16::toUtf8(app.desktop.getWindowText(edit));
}

void addLine(App& app, const SettingsWindow& s, int id, std::string_view text) {
  if (const win::HWND list = settingsControlHandle(s, id); list != win::kNoWindow) addListText(app.desktop, list, text);
}

void refreshRecordedKeys(App& app, SettingsWindow& s) {
  sendToSettingsControl(app, s, idAppRulesKeys, win::LB_RESETCONTENT, 0);
  for (uint16_t key : s.apps.keys) {
    auto replacement = s.apps.replacements.find(key);
    addLine(app, s, idAppRulesKeys,
            appRuleKeyName(app.desktop, key) + " → " +
                (replacement == s.apps.replacements.end() ? std::string("Bloquée")
                                                           : appRuleKeyName(app.desktop, replacement->second)));
  }
}

void editApplicationRule(App& app, SettingsWindow& s, const appkeys::Rule& rule) {
  setSettingsControlText(app, s, idAppRulesExe, join(rule.Programs(), "; "));
  sendToSettingsControl(app, s, idAppRulesEnabled, win::BM_SETCHECK, rule.Enabled ? win::BST_CHECKED : win::BST_UNCHECKED);
  stopApplicationRecording(app, s);
  s.apps.keys = rule.Keys;
  s.apps.replacements = rule.Replacements;
  refreshRecordedKeys(app, s);
  s.apps.editing = rule.Executable;
  // Last: filling the edit above reported a change.
  s.apps.dirty = false;
  enableSettingsControl(app, s, idAppRulesDelete, !rule.Executable.empty());
  setStatus(app, s, kMsgAppRulesEdit);
}

void newApplicationRule(App& app, SettingsWindow& s) {
  appkeys::Rule rule;
  rule.Enabled = true;
  editApplicationRule(app, s, rule);
}

// True when the editor holds nothing unsaved, or the person agrees to drop it.
bool allowDiscardApplicationDraft(App& app, const SettingsWindow& s) {
  if (!s.apps.dirty) return true;
  auto answer = app.desktop.messageBox(s.hwnd, utf16::fromUtf8(kAppRulesDiscardQuestion),
                                       utf16::fromUtf8(kAppRulesDiscardTitle),
                                       win::MB_YESNO | win::MB_ICONEXCLAMATION | win::MB_DEFBUTTON2);
  return answer && *answer == win::IDYES;
}

// The rule list as the command carries it.
Result<json::Value> rulesValue(const std::vector<appkeys::Rule>& rules) {
  const std::string text = TRY(json::encode(rules));
  return json::parse(text, json::Mode{});
}

void saveApplicationRule(App& app, SettingsWindow& s, bool remove) {
  AppRulesEditor& e = s.apps;
  if (e.saving) return;
  if (e.recording) {
    setStatus(app, s, kMsgAppRulesStopFirst);
    return;
  }
  const std::vector<std::string> programs = splitPrograms(editText(app, s));
  std::vector<appkeys::Rule> rules;
  for (const appkeys::Rule& rule : e.rules) {
    if (!unicode::equalFold(rule.Executable, e.editing)) rules.push_back(rule);
  }
  if (!remove) {
    appkeys::Rule& rule = rules.emplace_back();
    rule.Executable = programs.empty() ? std::string() : programs.front();
    rule.Keys = e.keys;
    rule.Enabled = sendToSettingsControl(app, s, idAppRulesEnabled, win::BM_GETCHECK, 0) == win::BST_CHECKED;
    rule.Applications = programs;
    rule.Replacements = e.replacements;
  }
  if (auto valid = appkeys::Validate(rules); !valid) {
    setStatus(app, s, valid.error().text());
    return;
  }
  Result<json::Value> value = rulesValue(rules);
  if (!value) {
    setStatus(app, s, value.error().text());
    return;
  }
  // Refused, the list shows the node's rules again and the draft stays for another try.
  if (!sendSettings(app, {{"app_key_rules", std::move(*value)}})) {
    setStatus(app, s, kMsgAppRulesNotSent);
    return;
  }
  e.editing = programs.empty() ? std::string() : programs.front();
  e.dirty = false;
  e.pending = std::move(rules);
  e.saving = true;
  e.deadline = app.clock.now() + kAppRulesSaveWait;
  for (int id : {idAppRulesSave, idAppRulesDelete, idAppRulesNew, idAppRulesList}) enableSettingsControl(app, s, id, false);
  if (remove) newApplicationRule(app, s);
  setStatus(app, s, kMsgAppRulesSent);
}

// The editor's hook takes a key only from the person at this keyboard, while the settings
// window's tab is in front of them.
bool takesRecordedKey(App& app, win::HWND settingsWindow, const win::KBDLLHOOKSTRUCT& event) {
  auto found = app.settingsByHWND.find(settingsWindow);
  if (found == app.settingsByHWND.end()) return false;
  const SettingsWindow& s = *found->second;
  return s.apps.recording && app.activePage == kPageSettings && s.settingsTab == 3 &&
         app.desktop.getForegroundWindow() == app.desktop.getAncestor(settingsWindow, win::GA_ROOT) &&
         (event.flags & win::LLKHF_INJECTED) == 0 && event.vkCode <= 0xFFFF &&
         appkeys::ValidKey(static_cast<uint16_t>(event.vkCode));
}

bool startApplicationRecording(App& app, SettingsWindow& s) {
  AppRulesEditor& e = s.apps;
  if (e.hook != win::HHOOK{}) (void)app.desktop.unhookWindowsHookEx(e.hook);
  e.hook = {};
  e.recording = true;
  const win::HWND settingsWindow = s.hwnd;
  auto hook = app.desktop.setWindowsHookEx(
      win::WH_KEYBOARD_LL,
      [&app, settingsWindow](int code, win::WPARAM wParam, win::LPARAM lParam) -> win::LRESULT {
        if (code >= 0) {
          const auto& event = *reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lParam);
          if (takesRecordedKey(app, settingsWindow, event)) {
            if (wParam == win::WM_KEYDOWN || wParam == win::WM_SYSKEYDOWN)
              recordApplicationKey(app, *app.settingsByHWND.at(settingsWindow), static_cast<uint16_t>(event.vkCode));
            return 1;
          }
        }
        return app.desktop.callNextHookEx(win::HHOOK{}, code, wParam, lParam);
      },
      win::HINSTANCE{}, 0);
  if (!hook) {
    e.recording = false;
    setStatus(app, s, kMsgAppRulesHookFailed);
    return false;
  }
  e.hook = *hook;
  return true;
}

// Adds `name` to the edit's programs unless one of them is already that program.
void appendApplication(App& app, SettingsWindow& s, const std::string& name) {
  const std::string text = editText(app, s);
  for (const std::string& program : splitPrograms(text)) {
    if (unicode::equalFold(program, name)) return;
  }
  const std::string_view kept = unicode::trimSpace(text);
  setSettingsControlText(app, s, idAppRulesExe, std::string(kept) + (kept.empty() ? "" : "; ") + name);
  s.apps.dirty = true;
}

// The recorded key of the key list's selection, none without one.
std::optional<uint16_t> selectedKey(App& app, const SettingsWindow& s) {
  const win::LRESULT index = sendToSettingsControl(app, s, idAppRulesKeys, win::LB_GETCURSEL, 0);
  if (index < 0 || static_cast<size_t>(index) >= s.apps.keys.size()) return std::nullopt;
  return s.apps.keys[static_cast<size_t>(index)];
}

void handleKeyButton(App& app, SettingsWindow& s, int id) {
  if (s.apps.recording) return;
  const std::optional<uint16_t> key = selectedKey(app, s);
  if (!key) {
    setStatus(app, s, kMsgAppRulesSelectKey);
    return;
  }
  if (id == idAppRulesReplace) {
    stopSettingsCapture(app, s);
    if (!startApplicationRecording(app, s)) return;
    s.apps.replacementSource = *key;
    s.apps.replacementCaptured = false;
    setSettingsControlText(app, s, idAppRulesRecord, kStopRecordingText);
    setStatus(app, s, kMsgAppRulesPressReplacement);
    return;
  }
  s.apps.replacements.erase(*key);
  if (id == idAppRulesRemoveKey) std::erase(s.apps.keys, *key);
  s.apps.dirty = true;
  refreshRecordedKeys(app, s);
}

void toggleRecording(App& app, SettingsWindow& s) {
  if (s.apps.recording) {
    stopApplicationRecording(app, s);
    return;
  }
  stopSettingsCapture(app, s);
  if (!startApplicationRecording(app, s)) return;
  setSettingsControlText(app, s, idAppRulesRecord, kStopRecordingText);
  setStatus(app, s, kMsgAppRulesRecording);
}

}  // namespace

void createAppRulesControls(App& app, SettingsWindow& s) {
  for (const ControlRow& c : kControls)
    addControl(app.desktop, s.hwnd, s.controls, c.id, c.className, c.text, win::WS_CHILD | c.style, c.exStyle, s.font,
               false);
  newApplicationRule(app, s);
}

void placeAppRulesTab(App& app, SettingsWindow& s) {
  const int W = s.width;
  struct Place {
    int id, x, y, width, height;
  };
  const Place places[] = {
      {idAppRulesIntro, 24, 136, W - 48, 28},         {idAppRulesList, 24, 180, 310, 390},
      {idAppRulesNew, 24, 584, 310, 34},              {idAppRulesNameLabel, 362, 180, W - 390, 24},
      {idAppRulesExe, 362, 210, W - 530, 32},         {idAppRulesBrowse, W - 158, 210, 130, 32},
      {idAppRulesPrograms, 362, 256, W - 624, 320},   {idAppRulesRefresh, W - 248, 255, 220, 34},
      {idAppRulesEnabled, 362, 302, 280, 28},         {idAppRulesKeysLabel, 362, 344, W - 390, 26},
      {idAppRulesRecord, 362, 378, 260, 34},          {idAppRulesKeys, 362, 422, W - 570, 145},
      {idAppRulesReplace, W - 194, 422, 166, 34},     {idAppRulesBlock, W - 194, 462, 166, 34},
      {idAppRulesRemoveKey, W - 194, 502, 166, 34},   {idAppRulesSave, 362, 584, (W - 406) / 2, 34},
      {idAppRulesDelete, (W - 406) / 2 + 378, 584, (W - 406) / 2, 34},
      {idAppRulesDraft, 362, 628, W - 390, 28},       {idAppRulesHelp, 24, 668, W - 48, 58},
  };
  for (const Place& p : places) placeSettingsControl(app, s, p.id, p.x, p.y, p.width, p.height);
}

bool handleAppRulesCommand(App& app, SettingsWindow& s, int id, int notification) {
  const bool clicked = notification == win::BN_CLICKED;
  switch (id) {
    case idAppRulesExe:
      if (notification == win::EN_CHANGE) s.apps.dirty = true;
      return true;
    case idAppRulesEnabled:
      if (clicked) s.apps.dirty = true;
      return true;
    case idAppRulesList:
      if (notification == win::LBN_SELCHANGE) {
        const win::LRESULT index = sendToSettingsControl(app, s, id, win::LB_GETCURSEL, 0);
        // On "no" the list keeps its new selection while the editor keeps the old rule.
        if (index >= 0 && static_cast<size_t>(index) < s.apps.rules.size() && allowDiscardApplicationDraft(app, s))
          editApplicationRule(app, s, appkeys::Rule(s.apps.rules[static_cast<size_t>(index)]));
      }
      return true;
    case idAppRulesNew:
      if (clicked && allowDiscardApplicationDraft(app, s)) newApplicationRule(app, s);
      return true;
    case idAppRulesSave:
      if (clicked) saveApplicationRule(app, s, false);
      return true;
    case idAppRulesDelete:
      if (clicked && !s.apps.editing.empty()) saveApplicationRule(app, s, true);
      return true;
    case idAppRulesPrograms:
      if (notification == win::CBN_SELCHANGE) {
        const win::LRESULT line = sendToSettingsControl(app, s, id, win::CB_GETCURSEL, 0);
        if (line >= 1 && static_cast<size_t>(line) <= s.apps.programs.size())
          appendApplication(app, s, s.apps.programs[static_cast<size_t>(line) - 1]);
      }
      return true;
    case idAppRulesRefresh:
      if (clicked) refreshApplicationPrograms(app, s);
      return true;
    case idAppRulesRecord:
      if (clicked) toggleRecording(app, s);
      return true;
    case idAppRulesReplace:
    case idAppRulesBlock:
    case idAppRulesRemoveKey:
      if (clicked) handleKeyButton(app, s, id);
      return true;
    case idAppRulesBrowse:
      if (clicked) {
        if (const std::string name = chooseApplicationExecutable(app.desktop, s.hwnd); !name.empty())
          appendApplication(app, s, name);
      }
      return true;
    default:
      return false;
  }
}

void refreshApplicationRules(App& app, SettingsWindow& s, const json::Value& config) {
  std::vector<appkeys::Rule> received;
  if (const json::Value* value = config.find("app_key_rules"); value != nullptr && !value->isNull()) {
    json::Mode mode;
    mode.keyMatch = json::KeyMatch::kCaseInsensitive;
    mode.unknownKeys = json::UnknownKeys::kIgnore;
    mode.duplicates = json::Duplicates::kLastWins;
    if (!json::decodeValue(*value, mode, received)) return;
  }
  AppRulesEditor& e = s.apps;
  e.rules = std::move(received);
  if (e.saving && e.rules == e.pending) finishApplicationSave(app, s, kMsgAppRulesSaved);
  sendToSettingsControl(app, s, idAppRulesList, win::LB_RESETCONTENT, 0);
  for (size_t i = 0; i < e.rules.size(); ++i) {
    const appkeys::Rule& rule = e.rules[i];
    addLine(app, s, idAppRulesList,
            join(rule.Programs(), "; ") + "  ·  " + (rule.Enabled ? "Activée" : "En pause"));
    if (unicode::equalFold(rule.Executable, e.editing))
      sendToSettingsControl(app, s, idAppRulesList, win::LB_SETCURSEL, i);
  }
}

void finishApplicationSave(App& app, SettingsWindow& s, std::string_view status) {
  s.apps.pending.clear();
  s.apps.saving = false;
  for (int id : {idAppRulesSave, idAppRulesNew, idAppRulesList}) enableSettingsControl(app, s, id, true);
  enableSettingsControl(app, s, idAppRulesDelete, !s.apps.editing.empty());
  setStatus(app, s, status);
}

void refreshApplicationPrograms(App& app, SettingsWindow& s) {
  // One line per program whatever its letter case; the last window seen names it.
  std::map<std::string, std::string> byLowerName;
  (void)app.desktop.enumWindows([&](win::HWND hwnd) {
    if (!app.desktop.isWindowVisible(hwnd)) return true;
    auto image = app.desktop.queryFullProcessImageName(app.desktop.getWindowThreadProcessId(hwnd).processId);
    if (!image) return true;
    const std::string path = utf16::toUtf8(*image);
    const size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string lower = unicode::toLower(name);
    if (lower.ends_with(".exe")) byLowerName[std::move(lower)] = name;
    return true;
  });
  s.apps.programs.clear();
  for (auto& [lower, name] : byLowerName) s.apps.programs.push_back(name);
  sendToSettingsControl(app, s, idAppRulesPrograms, win::CB_RESETCONTENT, 0);
  const win::HWND combo = settingsControlHandle(s, idAppRulesPrograms);
  if (combo == win::kNoWindow) return;
  comboAddTo(app.desktop, combo, kAppRulesProgramsPrompt);
  for (const std::string& name : s.apps.programs) comboAddTo(app.desktop, combo, name);
  app.desktop.sendMessage(combo, win::CB_SETCURSEL, 0, 0);
}

void stopApplicationRecording(App& app, SettingsWindow& s) {
  AppRulesEditor& e = s.apps;
  if (e.recording) setStatus(app, s, kMsgAppRulesKeysReady);
  e.recording = false;
  e.replacementSource = 0;
  e.replacementCaptured = false;
  if (e.hook != win::HHOOK{}) (void)app.desktop.unhookWindowsHookEx(e.hook);
  e.hook = {};
  setSettingsControlText(app, s, idAppRulesRecord, kRecordText);
}

void recordApplicationKey(App& app, SettingsWindow& s, uint16_t vk) {
  AppRulesEditor& e = s.apps;
  if (!appkeys::ValidKey(vk)) return;
  if (e.replacementSource != 0) {
    if (e.replacementCaptured) return;
    if (vk == e.replacementSource || !appkeys::Rule{}.ValidReplacement(vk)) {
      setStatus(app, s, kMsgAppRulesOtherKey);
      return;
    }
    e.replacements[e.replacementSource] = vk;
    e.replacementCaptured = true;
    e.dirty = true;
    refreshRecordedKeys(app, s);
    setStatus(app, s, kMsgAppRulesReplaced);
    return;
  }
  if (e.keys.size() >= kAppRulesMaxKeys || std::ranges::find(e.keys, vk) != e.keys.end()) return;
  e.keys.push_back(vk);
  e.dirty = true;
  refreshRecordedKeys(app, s);
}

std::string appRuleKeyName(win::InterfaceDesktop& desktop, uint16_t vk) {
  struct Named {
    uint16_t vk;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {20, "Verr. Maj"},       {45, "Inser"},       {91, "Windows gauche"}, {92, "Windows droite"},
      {93, "Menu"},            {160, "Maj gauche"}, {161, "Maj droite"},    {162, "Ctrl gauche"},
      {163, "Ctrl droite"},    {164, "Alt gauche"}, {165, "Alt droite"},    {27, "Échap"},
      {32, "Espace"},          {13, "Entrée"},      {9, "Tab"},
  };
  for (const Named& named : kNames) {
    if (named.vk == vk) return named.name;
  }
  if (vk >= 112 && vk <= 135) return fmt::format("F{}", vk - 111);
  const win::UINT scan =
      desktop.mapVirtualKeyEx(vk, win::MAPVK_VK_TO_VSC, desktop.getKeyboardLayout(desktop.getCurrentThreadId()));
  std::array<char16_t, 128> buffer{};
  const int n = desktop.getKeyNameText(static_cast<win::LPARAM>(scan & 0xFF) << 16, buffer);
  if (n <= 0) return fmt::format("Touche {:02X}", vk);
  return utf16::toUtf8(std::u16string_view(buffer.data(), std::min(static_cast<size_t>(n), buffer.size())));
}

std::string chooseApplicationExecutable(win::InterfaceDesktop& desktop, win::HWND owner) {
  win::OPENFILENAMEW dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = std::u16string(u"Programmes\0*.exe\0"sv);
  dialog.nMaxFile = 32768;
  dialog.Flags = win::OFN_EXPLORER | win::OFN_FILEMUSTEXIST | win::OFN_PATHMUSTEXIST | win::OFN_NOCHANGEDIR;
  auto chosen = desktop.getOpenFileName(dialog);
  if (!chosen || !*chosen) return {};
  // Rules hold program names, not paths.
  const std::string path = utf16::toUtf8(dialog.lpstrFile);
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vrel::ui
