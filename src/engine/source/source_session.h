// What the source side says and how it paces itself: the reconnection loop of an armed intent,
// one session attempt towards the peer, and the asks that start sharing from the other end.
#pragma once

#include <string_view>

#include "base/clock.h"

namespace vrel::engine {

// The pause after an attempt doubles from the first value up to the second; a new arming
// starts again from the first.
inline constexpr Duration kFirstReconnectPause = 350ms;
inline constexpr Duration kMaxReconnectPause = 2s;

inline constexpr Duration kSourceHeartbeat = 300ms;
inline constexpr Duration kRetentionTick = 50ms;
inline constexpr Duration kSourceDialTimeout = 5s;
inline constexpr size_t kLeaveQueueCapacity = 8;

// Refusals before anything is reserved.
inline constexpr std::string_view kErrScreenPosition = "Position d’écran invalide";
inline constexpr std::string_view kErrScreenArrangement = "Disposition virtuelle des écrans invalide";
inline constexpr std::string_view kErrPairFirst = "Appaire d’abord les deux ordinateurs";

// The reconnection loop and the asks.
inline constexpr std::string_view kLogReconnecting = "Connexion perdue — reconnexion automatique à ";
inline constexpr std::string_view kLogAlreadyArmed = "Le partage est déjà armé avec ";
inline constexpr std::string_view kErrRemoteStartFailed = "Impossible de demander le contrôle depuis l’autre ordinateur : ";
inline constexpr std::string_view kLogRemoteStartSent = "Demande envoyée : l’autre ordinateur va contrôler celui-ci";
inline constexpr std::string_view kErrRemoteStartRefused = "Contrôle refusé : ";

// One attempt.
inline constexpr std::string_view kLogPeerNotVisible = " n’est pas visible sur le réseau local; le partage reste armé";
inline constexpr std::string_view kLogDialFailed = "Connexion souris impossible : ";
inline constexpr std::string_view kErrRemoteGeometry = "Géométrie distante invalide : ";
inline constexpr std::string_view kLogKeyboardInterrupted = "Initialisation du clavier interrompue : ";
inline constexpr std::string_view kErrCaptureFailed = "Capture souris impossible : ";
inline constexpr std::string_view kLogSourceReadyPrefix = "Souris prête : franchis le bord ";
inline constexpr std::string_view kLogSourceReadyMiddle = " pour contrôler ";
inline constexpr std::string_view kLogCaptureEnded = "Le moteur de capture souris s’est arrêté";
inline constexpr std::string_view kLogEventNotSent = "Événement souris non transmis : ";
inline constexpr std::string_view kLogConnectionInterrupted = "Connexion souris interrompue : ";
inline constexpr std::string_view kLogCaptureStopIncomplete = "Arrêt de la capture souris incomplet : ";

}  // namespace vrel::engine
