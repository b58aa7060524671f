// The send-files window: a small window above the others where the person chooses a paired
// computer that is online and drops files or folders from the explorer; the paths go to the
// node as one "files_send", and the node sends them to that computer.
#pragma once

#include "ui/app.h"

namespace vrel::ui {

inline constexpr char16_t kFileDropClass[] = u"VrelDariroFileDrop";
inline constexpr int idFileDropChoice = 1;
inline constexpr int idFileDropZone = 2;
inline constexpr int idFileDropOpen = 3;
inline constexpr int idFileDropFeedback = 4;

inline constexpr char kFilesReceivedFolder[] = "Files Received";
inline constexpr char kMsgFileDropUnavailable[] = "Impossible d’ouvrir la zone de dépôt";
inline constexpr char kFileDropNoComputer[] =
    "Ouvre Vrel Dariro 0.5 sur un ordinateur appairé pour recevoir les fichiers.";
inline constexpr char kFileDropChooseFirst[] = "Sélectionne d’abord un ordinateur appairé en ligne.";
inline constexpr char kFileDropCount[] = "Le dépôt est vide ou dépasse 10 000 éléments.";
inline constexpr char kFileDropBadPath[] = "Chemin de fichier incompatible.";
inline constexpr char kFileDropTooLarge[] =
    "Le dépôt est trop volumineux pour un seul envoi : dépose moins d’éléments à la fois.";
inline constexpr char kFileDropNodeBusy[] = "Rien n’a été envoyé : le moteur ne répond pas. Réessaie dans un instant.";
inline constexpr char kFileDropNodeDown[] = "Rien n’a été envoyé : le moteur est arrêté. Réessaie dans un instant.";
inline constexpr char kFileDropReceived[] = "Fichiers reçus. Ouvrir les réceptions permet de les retrouver.";
// Items of one drop, and UTF-16 units of one path.
inline constexpr unsigned kFileDropMaxItems = 10'000;
inline constexpr unsigned kFileDropMaxPath = 32'767;

// Opens the window, or brings the open one back.
void openFileDrop(App& app);
// Refills the computers, keeping the chosen one while it is listed; after every snapshot.
void refreshFileDrop(App& app);
// The node's "files_received" while the window is open.
void fileDropReceived(App& app);
// Turns a drop into a "files_send"; the drop is released whatever happens.
void receiveDrop(App& app, win::HDROP drop);

win::LRESULT fileDropWindowProc(App& app, win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace vrel::ui
