#include "nativekeys/scancode_map.h"

#include <fmt/format.h>

#include <set>

#include "base/crypto.h"
#include "base/encoding.h"

namespace vrel::nativekeys {
namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kCountBytes = 4;
constexpr size_t kEntryBytes = 4;
constexpr size_t kMinMapBytes = kHeaderBytes + kCountBytes + kEntryBytes;

uint32_t readU32(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(data[at + i])) << (8 * i);
  return v;
}

void putU32(std::string& data, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Mapping {
  uint16_t newCode;
  uint16_t source;
};

Mapping mappingAt(const std::string& data, size_t index) {
  const uint32_t entry = readU32(data, kHeaderBytes + kCountBytes + kEntryBytes * index);
  return {static_cast<uint16_t>(entry & 0xFFFF), static_cast<uint16_t>(entry >> 16)};
}

std::string mappingBytes(uint16_t source, uint16_t newCode) {
  std::string entry(kEntryBytes, '\0');
  putU32(entry, 0, uint32_t(newCode) | (uint32_t(source) << 16));
  return entry;
}

std::string emptyMap() {
  std::string map(kMinMapBytes, '\0');
  putU32(map, kHeaderBytes, 1);
  return map;
}

bool involvesSwappedKeys(uint16_t code) { return code == squareScan || code == lessScan; }

}  // namespace

std::string Snapshot::Fingerprint() const {
  Sha256 hash;
  hash.update(std::string(1, Present ? '\x01' : '\x00'));
  hash.update(Data);
  return hex::encode(hash.finish());
}

Result<void> validate(const Snapshot& s) {
  if (!s.Present) {
    if (!s.Data.empty()) return Error(kErrDataWithoutValue);
    return ok();
  }
  const std::string& d = s.Data;
  if (d.size() < kMinMapBytes || d.find_first_not_of('\0', 0) < kHeaderBytes) return Error(kErrHeader);
  const uint32_t count = readU32(d, kHeaderBytes);
  if (count == 0 || count > kMaxMapCount || d.size() != kEntryBytes * size_t(count) + kHeaderBytes + kCountBytes ||
      readU32(d, d.size() - kEntryBytes) != 0) {
    return Error(kErrLength);
  }
  std::set<uint16_t> sources;
  for (size_t i = 0; i + 1 < count; ++i) {
    const uint16_t source = mappingAt(d, i).source;
    if (source == 0 || !sources.insert(source).second) return Error(kErrSource);
  }
  return ok();
}

Result<Snapshot> SwapISO(const Snapshot& before) {
  TRY(validate(before));
  std::string map = before.Present ? before.Data : emptyMap();
  const uint32_t count = readU32(map, kHeaderBytes);
  if (count > kMaxMapCount - 2) return Error(kErrTooManyMappings);
  for (size_t i = 0; i + 1 < count; ++i) {
    const Mapping m = mappingAt(map, i);
    if (involvesSwappedKeys(m.source) || involvesSwappedKeys(m.newCode)) {
      return Error(fmt::format(kErrKeysInvolvedFormat, m.source, m.newCode));
    }
  }
  map.resize(map.size() - kEntryBytes);  // the terminator goes after the new mappings
  map += mappingBytes(squareScan, lessScan);
  map += mappingBytes(lessScan, squareScan);
  map += std::string(kEntryBytes, '\0');
  putU32(map, kHeaderBytes, count + 2);
  return Snapshot{.Present = true, .Data = std::move(map)};
}

}  // namespace vrel::nativekeys
