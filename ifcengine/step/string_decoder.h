#pragma once
// Decoding of ISO 10303-21 string literals to UTF-8.
//
// Handles the doubled quote (''), the doubled backslash (\\), \X\hh (one ISO 8859-1 byte),
// \X2\hhhh...\X0\ (UTF-16 code units), \X4\hhhhhhhh...\X0\ (UTF-32), \S\c (the ISO 8859 upper
// half of c, in the alphabet chosen by \P?\; alphabet A, ISO 8859-1, unless another is chosen)
// and \P?\ itself. Raw bytes above 0x7F, which the standard forbids but real exporters write,
// are taken as UTF-8 where they form valid UTF-8 and as ISO 8859-1 otherwise. Line breaks
// are kept. Safe on untrusted input: malformed escapes are kept as they stand.

#include <string>
#include <string_view>

namespace ifcengine::step {

// Appends the decoded form of `raw` (the bytes between the quotes) to `out`.
void decodeStepString(std::string_view raw, std::string& out);

// Appends code point `cp` as UTF-8 (invalid code points become U+FFFD).
void appendUtf8(char32_t cp, std::string& out);

}  // namespace ifcengine::step
