#include "zipcodec/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace vrel::zipcodec::testing {
namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

void le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Sizes (zero in a local header whose descriptor follows the data) and, in the central
// directory, the local header's offset.
std::string zip64Extra(const RawEntry& e, bool central, std::uint64_t offset) {
  const bool known = central || (e.flags & kDataDescriptor) == 0;
  std::string extra;
  le(extra, 0x0001, 2);
  le(extra, central ? 24 : 16, 2);
  le(extra, known ? e.size : 0, 8);
  le(extra, known ? e.data.size() : 0, 8);
  if (central) le(extra, offset, 8);
  return extra;
}

}  // namespace

std::uint32_t crc32Of(std::string_view content) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

std::string deflated(std::string_view content) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

RawEntry storedEntry(std::string name, std::string_view content) {
  return RawEntry{.name = std::move(name), .data = std::string(content), .crc = crc32Of(content), .size = content.size()};
}

RawEntry deflatedEntry(std::string name, std::string_view content) {
  return RawEntry{.name = std::move(name),
                  .data = deflated(content),
                  .method = 8,
                  .crc = crc32Of(content),
                  .size = content.size()};
}

RawEntry folderEntry(std::string name) {
  RawEntry e = storedEntry(std::move(name), "");
  e.externalAttributes = (040755u << 16) | 0x10;
  return e;
}

RawEntry symlinkEntry(std::string name, std::string_view target) {
  RawEntry e = storedEntry(std::move(name), target);
  e.externalAttributes = 0120777u << 16;
  return e;
}

std::string rawZip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::vector<std::uint64_t> offsets;
  bool anyZip64 = false;
  for (const RawEntry& e : entries) {
    anyZip64 = anyZip64 || e.zip64;
    offsets.push_back(out.size());
    const bool descriptor = (e.flags & kDataDescriptor) != 0;
    const std::string extra = e.zip64 ? zip64Extra(e, false, 0) : "";
    le(out, 0x04034b50, 4);
    le(out, e.zip64 ? 45 : 20, 2);
    le(out, e.flags, 2);
    le(out, e.method, 2);
    le(out, 0, 2);     // time
    le(out, 0x21, 2);  // 1980-01-01
    le(out, descriptor ? 0 : e.crc, 4);
    le(out, e.zip64 ? kMax32 : (descriptor ? 0 : e.data.size()), 4);
    le(out, e.zip64 ? kMax32 : (descriptor ? 0 : e.size), 4);
    le(out, e.name.size(), 2);
    le(out, extra.size(), 2);
    out += e.name;
    out += extra;
    out += e.data;
    if (descriptor) {
      le(out, 0x08074b50, 4);
      le(out, e.crc, 4);
      le(out, e.data.size(), e.zip64 ? 8 : 4);
      le(out, e.size, e.zip64 ? 8 : 4);
    }
  }
  const std::uint64_t directoryStart = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    const std::string extra = e.zip64 ? zip64Extra(e, true, offsets[i]) : "";
    le(out, 0x02014b50, 4);
    le(out, e.madeBy, 2);
    le(out, e.zip64 ? 45 : 20, 2);
    le(out, e.flags, 2);
    le(out, e.method, 2);
    le(out, 0, 2);
    le(out, 0x21, 2);
    le(out, e.crc, 4);
    le(out, e.zip64 ? kMax32 : e.data.size(), 4);
    le(out, e.zip64 ? kMax32 : e.size, 4);
    le(out, e.name.size(), 2);
    le(out, extra.size(), 2);
    le(out, 0, 2);  // comment
    le(out, 0, 2);  // disk
    le(out, 0, 2);  // internal attributes
    le(out, e.externalAttributes, 4);
    le(out, e.zip64 ? kMax32 : offsets[i], 4);
    out += e.name;
    out += extra;
  }
  const std::uint64_t directorySize = out.size() - directoryStart;
  if (anyZip64) {
    const std::uint64_t zip64End = out.size();
    le(out, 0x06064b50, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, 0, 4);
    le(out, 0, 4);
    le(out, entries.size(), 8);
    le(out, entries.size(), 8);
    le(out, directorySize, 8);
    le(out, directoryStart, 8);
    le(out, 0x07064b50, 4);
    le(out, 0, 4);
    le(out, zip64End, 8);
    le(out, 1, 4);
  }
  le(out, 0x06054b50, 4);
  le(out, 0, 2);
  le(out, 0, 2);
  le(out, anyZip64 ? 0xFFFF : entries.size(), 2);
  le(out, anyZip64 ? 0xFFFF : entries.size(), 2);
  le(out, anyZip64 ? kMax32 : directorySize, 4);
  le(out, anyZip64 ? kMax32 : directoryStart, 4);
  le(out, 0, 2);
  return out;
}

}  // namespace vrel::zipcodec::testing
