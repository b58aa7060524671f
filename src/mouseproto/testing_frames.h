// Well-formed frames of every type, for tests that change one field at a time.
#pragma once

#include <string>

#include "mouseproto/message.h"

namespace vrel::mouseproto::testing {

// Base64 of 16 zero bytes, 32 zero bytes.
inline const std::string kEpoch = "AAAAAAAAAAAAAAAAAAAAAA";
inline const std::string kNonce = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// The smallest valid frame of `type`: a visit's envelope for input frames, with the
// fields its rules require.
inline Message validFrame(const std::string& type) {
  Message m;
  m.Version = Version;
  m.Type = type;
  const auto input = [&](uint64_t cycle) {
    m.Epoch = kEpoch;
    m.Seq = 1;
    m.ClientNanos = 7;
    m.Cycle = cycle;
  };
  if (type == "client_hello") {
    m.ClientNonce = kNonce;
    m.ReturnEdge = "left";
  } else if (type == "server_challenge") {
    m.ServerNonce = kNonce;
    m.ServerID = kEpoch;
  } else if (type == "client_proof" || type == "server_proof") {
    m.Proof = kNonce;
  } else if (type == "ready") {
    m.ScreenWidth = 1920;
    m.ScreenHeight = 1080;
  } else if (type == "enter" || type == "exit") {
    input(1);
    m.Y = 0.5;
  } else if (type == "pointer_pause") {
    input(1);
  } else if (type == "move") {
    input(1);
    m.DX = 1;
  } else if (type == "button") {
    input(1);
    m.Button = "left";
    m.Down = true;
  } else if (type == "wheel") {
    input(1);
    m.Vertical = 120;
  } else if (type == "key") {
    input(1);
    m.KeyUsage = 4;
    m.Down = true;
  } else if (type == "text") {
    input(1);
    m.Text = "é";
  } else if (type == "action") {
    input(1);
    m.Action = "copy";
  } else if (type == "heartbeat" || type == "release_all") {
    input(0);
  } else if (type == "keyboard_hold") {
    input(1);
    m.Down = true;
    m.Text = "Bureau";
  } else if (type == "pointer_resume") {
    input(1);
    m.ReturnEdge = "right";
    m.Y = 0.25;
  } else if (type == "leave") {
    m.Epoch = kEpoch;
    m.Seq = 1;
    m.Cycle = 1;
    m.Y = 0.75;
  } else if (type == "heartbeat_ack") {
    m.Epoch = kEpoch;
    m.Seq = 1;
  } else if (type == "error") {
    m.Code = "session_busy";
  }
  return m;
}

inline const char* const kAllTypes[] = {
    "client_hello", "server_challenge", "client_proof", "server_proof", "ready", "enter", "move",
    "button", "wheel", "key", "text", "action", "heartbeat", "release_all", "keyboard_hold",
    "pointer_pause", "pointer_resume", "exit", "leave", "heartbeat_ack", "error",
};

}  // namespace vrel::mouseproto::testing
