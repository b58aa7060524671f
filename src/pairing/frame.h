// The frames of the pairing channel: one JSON object per line, at most 4,096 bytes with its
// line feed, every frame written from the one record below with its keys in this order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace vrel::pairing {

inline constexpr int ProtocolVersion = 3;
inline constexpr std::string_view kProtocolID = "vrel-sync-pair/3";
inline constexpr size_t MaxFrameSize = 4096;

inline constexpr std::string_view kTypeHello = "pair_hello";
inline constexpr std::string_view kTypeChallenge = "pair_challenge";
inline constexpr std::string_view kTypeReveal = "pair_reveal";
inline constexpr std::string_view kTypeConfirm = "pair_confirm";
inline constexpr std::string_view kTypeCancel = "pair_cancel";
inline constexpr std::string_view kTypeRejected = "pair_rejected";
inline constexpr std::string_view kTypeSuccess = "pair_success";
inline constexpr std::string_view kTypeComplete = "pair_complete";

inline constexpr std::string_view kErrFrameTooLarge = "pairing frame exceeds limit";
inline constexpr std::string_view kErrFrameSize = "invalid pairing frame size";
inline constexpr std::string_view kErrVersionOrType = "invalid pairing message version or type";

// Every key is left out when empty, except "v" and "type".
struct Message {
  std::int64_t v = ProtocolVersion;
  std::string type{};
  std::string name{};
  std::string platform{};
  std::string nonce{};
  std::string request_id{};
  std::string code{};
  std::string secret{};
  std::string commitment{};
  std::string reason{};

  bool operator==(const Message&) const = default;
};

void encodeJson(json::Writer& w, const Message& m);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Message& m);

// The frame with its line feed; "pairing frame exceeds limit" when it would pass 4,096 bytes.
Result<std::string> encodeFrame(const Message& m);

// One line as the line reader delivers it (without its line feed): the first JSON value is
// decoded strictly (a key outside the record is an error) and the rest of the line ignored.
Result<Message> decodeFrame(std::string_view line);

// Decodes a fixed-length field: the URL-safe alphabet for the label "request id", the standard
// one otherwise, both without "="; "<label> must contain exactly <n> bytes" on any failure.
Result<std::string> decodeExact(std::string_view text, size_t length, std::string_view label);

}  // namespace vrel::pairing
