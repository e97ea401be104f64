#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text conversions at the engine's C boundary: the system keeps UTF-8, the engine takes and gives
// NUL-terminated UTF-16 (little-endian in memory on this platform, no byte-order mark).
namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText {

// UTF-8 to UTF-16. Malformed UTF-8 sequences become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);

// A file path to UTF-16 without loss: valid UTF-8 converts as by ToUtf16, and each byte that is
// no part of valid UTF-8 (a Latin-1 name, which the file system allows) becomes a lone low
// surrogate U+DC80..U+DCFF (U+DC00 plus the byte), which the engine turns back into that byte
// when it opens the path.
std::u16string PathToUtf16(std::string_view path);

// Copies an engine text at once: a null pointer is an absent text, distinct from the empty one.
// Unpaired surrogates become U+FFFD.
std::optional<std::string> FromUtf16(const char16_t* utf16);

// True for an absent text, an empty one, or one made only of Unicode white space.
bool IsBlank(const std::optional<std::string>& text);

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText
