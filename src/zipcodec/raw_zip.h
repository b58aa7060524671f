// Test support: zip archives assembled byte by byte, so tests can state exactly what an
// archive records (names, sizes, CRC-32, flags, modes, data descriptors, zip64).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::zipcodec::testing {

struct RawEntry {
  std::string name;
  std::string data;            // the bytes as stored (deflated for method 8)
  std::uint16_t method = 0;    // 0 stored, 8 deflated
  std::uint32_t crc = 0;       // as recorded
  std::uint64_t size = 0;      // uncompressed size as recorded
  std::uint16_t flags = 0x0800;  // UTF-8 names; bit 0 encrypted, bit 3 data descriptor
  std::uint16_t madeBy = 0x031e;  // Unix, version 3.0
  std::uint32_t externalAttributes = 0100644u << 16;
  bool zip64 = false;  // sizes and offset in zip64 extra fields, with zip64 end records
};

inline constexpr std::uint16_t kDataDescriptor = 0x0008;
inline constexpr std::uint16_t kEncrypted = 0x0001;

std::uint32_t crc32Of(std::string_view content);
// Raw deflate of `content`.
std::string deflated(std::string_view content);

// Entries recording their content truthfully.
RawEntry storedEntry(std::string name, std::string_view content);
RawEntry deflatedEntry(std::string name, std::string_view content);
RawEntry folderEntry(std::string name);  // name ends in "/"
RawEntry symlinkEntry(std::string name, std::string_view target);

// The archive: local headers and data (and descriptors), central directory, end records.
std::string rawZip(const std::vector<RawEntry>& entries);

}  // namespace vrel::zipcodec::testing
