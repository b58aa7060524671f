// What a bulk transfer carries, described before its first byte: who sends it, for which
// clipboard revision, what kind of content, and every folder and file with its portable
// relative path and size. Both ends check it with ValidateManifest before anything touches
// the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vrel::clipboardproto {

inline constexpr size_t MaxEntries = 10000;                   // entries, and roots, of one manifest
inline constexpr std::int64_t MaxImageBytes = 134217728;      // one image, or one formats bundle in all
inline constexpr std::int64_t DefaultMaxBytes = 10737418240;  // where the caller gives no maximum

inline constexpr std::string_view kKindFiles = "files";
inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindFormats = "formats";

struct Entry {
  std::string Path{};     // "/" between segments; the first segment is a root
  std::int64_t Size = 0;  // 0 for a folder
  bool Directory = false;

  bool operator==(const Entry&) const = default;
};

struct Manifest {
  std::string Origin{};              // device id of the sending computer
  std::uint64_t Revision = 0;        // the sender's clipboard revision, never 0
  std::string Kind{};                // kKindFiles, kKindImage or kKindFormats
  std::vector<Entry> Entries{};      // parents before their contents
  std::vector<std::string> Roots{};  // the top-level names, each also an entry
  std::int64_t Total = 0;            // the sum of the entry sizes

  // The transfer id: "<origin>:<revision>".
  std::string ID() const;
  // HashText of the manifest as the frame writer encodes it.
  std::string Hash() const;

  bool operator==(const Manifest&) const = default;
};

// Every key is written, "directory" only when true.
void encodeJson(json::Writer& w, const Entry& e);
void encodeJson(json::Writer& w, const Manifest& m);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Entry& e);
Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Manifest& m);

// What the sender streams from.
struct Source {
  clipboardproto::Manifest Manifest{};
  std::vector<std::string> Paths{};  // the absolute local path of each entry, index for index

  bool operator==(const Source&) const = default;
};

// What the receiver hands to the engine once a transfer is complete.
struct Received {
  clipboardproto::Manifest Manifest{};
  std::string Directory{};           // the final local folder of the transfer
  std::vector<std::string> Paths{};  // each root inside it, in the order of Roots
};

}  // namespace vrel::clipboardproto
