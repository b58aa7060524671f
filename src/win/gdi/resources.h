// Resources embedded into a program by the build (vrel_embed_resources in
// cmake/EmbedResources.cmake): icon groups by id, each a set of PNG images, and named files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace vrel::win::resources {

struct Resource {
  uint16_t iconGroup = 0;  // 0: a named file
  std::string_view name;   // the file's name, or the image's source name in an icon group
  std::string_view bytes;
};

// Made by the generated source of each embedding, at the program's start.
struct Registration {
  Registration(std::initializer_list<Resource> resources);
};

// The images of an icon group, in the order the build listed them.
std::vector<std::string_view> iconGroup(uint16_t id);
std::optional<std::string_view> embeddedFile(std::string_view name);

}  // namespace vrel::win::resources
