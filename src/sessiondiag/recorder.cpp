#include "sessiondiag/recorder.h"

#include "base/files.h"
#include "base/format.h"
#include "base/task.h"
#include "sessiondiag/segments.h"
#include "sessiondiag/session_folder.h"

namespace vrel::sessiondiag {
namespace {

constexpr Duration kSyncInterval = 1s;
constexpr Duration kFlushRetry = 1ms;

struct SessionStarted {
  int64_t limitBytes = 0;
  std::string_view version;
};

void encodeJson(json::Writer& w, const SessionStarted& s) {
  auto o = w.object();
  o.field("limit_bytes", s.limitBytes);
  o.field("privacy", "metadata_only");
  o.field("schema", 1);
  o.field("version", s.version);
}

struct DroppedEvents {
  uint64_t count = 0;
};

void encodeJson(json::Writer& w, const DroppedEvents& d) {
  auto o = w.object();
  o.field("count", d.count);
}

}  // namespace

Recorder::Recorder(std::string dir, Options options, MonoTime startedMono, WallTime startedWall)
    : clock_(options.clock != nullptr ? *options.clock : systemClock()),
      options_(std::move(options)),
      dir_(std::move(dir)),
      startedMono_(startedMono),
      startedWall_(startedWall) {}

Recorder::~Recorder() {
  (void)Close();
  if (writer_.joinable()) writer_.join();
}

std::optional<std::string> Recorder::encodeLine(std::string_view event,
                                                const std::function<void(json::Writer&)>& data) const {
  const MonoTime now = clock_.now();
  const WallTime utc = clock_.wallNow();
  json::Writer w;
  {
    auto o = w.object();
    o.field("utc", formatTime(utc));
    o.field("elapsed_ms", std::chrono::duration_cast<std::chrono::milliseconds>(now - startedMono_).count());
    o.field("event", event);
    if (data) {
      w.key("data");
      data(w);
    }
  }
  auto text = std::move(w).finish();
  if (!text || text->size() > kMaxLineBytes) return std::nullopt;
  text->push_back('\n');
  return std::move(*text);
}

void Recorder::offer(std::optional<std::string> line) {
  if (!line) {
    dropped_.fetch_add(1);
    return;
  }
  std::lock_guard lock(mu_);
  if (closed_ || err_) return;
  if (!queue_.trySend(std::move(*line))) dropped_.fetch_add(1);
}

Result<void> Recorder::Flush() {
  auto reply = std::make_shared<FlushReply>();
  for (;;) {
    bool queued = false;
    {
      std::lock_guard lock(mu_);
      if (closed_) break;
      queued = queue_.trySend(reply);
    }
    if (queued) {
      // A request queued before a close is still answered while the writer drains.
      auto answer = reply->slot.receive(Context::background());
      if (answer && *answer) return **answer;
      return ok();
    }
    std::this_thread::sleep_for(kFlushRetry);
  }
  waitFirst({&done_});
  if (auto e = Error()) return *e;
  return ok();
}

Result<void> Recorder::Close() {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      closed_ = true;
      queue_.close();
    }
  }
  waitFirst({&done_});
  if (auto e = Error()) return *e;
  return ok();
}

std::optional<vrel::Error> Recorder::Error() const {
  std::lock_guard lock(mu_);
  return err_;
}

void Recorder::setError(const vrel::Error& error) {
  std::lock_guard lock(mu_);
  if (!err_) err_ = error;
}

void Recorder::runWriter(Segments& segments) {
  auto reportDrops = [&] {
    if (const uint64_t lost = dropped_.exchange(0); lost != 0) {
      if (auto line = encodeLine("events_dropped", [&](json::Writer& w) { w.write(DroppedEvents{lost}); })) {
        segments.write(*line);
      }
    }
  };
  MonoTime nextSync = clock_.now() + kSyncInterval;
  for (;;) {
    waitFirst({&queue_}, Deadline::at(nextSync), clock_);
    if (options_.beforeWriterTakes) options_.beforeWriterTakes();
    if (clock_.now() >= nextSync) {
      reportDrops();
      segments.sync();
      nextSync = clock_.now() + kSyncInterval;
    }
    // Nothing is queued after the close, so a closed queue found empty stays empty.
    const bool closed = queue_.closed();
    std::optional<Item> item = queue_.tryReceive();
    if (!item) {
      if (closed) break;
      continue;
    }
    reportDrops();
    if (const std::string* line = std::get_if<std::string>(&*item)) {
      segments.write(*line);
    } else {
      segments.sync();
      std::get<std::shared_ptr<FlushReply>>(*item)->slot.trySend(segments.failure());
    }
  }
  reportDrops();
  if (auto line = encodeLine("session_stopped", nullptr)) segments.write(*line);
  segments.sync();
}

void Recorder::writerMain(UniqueFd firstSegment) {
  Segments segments(dir_, std::move(firstSegment), options_.Limit, options_.Segment,
                    [this](const vrel::Error& e) { setError(e); });
  const bool ended = runGuarded("diagnostic writer", [&] { runWriter(segments); },
                                [this](std::string_view, std::string_view what) {
                                  drainAfterWriterFault(vrel::Error("diagnostic writer failed: " + std::string(what)));
                                });
  if (!ended) segments.fail(*Error());
  segments.finish();
  done_.close();
}

// The writer broke on a fault of its own: the session ends, and nobody is left waiting.
void Recorder::drainAfterWriterFault(const vrel::Error& fault) {
  setError(fault);
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    queue_.close();
  }
  while (auto item = queue_.tryReceive()) {
    if (auto* reply = std::get_if<std::shared_ptr<FlushReply>>(&*item)) (*reply)->slot.trySend(fault);
  }
}

Result<std::shared_ptr<Recorder>> Start(const std::string& root, std::string_view version, Options options) {
  if (options.Limit == 0) options.Limit = kDefaultLimit;
  if (options.Segment == 0) options.Segment = kDefaultSegment;
  if (options.Limit < 1024 || options.Segment < 512) return vrel::Error(kInvalidLimitsText);

  TRY(makeFolders(root, 0700));
  if (TRY(treeExceeds(root, kMaxRootBytes))) return vrel::Error(kRootTooLargeText);

  const Clock& clock = options.clock != nullptr ? *options.clock : systemClock();
  const MonoTime startedMono = clock.now();
  const WallTime startedWall = clock.wallNow();
  NewSession session = TRY(createSessionFolder(root, startedWall));

  std::shared_ptr<Recorder> recorder(new Recorder(session.dir, std::move(options), startedMono, startedWall));
  Recorder* r = recorder.get();
  r->writer_ = std::thread([r, first = std::move(session.firstSegment)]() mutable { r->writerMain(std::move(first)); });

  r->Record("session_started", SessionStarted{r->options_.Limit, version});
  if (auto flushed = r->Flush(); !flushed) {
    (void)r->Close();
    return flushed.error();
  }
  return recorder;
}

}  // namespace vrel::sessiondiag
