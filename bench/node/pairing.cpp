// Pairing: from "pair" on A to "paired" on both computers, each user answering the prompt at
// once, beside one TLS 1.3 handshake (connection included) between the same endpoints.
#include <fmt/format.h>

#include <thread>

#include "bare_tls.h"
#include "scenarios.h"

namespace vrel::bench {

namespace {

Result<Nanos> pairOnce(TwoComputers& t) {
  TRY(t.b->ask("accept"));
  const size_t from = t.a->eventCount();
  std::thread answer([&] {
    auto at = t.a->waitFor(named("pair_prompt"), 30s, from);
    if (!at) return;
    engine::Command c;
    c.Command = "pair_decision";
    c.RequestID = textOf(t.a->event(*at), "request_id");
    c.Accept = true;
    (void)t.a->command(c);
  });
  const Nanos began = monotonicNanos();
  engine::Command pair;
  pair.Command = "pair";
  pair.PeerID = t.idB;
  auto asked = t.a->command(pair);
  auto pairedA = t.a->waitFor(named("paired"), 30s, from);
  answer.join();
  TRY(asked);
  if (!pairedA) return Error("A never paired");
  const Nanos onB = std::stoll(TRY(t.b->ask("paired")));
  return std::max(t.a->arrival(*pairedA), onB) - began;
}

Result<void> unpair(TwoComputers& t) {
  engine::Command c;
  c.Command = "unpair";
  c.PeerID = t.idB;
  TRY(t.a->command(c));
  TRY(t.b->ask("unpair " + t.a->id()));
  return ok();
}

}  // namespace

Result<void> benchPairing(const Settings& s, Table& table) {
  TwoComputers t = TRY(TwoComputers::make(s.folder + "/pairing", false));
  std::vector<Nanos> pairings, handshakes;
  for (int i = 0; i < s.pairRounds; ++i) {
    if (i > 0) TRY(unpair(t));
    pairings.push_back(TRY(pairOnce(t)));
  }
  for (int i = 0; i < 20; ++i) {
    const Nanos began = monotonicNanos();
    auto stream = TRY(dialEcho(t.a->engine().identity(), t.fingerprintB, t.echoAddress));
    handshakes.push_back(monotonicNanos() - began);
    stream->close();
  }
  const Summary p = summarize(pairings), h = summarize(handshakes);
  table.section(fmt::format("Pairing: \"pair\" to \"paired\" on both sides (median of {})", s.pairRounds));
  table.row("pairing, prompts answered at once", duration(p.p50), duration(h.p50) + " (one TLS 1.3 handshake)",
            ratioOf(static_cast<double>(p.p50), static_cast<double>(h.p50)));
  return ok();
}

}  // namespace vrel::bench
