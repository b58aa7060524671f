#include "desktopgrid/grid_json.h"

namespace vrel::desktopgrid {

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, Screen& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("id", s.ID));
  TRY(r.field("name", s.Name));
  TRY(r.field("x", s.X));
  TRY(r.field("y", s.Y));
  TRY(r.field("width", s.Width));
  TRY(r.field("height", s.Height));
  return r.finish();
}

void encodeJson(json::Writer& w, const Screen& s) {
  auto o = w.object();
  o.field("id", s.ID);
  o.field("name", s.Name);
  o.field("x", s.X);
  o.field("y", s.Y);
  o.omitEmpty("width", s.Width);
  o.omitEmpty("height", s.Height);
}

Result<void> decodeJson(const json::Value& v, const json::Mode& mode, EdgeSegment& s) {
  auto r = TRY(json::ObjectReader::open(v, mode));
  TRY(r.field("peer_id", s.PeerID));
  TRY(r.field("edge", s.Edge));
  TRY(r.field("minimum", s.Minimum));
  TRY(r.field("maximum", s.Maximum));
  return r.finish();
}

void encodeJson(json::Writer& w, const EdgeSegment& s) {
  auto o = w.object();
  o.field("peer_id", s.PeerID);
  o.field("edge", s.Edge);
  o.field("minimum", s.Minimum);
  o.field("maximum", s.Maximum);
}

}  // namespace vrel::desktopgrid
