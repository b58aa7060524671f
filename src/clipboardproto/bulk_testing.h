// Test support for the bulk channels: source trees on disk, both ends run over loopback TLS,
// and what a receive folder holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/testing_temp_folder.h"
#include "base/utf8_path.h"
#include "clipboardproto/bulk_stream.h"
#include "clipboardproto/channel_testing.h"
#include "clipboardproto/source.h"

namespace vrel::clipboardproto::testing {

// `size` bytes that differ from file to file, so a digest or a mixed-up block shows.
inline std::string contentOf(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) % 256);
  return bytes;
}

inline void writeFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(utf8Path(path).parent_path());
  std::ofstream(utf8Path(path), std::ios::binary) << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names directly inside a folder, sorted; none when it does not exist.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

inline Source sourceOf(const std::vector<std::string>& paths, std::string_view kind = "files") {
  auto source = BuildSource(Context::background(), alice().ID, 1, kind, paths, 0);
  EXPECT_TRUE(source) << source.error().text();
  return std::move(source).value();
}

struct BulkOutcome {
  Result<void> sent = Error("not run");
  Result<void> received = Error("not run");
  std::optional<Received> applied;
};

struct BulkRun {
  BulkOptions sender{};
  BulkOptions receiver{};
  AcceptFunc accept{};
  ApplyFunc apply{};                   // called after the recording of what was applied
  const Context* senderCtx = nullptr;  // background when none
  const Context* receiverCtx = nullptr;
};

// Alice sends `source` to Bob's receive folder `cache`; each end closes its connection when
// it returns, as the engine does.
inline BulkOutcome runBulk(const Source& source, const std::string& cache, const BulkRun& run = {}) {
  lanline::testing::TlsPair pair = tlsPair(kBulkClipboardProtocol);
  const Context background = Context::background();
  BulkOutcome out;
  auto receiving = std::async(std::launch::async, [&] {
    auto r = ReceiveBulk(run.receiverCtx ? *run.receiverCtx : background, *pair.server, kSecret, bobServerID(), cache,
                         run.receiver, run.accept, [&](const Context& ctx, const Received& received) -> Result<void> {
                           out.applied = received;
                           return run.apply ? run.apply(ctx, received) : ok();
                         });
    pair.server->close();
    return r;
  });
  out.sent = SendBulk(run.senderCtx ? *run.senderCtx : background, *pair.client, kSecret, source, run.sender);
  pair.client->close();
  EXPECT_EQ(receiving.wait_for(2 * kHangBound), std::future_status::ready);
  out.received = receiving.get();
  return out;
}

}  // namespace vrel::clipboardproto::testing
