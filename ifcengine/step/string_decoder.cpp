/*
 * Turns the bytes between the quotes of an ISO 10303-21 string into UTF-8 in a single pass.
 * decodeStepString copies ASCII, undoubles quotes and backslashes, and hands each backslash escape
 * to a branch that consumes all of it. Raw high bytes are kept when utf8SequenceLength accepts
 * them as UTF-8; otherwise they are re-encoded as ISO 8859-1. readHex returns -1 on bad digits,
 * and the caller then falls back to copying the backslash. appendUtf8 encodes every code point the
 * decoder builds, so invalid values become U+FFFD in one place.
 */
#include "ifcengine/step/string_decoder.h"

#include <cstdint>

namespace ifcengine::step {
namespace {

// Value of one hex digit in either letter case, or -1, which readHex treats as failure.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `count` hex digits at raw[pos]; -1 when they are not all hex digits.
long long readHex(std::string_view raw, std::size_t pos, std::size_t count) {
  // Too few bytes left counts as failure, so a truncated escape at the end never reads past raw.
  if (pos + count > raw.size()) return -1;
  long long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int d = hexDigit(raw[pos + i]);
    if (d < 0) return -1;
    // At most 8 digits are asked for, so the value fits easily; e.g. "00E9" gives 233.
    value = value * 16 + d;
  }
  return value;
}

// Length of the valid UTF-8 sequence starting at raw[pos], or 0.
std::size_t utf8SequenceLength(std::string_view raw, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
  unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t cp = 0;
  // Rejecting 0xC0, 0xC1 and 0xF5 upward excludes leads that can only begin overlong or
  // out-of-range sequences.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of raw is invalid, so its lead byte falls back to ISO 8859-1.
  if (pos + length > raw.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Refuses overlong three- and four-byte forms, values above U+10FFFF and encoded surrogates;
  // e.g. E0 80 80 assembles 0 and is refused.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

void appendUtf8(char32_t cp, std::string& out) {
  // UTF-8 cannot carry these values, so replacing them keeps the output valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // E.g. U+1F600 gives F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void decodeStepString(std::string_view raw, std::string& out) {
  std::size_t pos = 0;
  const std::size_t n = raw.size();
  while (pos < n) {
    unsigned char c = static_cast<unsigned char>(raw[pos]);
    if (c == '\'') {
      out.push_back('\'');
      // A lone quote is copied once and scanning moves on, so no byte is dropped.
      pos += (pos + 1 < n && raw[pos + 1] == '\'') ? 2 : 1;
      continue;
    }
    if (c >= 0x80) {
      std::size_t length = utf8SequenceLength(raw, pos);
      if (length > 0) {
        out.append(raw.substr(pos, length));
        pos += length;
      } else {
        // c is below 0x100, so as ISO 8859-1 it is its own code point; e.g. 0xE9 becomes C3 A9.
        appendUtf8(c, out);  // ISO 8859-1
        ++pos;
      }
      continue;
    }
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    // Escapes. Anything unrecognised is kept as it stands.
    std::string_view rest = raw.substr(pos);
    if (rest.starts_with("\\\\")) {
      out.push_back('\\');
      pos += 2;
    } else if (rest.starts_with("\\X\\")) {
      // If the two digits are missing, only the backslash is emitted, and the following "X\" then
      // copies through as plain text.
      long long value = readHex(raw, pos + 3, 2);
      if (value < 0) {
        out.push_back('\\');
        ++pos;
        continue;
      }
      appendUtf8(static_cast<char32_t>(value), out);
      pos += 5;
    } else if (rest.starts_with("\\X2\\") || rest.starts_with("\\X4\\")) {
      std::size_t digits = rest[2] == '2' ? 4 : 8;
      std::size_t p = pos + 4;
      char32_t high_surrogate = 0;
      while (true) {
        if (raw.substr(p).starts_with("\\X0\\")) {
          p += 4;
          break;
        }
        long long value = readHex(raw, p, digits);
        if (value < 0) break;  // unterminated: stop at what could be read
        p += digits;
        char32_t unit = static_cast<char32_t>(value);
        // A high surrogate waits for its partner; a second high surrogate in a row flushes the
        // first as U+FFFD.
        if (digits == 4 && unit >= 0xD800 && unit <= 0xDBFF) {
          if (high_surrogate) appendUtf8(0xFFFD, out);
          high_surrogate = unit;
          continue;
        }
        if (digits == 4 && unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate) {
          // E.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          appendUtf8(0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00), out);
          high_surrogate = 0;
          continue;
        }
        if (high_surrogate) {
          appendUtf8(0xFFFD, out);
          high_surrogate = 0;
        }
        appendUtf8(unit, out);
      }
      if (high_surrogate) appendUtf8(0xFFFD, out);
      // After a stop at a non-hex byte, decoding resumes there as ordinary text.
      pos = p;
    } else if (rest.starts_with("\\S\\") && rest.size() >= 4) {
      // Sets the top bit of c and reads the result as ISO 8859-1; e.g. \S\E (0x45) becomes U+00C5.
      appendUtf8(static_cast<char32_t>(static_cast<unsigned char>(rest[3]) | 0x80), out);
      pos += 4;
    } else if (rest.size() >= 4 && rest[1] == 'P' && rest[3] == '\\' && rest[2] >= 'A' && rest[2] <= 'I') {
      // The switch writes nothing.
      pos += 4;  // alphabet switch; upper halves are read as ISO 8859-1
    } else {
      out.push_back('\\');
      ++pos;
    }
  }
}

}  // namespace ifcengine::step
