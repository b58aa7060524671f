// Base64 and hex as the wire formats and stored files spell bytes. Bytes travel in
// std::string. Decoders skip line breaks (stored files may wrap long texts) and name the
// byte offset of the first bad character in their errors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vrel::base64 {

// Standard alphabet with "=" padding; the decoder requires the padding.
std::string encode(std::string_view bytes);
std::string encode(std::span<const std::uint8_t> bytes);
Result<std::string> decode(std::string_view text);

// Standard alphabet without padding; the decoder refuses "=".
std::string encodeRaw(std::string_view bytes);
std::string encodeRaw(std::span<const std::uint8_t> bytes);
Result<std::string> decodeRaw(std::string_view text);
// Decodes `text` over itself, leaving the bytes in it: a text of megabytes needs no second
// buffer. On failure `text` holds what was decoded so far in place of its digits.
Result<void> decodeRawInPlace(std::string& text);
// The number of digits encodeRaw makes of `bytes` bytes.
std::size_t encodedRawSize(std::size_t bytes);
// Appends encodeRaw(bytes) to `out`, where it is written at once: no second buffer of digits.
void appendRaw(std::string& out, std::string_view bytes);
// The same for a field of fixed length (a nonce, a proof): "expected <size> base64 bytes" for
// any other length or a text that does not decode.
Result<std::string> decodeRawExactly(std::string_view text, size_t size);

// URL-safe alphabet ("-" and "_") without padding.
std::string encodeRawUrl(std::string_view bytes);
std::string encodeRawUrl(std::span<const std::uint8_t> bytes);
Result<std::string> decodeRawUrl(std::string_view text);

}  // namespace vrel::base64

namespace vrel::hex {

// Lower-case digits.
std::string encode(std::string_view bytes);
std::string encode(std::span<const std::uint8_t> bytes);
// Either case; an odd length or another character is an error.
Result<std::string> decode(std::string_view text);

}  // namespace vrel::hex
