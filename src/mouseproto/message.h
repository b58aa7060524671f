// The frames of the live input channel, version 5: one record for every frame type and the
// rules each frame must satisfy before it is sent and after it is received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::mouseproto {

inline constexpr int64_t Version = 5;
// One line with its line feed.
inline constexpr size_t MaxFrameSize = 4096;
inline constexpr size_t NonceBytes = 32;
inline constexpr size_t ServerIDBytes = 16;
inline constexpr size_t EpochBytes = 16;
inline constexpr size_t ProofBytes = 32;
inline constexpr int64_t MaxMouseDelta = 32768;
inline constexpr int64_t MaxWheelDelta = 12000;

// The application protocol ids of the channel; only the first acknowledges heartbeats.
inline constexpr std::string_view ProtocolLive = "vrel-sync-mouse/5-live";
inline constexpr std::string_view Protocol = "vrel-sync-mouse/5";

// One frame. Every key but "v" and "type" is written only when set: "down" whenever it holds a
// value (false included), the others when they differ from zero, false and the empty text.
struct Message {
  int64_t Version = 0;
  std::string Type;
  bool Routed = false;
  std::string ClientNonce;  // raw standard Base64 of the byte fields below
  std::string ServerNonce;
  std::string ServerID;
  std::string Proof;
  std::string ReturnEdge;
  std::string Epoch;
  uint64_t Seq = 0;
  uint64_t ClientNanos = 0;
  uint64_t Cycle = 0;
  int32_t DX = 0;
  int32_t DY = 0;
  std::string Button;
  uint16_t KeyUsage = 0;
  std::optional<bool> Down;
  bool Repeat = false;
  std::string Text;
  std::string Action;
  int32_t Vertical = 0;
  int32_t Horizontal = 0;
  double Y = 0;
  std::string DragID;
  int32_t ScreenLeft = 0;
  int32_t ScreenTop = 0;
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  std::string Code;
  std::string Detail;

  // The rules of the frame's type, looking only at the fields that type uses.
  Result<void> Validate() const;

  bool operator==(const Message&) const = default;
};

// A frame of `type` at the current version, every other field unset.
Message frameOf(std::string_view type);

// "top", "bottom", "left" or "right".
bool ValidEdge(std::string_view edge);

}  // namespace vrel::mouseproto
