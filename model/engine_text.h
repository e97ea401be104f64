#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text conversions at the engine's C boundary: the system keeps UTF-8, the engine takes and gives
// NUL-terminated UTF-16 (little-endian in memory on this platform, no byte-order mark).
namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText {

// UTF-8 to UTF-16. Malformed UTF-8 sequences become U+FFFD.
std::u16string ToUtf16(std::string_view utf8);

// Copies an engine text at once: a null pointer is an absent text, distinct from the empty one.
// Unpaired surrogates become U+FFFD.
std::optional<std::string> FromUtf16(const char16_t* utf16);

// True for an absent text, an empty one, or one made only of Unicode white space.
bool IsBlank(const std::optional<std::string>& text);

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText
