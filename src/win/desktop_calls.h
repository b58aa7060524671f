// The calls that an attached program hands to its desktop host unchanged: they read or change
// what the programs of one computer share (input state, windows, foreground, clipboard). The
// host runs the same Desktop member as the calling thread of that program, so both ends share
// one implementation; this file derives the wire form of each from its signature. The screens
// and the pointer speed, read on every injected move, and the key state, read key by key for
// all keys at a crossing, are mirrored in the program instead (FrameKind::kMetrics, kKeys).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "win/desktop.h"
#include "win/desktop_wire.h"
#include "win/errors.h"

namespace vrel::win {

template <auto... Methods>
struct CallList {};

using SharedCalls = CallList<
    &Desktop::sendInput, &Desktop::getCursorPos, &Desktop::setCursorPos, &Desktop::magInitialize, &Desktop::magUninitialize,
    &Desktop::magShowSystemCursor, &Desktop::getForegroundWindow, &Desktop::setForegroundWindow,
    &Desktop::getWindowThreadProcessId, &Desktop::getKeyboardLayout, &Desktop::windowFromPoint,
    &Desktop::queryFullProcessImageName, &Desktop::showWindow, &Desktop::showWindowAsync, &Desktop::isIconic,
    &Desktop::isWindowVisible, &Desktop::setLayeredWindowAttributes, &Desktop::getClassName, &Desktop::getParent,
    &Desktop::getGUIThreadInfo, &Desktop::shQueryUserNotificationState, &Desktop::openClipboard,
    &Desktop::closeClipboard, &Desktop::emptyClipboard, &Desktop::isClipboardFormatAvailable,
    &Desktop::enumClipboardFormats, &Desktop::countClipboardFormats, &Desktop::getClipboardSequenceNumber,
    &Desktop::registerClipboardFormat, &Desktop::getClipboardFormatName, &Desktop::getClipboardOwner,
    &Desktop::registerHotKey, &Desktop::unregisterHotKey, &Desktop::clientToScreen, &Desktop::shellExecute,
    &Desktop::registerWindowMessage>;

namespace wire {

// How a parameter travels and is held at the host.
template <typename P>
struct Stored {
  using type = std::remove_cvref_t<P>;
};
template <>
struct Stored<std::u16string_view> {
  using type = std::u16string;
};
template <>
struct Stored<std::span<const INPUT>> {
  using type = std::vector<INPUT>;
};
template <typename P>
using StoredT = typename Stored<P>::type;

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

template <typename T>
void put(WireWriter& w, const T& value) {
  if constexpr (IsResult<T>::value) {
    w.put(value.has_value());
    if (!value) {
      w.putError(value.error());
    } else if constexpr (!std::is_void_v<typename T::value_type>) {
      put(w, *value);
    }
  } else if constexpr (std::is_same_v<T, std::span<const INPUT>>) {
    w.put(static_cast<uint32_t>(value.size()));
    for (const INPUT& in : value) w.put(in);
  } else if constexpr (std::is_same_v<T, std::u16string_view> || std::is_same_v<T, std::u16string>) {
    w.put(std::u16string_view(value));
  } else {
    w.put(value);
  }
}

template <typename T>
T get(WireReader& r) {
  if constexpr (IsResult<T>::value) {
    if (!r.get<bool>()) return r.error();
    if constexpr (std::is_void_v<typename T::value_type>) {
      return ok();
    } else {
      return get<typename T::value_type>(r);
    }
  } else if constexpr (std::is_same_v<T, std::vector<INPUT>>) {
    std::vector<INPUT> out(std::min<uint32_t>(r.get<uint32_t>(), kMaxFrameBytes / sizeof(INPUT)));
    for (INPUT& in : out) in = r.get<INPUT>();
    return out;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    return r.text16();
  } else {
    return r.get<T>();
  }
}

// What a call answers when the host cannot be reached, or when its arguments do not read:
// the failure value of its kind.
template <typename R>
R failure(Error err) {
  if constexpr (IsResult<R>::value) {
    return err;
  } else {
    return R{};
  }
}
template <typename R>
R unreachable() {
  return failure<R>(Error("the desktop host is gone"));
}

template <typename P>
inline constexpr bool kOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

}  // namespace wire

template <auto M>
struct SharedCall;

template <typename R, typename... P, R (Desktop::*M)(P...)>
struct SharedCall<M> {
  using Return = R;

  // The host's side: reads the arguments, runs the member and writes the result, then the
  // out-parameters.
  static void serve(Desktop& desktop, WireReader& in, WireWriter& out) {
    std::tuple<wire::StoredT<P>...> args{wire::get<wire::StoredT<P>>(in)...};
    // A malformed request runs nothing.
    R result = in.failed() ? wire::failure<R>(systemError(ERROR_INVALID_PARAMETER))
                           : std::apply([&](auto&... a) { return (desktop.*M)(a...); }, args);
    wire::put(out, result);
    putOut(out, args, std::index_sequence_for<P...>{});
  }

  // The program's side: `send` takes what fills the request with the arguments and answers
  // the response's payload, or nullopt when the host cannot be reached.
  template <typename Send>
  static R forward(Send&& send, P... args) {
    std::optional<WirePayload> payload =
        send([&](WireWriter& w) { (wire::put(w, static_cast<const std::remove_cvref_t<P>&>(args)), ...); });
    if (!payload) return wire::unreachable<R>();
    WireReader answer(*payload);
    R result = wire::get<R>(answer);
    (takeOut<P>(answer, args), ...);
    if (answer.failed()) return wire::unreachable<R>();
    return result;
  }

 private:
  template <typename Tuple, size_t... I>
  static void putOut(WireWriter& out, const Tuple& args, std::index_sequence<I...>) {
    (putOutOne<P>(out, std::get<I>(args)), ...);
  }
  template <typename Q, typename A>
  static void putOutOne(WireWriter& out, const A& arg) {
    if constexpr (wire::kOut<Q>) wire::put(out, arg);
  }
  template <typename Q, typename A>
  static void takeOut(WireReader& in, A& arg) {
    if constexpr (wire::kOut<Q>) arg = wire::get<wire::StoredT<Q>>(in);
  }
};

namespace wire {

template <auto M, auto... Ms>
constexpr uint16_t indexIn(CallList<Ms...>) {
  uint16_t index = 0;
  bool found = false;
  ((found = found || std::is_same_v<std::integral_constant<decltype(M), M>, std::integral_constant<decltype(Ms), Ms>>,
    index = static_cast<uint16_t>(index + (found ? 0 : 1))),
   ...);
  return found ? index : UINT16_MAX;
}

template <auto... Ms>
bool serveIn(CallList<Ms...>, uint16_t index, Desktop& desktop, WireReader& in, WireWriter& out) {
  uint16_t i = 0;
  return ((index == i++ ? (SharedCall<Ms>::serve(desktop, in, out), true) : false) || ...);
}

}  // namespace wire

// The op of a shared call.
template <auto M>
constexpr uint16_t sharedCallOp() {
  constexpr uint16_t index = wire::indexIn<M>(SharedCalls{});
  static_assert(index != UINT16_MAX, "not a shared call");
  return static_cast<uint16_t>(static_cast<uint16_t>(HostOp::kFirstSharedCall) + index);
}

// Serves a shared call at the host; false for an op that is none.
inline bool serveSharedCall(uint16_t op, Desktop& desktop, WireReader& in, WireWriter& out) {
  if (op < static_cast<uint16_t>(HostOp::kFirstSharedCall)) return false;
  return wire::serveIn(SharedCalls{}, static_cast<uint16_t>(op - static_cast<uint16_t>(HostOp::kFirstSharedCall)),
                       desktop, in, out);
}

}  // namespace vrel::win
