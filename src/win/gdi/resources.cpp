#include "win/gdi/resources.h"

#include <mutex>

namespace vrel::win::resources {

namespace {

struct Table {
  std::mutex mu;
  std::vector<Resource> all;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

Registration::Registration(std::initializer_list<Resource> resources) {
  Table& t = table();
  std::lock_guard lock(t.mu);
  t.all.insert(t.all.end(), resources.begin(), resources.end());
}

std::vector<std::string_view> iconGroup(uint16_t id) {
  Table& t = table();
  std::lock_guard lock(t.mu);
  std::vector<std::string_view> images;
  for (const Resource& r : t.all) {
    if (id != 0 && r.iconGroup == id) images.push_back(r.bytes);
  }
  return images;
}

std::optional<std::string_view> embeddedFile(std::string_view name) {
  Table& t = table();
  std::lock_guard lock(t.mu);
  for (const Resource& r : t.all) {
    if (r.iconGroup == 0 && r.name == name) return r.bytes;
  }
  return std::nullopt;
}

}  // namespace vrel::win::resources
