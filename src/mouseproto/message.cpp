#include "mouseproto/message.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/format.h"
#include "keymap/text.h"

namespace vrel::mouseproto {
namespace {

Result<void> base64Field(std::string_view name, std::string_view value, size_t length) {
  if (auto bytes = base64::decodeRaw(value); !value.empty() && bytes && bytes->size() == length) return ok();
  return Error(fmt::format("{} must be raw base64 encoding of exactly {} bytes", name, length));
}

Result<void> envelope(const Message& m) {
  TRY(base64Field("input epoch", m.Epoch, EpochBytes));
  if (m.Seq == 0) return Error("input message requires non-zero sequence");
  if (m.ClientNanos == 0) return Error("input message requires non-zero monotonic client time");
  return ok();
}

// The envelope, then a cycle that names a visit.
Result<void> visitEnvelope(const Message& m, std::string_view noCycle) {
  TRY(envelope(m));
  if (m.Cycle == 0) return Error(std::string(noCycle));
  return ok();
}

Result<void> edge(std::string_view value) {
  if (!ValidEdge(value)) return Error("unsupported screen edge " + quote(value));
  return ok();
}

Result<void> position(double y) {
  if (!std::isfinite(y) || y < 0 || y > 1) return Error("invalid normalized y coordinate " + formatFloat(y));
  return ok();
}

// Magnitudes in 64 bits, so the most negative 32-bit value is simply out of range.
bool within(int32_t value, int64_t limit) { return std::llabs(int64_t{value}) <= limit; }

bool isMouseButton(std::string_view b) {
  return b == "left" || b == "right" || b == "middle" || b == "x1" || b == "x2";
}

bool isAction(std::string_view a) {
  return a == "copy" || a == "paste" || a == "cut" || a == "undo" || a == "redo" || a == "select_all";
}

bool isDragID(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<void> validateEnter(const Message& m) {
  if (!m.ReturnEdge.empty() && !ValidEdge(m.ReturnEdge)) return Error("invalid entry edge");
  if (!m.DragID.empty() && !isDragID(m.DragID)) return Error("invalid drag ID");
  TRY(visitEnvelope(m, "enter message requires a non-zero cycle"));
  return position(m.Y);
}

Result<void> validateMove(const Message& m) {
  TRY(visitEnvelope(m, "move message requires a non-zero cycle"));
  if (m.DX == 0 && m.DY == 0) return Error("zero mouse movement is not transmitted");
  if (!within(m.DX, MaxMouseDelta) || !within(m.DY, MaxMouseDelta)) {
    return Error("mouse movement exceeds preview limit");
  }
  return ok();
}

Result<void> validateButton(const Message& m) {
  TRY(visitEnvelope(m, "button message requires a non-zero cycle"));
  if (!isMouseButton(m.Button)) return Error("unsupported mouse button " + quote(m.Button));
  if (!m.Down) return Error("button message requires down state");
  return ok();
}

Result<void> validateWheel(const Message& m) {
  TRY(visitEnvelope(m, "wheel message requires a non-zero cycle"));
  if (m.Vertical == 0 && m.Horizontal == 0) return Error("zero wheel movement is not transmitted");
  if (!within(m.Vertical, MaxWheelDelta) || !within(m.Horizontal, MaxWheelDelta)) {
    return Error("mouse wheel movement exceeds preview limit");
  }
  return ok();
}

Result<void> validateKey(const Message& m) {
  TRY(visitEnvelope(m, "key message requires a non-zero cycle"));
  if (m.KeyUsage < 4 || m.KeyUsage > 231) return Error("key message requires a supported physical HID usage");
  if (!m.Down) return Error("key message requires down state");
  if (m.Repeat && !*m.Down) return Error("key repeat is valid only for key-down");
  return ok();
}

Result<void> validateText(const Message& m) {
  TRY(visitEnvelope(m, "keyboard correction requires a non-zero cycle"));
  // A text may stand for one key, never for a modifier (224 and up).
  if (m.KeyUsage != 0 && (m.KeyUsage < 4 || m.KeyUsage > 223)) return Error("invalid text key identity");
  if (!keymap::ValidText(m.Text)) return Error("text requires 1..16 printable characters");
  return ok();
}

Result<void> validateAction(const Message& m) {
  TRY(visitEnvelope(m, "keyboard correction requires a non-zero cycle"));
  if (!isAction(m.Action)) return Error("unsupported keyboard action");
  return ok();
}

Result<void> validateKeyboardHold(const Message& m) {
  TRY(envelope(m));
  if (m.Cycle == 0 || !m.Down || m.Text.size() > 256) return Error("invalid keyboard hold notice");
  return ok();
}

Result<void> validatePointerResume(const Message& m) {
  TRY(visitEnvelope(m, "pointer resume requires cycle"));
  TRY(edge(m.ReturnEdge));
  return position(m.Y);
}

Result<void> validateExit(const Message& m) {
  TRY(visitEnvelope(m, "exit message requires a non-zero cycle"));
  return position(m.Y);
}

Result<void> validateLeave(const Message& m) {
  TRY(base64Field("leave epoch", m.Epoch, EpochBytes));
  if (m.Seq == 0) return Error("leave message requires sequence");
  if (m.Cycle == 0) return Error("leave message requires a non-zero cycle");
  return position(m.Y);
}

Result<void> validateHeartbeatAck(const Message& m) {
  TRY(base64Field("heartbeat epoch", m.Epoch, EpochBytes));
  if (m.Seq == 0) return Error("heartbeat acknowledgement requires sequence");
  return ok();
}

Result<void> validateReady(const Message& m) {
  constexpr int32_t kMaxScreen = 262144;
  if (m.ScreenWidth < 1 || m.ScreenWidth > kMaxScreen || m.ScreenHeight < 1 || m.ScreenHeight > kMaxScreen) {
    return Error("ready message requires positive screen bounds");
  }
  return ok();
}

Result<void> validateError(const Message& m) {
  if (m.Code.empty()) return Error("error message requires code");
  if (m.Code.size() > 64 || m.Detail.size() > 256) return Error("error message exceeds preview limits");
  return ok();
}

}  // namespace

bool ValidEdge(std::string_view edge) {
  return edge == "top" || edge == "bottom" || edge == "left" || edge == "right";
}

Result<void> Message::Validate() const {
  if (Version != mouseproto::Version) return Error(fmt::format("unsupported protocol version {}", Version));
  const std::string_view t = Type;
  if (t == "client_hello") {
    TRY(base64Field("client nonce", ClientNonce, NonceBytes));
    return edge(ReturnEdge);
  }
  if (t == "server_challenge") {
    TRY(base64Field("server nonce", ServerNonce, NonceBytes));
    return base64Field("server id", ServerID, ServerIDBytes);
  }
  if (t == "client_proof" || t == "server_proof") return base64Field("authentication proof", Proof, ProofBytes);
  if (t == "ready") return validateReady(*this);
  if (t == "enter") return validateEnter(*this);
  if (t == "move") return validateMove(*this);
  if (t == "button") return validateButton(*this);
  if (t == "wheel") return validateWheel(*this);
  if (t == "key") return validateKey(*this);
  if (t == "text") return validateText(*this);
  if (t == "action") return validateAction(*this);
  if (t == "heartbeat" || t == "release_all") return envelope(*this);
  if (t == "keyboard_hold") return validateKeyboardHold(*this);
  if (t == "pointer_pause") return visitEnvelope(*this, "pointer pause requires cycle");
  if (t == "pointer_resume") return validatePointerResume(*this);
  if (t == "exit") return validateExit(*this);
  if (t == "leave") return validateLeave(*this);
  if (t == "heartbeat_ack") return validateHeartbeatAck(*this);
  if (t == "error") return validateError(*this);
  return Error("unsupported message type " + quote(Type));
}

Message frameOf(std::string_view type) {
  Message m;
  m.Version = Version;
  m.Type = type;
  return m;
}

}  // namespace vrel::mouseproto
