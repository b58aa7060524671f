// Representation formats: clipboard content richer than plain text or one image travels as a
// bundle of files, one per representation, named by the representation and holding its bytes
// in a portable form. The agent and the node share this one definition.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::clipboardformats {

// The representation names, in order of preference wherever one is picked among several.
inline constexpr std::array<std::string_view, 10> Names = {
    "document.pdf", "image.gif", "image.svg", "image.webp", "image.tiff",
    "image.jpeg",   "image.png", "text.rtf",  "text.html",  "text.txt",
};

// The largest representation, and the largest bundle in all.
inline constexpr size_t MaxBytes = 128u << 20;
// The largest representation whose name begins "text.".
inline constexpr size_t MaxTextBytes = 4u << 20;

// In memory a bundle maps representation names to their bytes.
using Bundle = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view kErrInvalidOrSize = "invalid clipboard representation or size";
inline constexpr std::string_view kErrInvalidRepresentation = "invalid clipboard representation";
inline constexpr std::string_view kErrInvalidBundle = "invalid clipboard representations";
inline constexpr std::string_view kErrUnknownOrDuplicate = "unknown or duplicate clipboard format";
inline constexpr std::string_view kErrBundleTooLarge = "clipboard representations exceed limit";
inline constexpr std::string_view kErrGrewBeyondLimit = "clipboard representation grew beyond limit";

// MaxTextBytes for a listed name beginning "text.", MaxBytes for the other listed names, 0 for
// any other name.
size_t Limit(std::string_view name);

// The data must be non-empty, within the name's limit and follow the name's content rule.
Result<void> Validate(std::string_view name, std::string_view data);

}  // namespace vrel::clipboardformats
