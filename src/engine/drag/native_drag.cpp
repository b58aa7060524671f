#include "engine/drag/native_drag.h"

#include <algorithm>
#include <cctype>

#include "base/json.h"

namespace vrel::engine {

namespace {

// Read like the other replies between nodes, but keys this side does not know are skipped.
constexpr json::Mode kDragPacketMode{.unknownKeys = json::UnknownKeys::kIgnore,
                                     .keyMatch = json::KeyMatch::kCaseInsensitive,
                                     .duplicates = json::Duplicates::kLastWins,
                                     .trailing = json::Trailing::kError,
                                     .invalidUtf8 = json::InvalidUtf8::kReplace};

}  // namespace

bool validDragID(std::string_view id) {
  return id.size() == 32 && std::ranges::all_of(id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, DragPacket& p) {
  auto o = TRY(json::ObjectReader::open(v, mode));
  TRY(o.field("id", p.id));
  TRY(o.field("revision", p.revision));
  return o.finish();
}

void encodeJson(json::Writer& w, const DragPacket& p) {
  auto o = w.object();
  o.field("id", p.id);
  o.omitEmpty("revision", p.revision);
}

std::string encodeDragPacket(const DragPacket& packet) {
  // A text and a number always encode.
  return json::encode(packet).value_or(std::string());
}

Result<DragPacket> decodeDragPacket(std::string_view data) { return json::decode<DragPacket>(data, kDragPacketMode); }

}  // namespace vrel::engine
