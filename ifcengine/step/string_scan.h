#pragma once
// Finding the end of an ISO 10303-21 string literal.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace ifcengine::step {

// Given `pos` just past an opening quote, returns the position of the quote that closes the
// string, or npos when the bytes end first. A doubled quote ('') stays inside the string. The
// character after "\S\" is taken as it stands even when it is a quote: exporters write "\S\'"
// for U+00A7 without doubling the quote.
inline std::size_t findStringEnd(std::string_view bytes, std::size_t pos) {
  const char* data = bytes.data();
  const std::size_t n = bytes.size();
  while (pos < n) {
    char c = data[pos];
    if (c == '\'') {
      if (pos + 1 < n && data[pos + 1] == '\'') {
        pos += 2;
        continue;
      }
      return pos;
    }
    if (c == '\\') {
      if (pos + 3 < n && data[pos + 1] == 'S' && data[pos + 2] == '\\') pos += 4;
      else if (pos + 1 < n && data[pos + 1] == '\\') pos += 2;
      else ++pos;
      continue;
    }
    ++pos;
  }
  return std::string_view::npos;
}

}  // namespace ifcengine::step
