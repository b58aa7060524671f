// A diagnostic session on disk: timestamped metadata events as JSON lines in size-bounded
// segment files, written by one background writer so that callers never wait for the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "base/channel.h"
#include "base/clock.h"
#include "base/fd.h"
#include "base/json.h"
#include "base/result.h"
#include "sessiondiag/texts.h"

namespace vrel::sessiondiag {

class Segments;

inline constexpr int64_t kDefaultLimit = 256LL << 20;
inline constexpr int64_t kDefaultSegment = 16LL << 20;
inline constexpr int64_t kMaxRootBytes = 2LL << 30;
inline constexpr size_t kQueuePlaces = 2048;
inline constexpr size_t kMaxLineBytes = 16384;

struct Options {
  int64_t Limit = 0;    // bytes of the whole session; 0 for 256 MiB
  int64_t Segment = 0;  // bytes of one segment file; 0 for 16 MiB

  // Tests only: the clock of timestamps, elapsed times and the writer's one-second sync, and
  // a hook the writer calls before it takes each queued item (a test blocks in it to hold the
  // writer back).
  const Clock* clock = nullptr;
  std::function<void()> beforeWriterTakes{};
};

class Recorder {
 public:
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Closes the session if nobody did.
  ~Recorder();

  const std::string& Dir() const { return dir_; }
  WallTime Started() const { return startedWall_; }

  // Queues one event without waiting; a line over 16,384 bytes, one that cannot be encoded or
  // one that finds the queue full is counted and reported as "events_dropped". Lines offered
  // after Close or a failure of the writer are discarded.
  void Record(std::string_view event) { offer(encodeLine(event, nullptr)); }
  template <typename T>
  void Record(std::string_view event, const T& data) {
    offer(encodeLine(event, [&](json::Writer& w) { w.write(data); }));
  }

  // Waits until every event queued before the call is written and the segment is on disk;
  // the writer's failure, if any.
  Result<void> Flush();
  // Stops accepting events, lets the writer finish ("session_stopped") and returns its failure.
  // A second call waits for the same end and returns the same.
  Result<void> Close();
  // The writer's first failure so far.
  std::optional<vrel::Error> Error() const;
  // Ready once the writer has finished.
  const Selectable& Done() const { return done_; }

 private:
  struct FlushReply {
    Channel<std::optional<vrel::Error>> slot{1};
  };
  // A line to write, or a flush request waiting for its reply.
  using Item = std::variant<std::string, std::shared_ptr<FlushReply>>;

  friend Result<std::shared_ptr<Recorder>> Start(const std::string& root, std::string_view version,
                                                 Options options);
  Recorder(std::string dir, Options options, MonoTime startedMono, WallTime startedWall);

  // The whole line with its line feed, or nothing when it cannot be recorded.
  std::optional<std::string> encodeLine(std::string_view event,
                                        const std::function<void(json::Writer&)>& data) const;
  void offer(std::optional<std::string> line);
  void setError(const vrel::Error& error);
  void writerMain(UniqueFd firstSegment);
  void runWriter(Segments& segments);
  void drainAfterWriterFault(const vrel::Error& fault);

  const Clock& clock_;
  const Options options_;
  const std::string dir_;
  const MonoTime startedMono_;
  const WallTime startedWall_;

  Channel<Item> queue_{kQueuePlaces};
  Channel<bool> done_{1};  // closed when the writer has finished
  std::atomic<uint64_t> dropped_{0};

  mutable std::mutex mu_;  // guards closed_, err_ and the hand-off to queue_
  bool closed_ = false;
  std::optional<vrel::Error> err_;

  std::thread writer_;
};

// Starts a session in a new folder under `root`, which is created (0700) when missing; the
// whole tree under `root` must hold at most 2 GiB. The first line is "session_started".
Result<std::shared_ptr<Recorder>> Start(const std::string& root, std::string_view version, Options options);

}  // namespace vrel::sessiondiag
