#include "win/registry_hive.h"

#include <cstring>

#include "base/encoding.h"
#include "base/files.h"
#include "base/json.h"
#include "base/utf16.h"

namespace vrel::win::registry {

namespace {

// The registry of one computer holds a few keys of our programs; this bounds a damaged file.
constexpr size_t kMaxHiveFile = size_t{16} << 20;

// The file's form of a value and a key.
struct ValueRecord {
  std::string name;
  DWORD type = 0;
  std::string data;  // Base64
};

struct KeyRecord {
  std::string path;
  std::vector<ValueRecord> values;
};

struct HiveRecord {
  std::vector<KeyRecord> keys;
};

void encodeJson(json::Writer& w, const ValueRecord& v) {
  auto o = w.object();
  o.field("name", v.name);
  o.field("type", v.type);
  o.field("data", v.data);
}

void encodeJson(json::Writer& w, const KeyRecord& k) {
  auto o = w.object();
  o.field("path", k.path);
  o.field("values", k.values);
}

void encodeJson(json::Writer& w, const HiveRecord& h) {
  auto o = w.object();
  o.field("keys", h.keys);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, ValueRecord& out) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("name", out.name));
  TRY(r.field("type", out.type));
  TRY(r.field("data", out.data));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, KeyRecord& out) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("path", out.path));
  TRY(r.field("values", out.values));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, HiveRecord& out) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("keys", out.keys));
  return r.finish();
}

}  // namespace

std::u16string fold(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

Result<Hive> readHive(const std::string& file) {
  auto text = readFileBounded(file, kMaxHiveFile);
  if (!text) {
    if (text.error().is(kNotExist)) return Hive{};
    return text.error();
  }
  HiveRecord record = TRY(json::decode<HiveRecord>(*text, json::kStrict));
  Hive hive;
  for (const KeyRecord& k : record.keys) {
    Key key{utf16::fromUtf8(k.path), {}};
    for (const ValueRecord& v : k.values) {
      std::string bytes = TRY(base64::decode(v.data));
      RegistryValue value{v.type, std::vector<std::byte>(bytes.size())};
      std::memcpy(value.data.data(), bytes.data(), bytes.size());
      key.values.push_back(NamedValue{utf16::fromUtf8(v.name), std::move(value)});
    }
    hive[fold(key.path)] = std::move(key);
  }
  return hive;
}

Result<void> writeHive(const std::string& file, const Hive& hive) {
  HiveRecord record;
  for (const auto& [folded, key] : hive) {
    KeyRecord k{utf16::toUtf8(key.path), {}};
    for (const NamedValue& v : key.values) {
      std::string_view bytes(reinterpret_cast<const char*>(v.value.data.data()), v.value.data.size());
      k.values.push_back(ValueRecord{utf16::toUtf8(v.name), v.value.type, base64::encode(bytes)});
    }
    record.keys.push_back(std::move(k));
  }
  return replaceFile(file, TRY(json::encode(record)));
}

}  // namespace vrel::win::registry
