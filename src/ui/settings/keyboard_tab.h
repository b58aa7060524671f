// The keyboard tab's editing of each computer's keyboard: what the node sends of them, the
// selected key and its texts, characters and exchanges on the working copy, and their save.
#pragma once

#include <string>

#include "base/json.h"
#include "ui/app.h"

namespace vrel::ui {

inline constexpr auto kKeyboardSaveWait = 10s;

// The tab's resting line, also once nothing is left to validate.
inline constexpr char kMsgKeyboardHint[] = "Les raccourcis suivent automatiquement les correspondances des touches.";
inline constexpr char kMsgCharacterRefused[] =
    "Entre un seul caractère imprimable et sélectionne une touche ordinaire.";
inline constexpr char kMsgCharacterReady[] = "Caractère prêt. Valide les claviers pour l’appliquer.";
inline constexpr char kMsgSwapReady[] = "Échange prêt. Valide les claviers pour l’appliquer.";
inline constexpr char kMsgAlreadySaved[] = "Les claviers sont déjà enregistrés.";
inline constexpr char kMsgSavingKeyboards[] = "Enregistrement des claviers…";
inline constexpr char kMsgNotConfirmed[] =
    "Un ordinateur n’a pas confirmé. Tes changements sont conservés pour réessayer.";
inline constexpr char kMsgPressAKey[] = "Appuie sur une touche. Échap annule la capture.";
inline constexpr char kMsgPressTargetKey[] = "Appuie sur la touche physique à attribuer sur ce PC.";
inline constexpr char kMsgTargetElsewhere[] =
    "Utilise ce bouton sur l’ordinateur dont tu veux attribuer une touche physique.";
inline constexpr char kMsgWorkshopClosed[] =
    "La configuration partagée est fermée. Utiliser ce clavier permet de la rouvrir.";
inline constexpr char kMsgWorkshopOpen[] =
    "Déplace une touche sur une autre pour les échanger. Les raccourcis suivent automatiquement.";
inline constexpr char kMsgChangedElsewhere[] = " a changé ailleurs. Annule tes modifications pour recharger son profil.";

// A binding's text on a layer: 1 Shift, 2 AltGr, 3 and above Shift with AltGr, else normal.
template <typename Binding>  // keymap::KeyBinding, const or not
auto& bindingLayerText(Binding& binding, int layer) {
  if (layer >= 3) return binding.ShiftAlt;
  if (layer == 2) return binding.Alt;
  if (layer == 1) return binding.Shift;
  return binding.Normal;
}

// A computer's keyboard from the node. An unchanged one is ignored unless `saved` confirms a
// save; the working copy of a keyboard with edits is kept, and only its received profile moves
// on to a newer revision.
void receiveKeyboardDevice(App& app, SettingsWindow& settings, const SettingsDevice& device, bool saved);
// The library, the save button, the selected key's texts and the key choice list, after any
// change of the selection or of the selected keyboard.
void refreshKeyboardSelection(App& app, SettingsWindow& settings);
void updateKeyboardSaveButton(App& app, SettingsWindow& settings);
// "Valider les claviers": one "keyboard_apply" per changed keyboard, confirmed within 10 s.
void saveKeyboards(App& app, SettingsWindow& settings);
// The tick's watch of that wait: past it, the pending saves are forgotten and the edits kept.
void checkKeyboardSaveDeadline(App& app, SettingsWindow& settings);
// Gives the selected key the character of the edit on the current layer.
void assignKeyboardCharacter(App& app, SettingsWindow& settings);
// Exchanges two physical keys of a computer's keyboard: each keeps its texts.
void swapKeyboardKeys(App& app, SettingsWindow& settings, const std::string& id, uint16_t first, uint16_t second);
// Opens or closes the local correction section.
void toggleKeyboardSection(App& app, SettingsWindow& settings);

// WM_COMMAND of the keyboard tab's controls; true when the id was one of them.
bool handleKeyboardCommand(App& app, SettingsWindow& settings, int id, int notification);
// The node's keyboard events but the library's: workshop, device, preview, closed, save failed,
// unavailable. True when the event was one of them.
bool handleKeyboardEvent(App& app, SettingsWindow& settings, const json::Value& event);
// The snapshot's "device_keyboard": this computer's keyboard as the node describes it.
void refreshKeyboardFromParent(App& app, SettingsWindow& settings, const json::Value& config);

}  // namespace vrel::ui
