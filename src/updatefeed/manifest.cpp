#include "updatefeed/manifest.h"

namespace vrel::updatefeed {
namespace {

constexpr json::Mode kManifestMode{.keyMatch = json::KeyMatch::kCaseInsensitive};

bool onlyWhiteSpace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string encodeOrDie(const Manifest& m) {
  // Only texts and integers: the writer cannot refuse them.
  return json::encode(m).value();
}

}  // namespace

void encodeJson(json::Writer& w, const Artifact& a) {
  auto o = w.object();
  o.field("platform", a.platform);
  o.field("url", a.url);
  o.field("sha256", a.sha256);
  o.field("size", a.size);
  o.field("signature", a.signature);
}

void encodeJson(json::Writer& w, const Manifest& m) {
  auto o = w.object();
  o.field("schema", m.schema);
  o.field("channel", m.channel);
  o.field("version", m.version);
  o.field("published_at", m.publishedAt);
  o.omitEmpty("expires_at", m.expiresAt);
  o.field("notes", m.notes);
  o.field("artifacts", m.artifacts);
  o.field("signature", m.signature);
}

void encodeJson(json::Writer& w, const CheckResult& r) {
  auto o = w.object();
  o.field("available", r.available);
  o.field("current_version", r.currentVersion);
  o.omitEmpty("version", r.version);
  o.omitEmpty("notes", r.notes);
  o.omitEmpty("manifest_url", r.manifestURL);
  o.field("artifact", r.artifact);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Artifact& a) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("platform", a.platform));
  TRY(r.field("url", a.url));
  TRY(r.field("sha256", a.sha256));
  TRY(r.field("size", a.size));
  TRY(r.field("signature", a.signature));
  return r.finish();
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Manifest& m) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("schema", m.schema));
  TRY(r.field("channel", m.channel));
  TRY(r.field("version", m.version));
  TRY(r.field("published_at", m.publishedAt));
  TRY(r.field("expires_at", m.expiresAt));
  TRY(r.field("notes", m.notes));
  TRY(r.field("artifacts", m.artifacts));
  TRY(r.field("signature", m.signature));
  return r.finish();
}

std::string serializeManifest(const Manifest& m) { return encodeOrDie(m); }

std::string manifestPayload(const Manifest& m) {
  Manifest unsigned_ = m;
  unsigned_.signature.clear();
  return encodeOrDie(unsigned_);
}

Result<DecodedManifest> decodeManifest(std::string_view text) {
  const json::Prefix first = TRY(json::parseFirst(text, kManifestMode.invalidUtf8));
  DecodedManifest out;
  TRY(json::decodeValue(first.value, kManifestMode, out.manifest));
  out.trailingData = !onlyWhiteSpace(text.substr(first.end));
  return out;
}

}  // namespace vrel::updatefeed
