#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tolvar::Vexl::IFC {

using Sha1Bytes = std::array<std::uint8_t, 20>;

// SHA-1 of short texts (identifiers) through OpenSSL. Hashing allocates nothing per text.
class Sha1Digest {
 public:
  // Digest of the bytes of `utf8` (the text's UTF-8 encoding, no byte-order mark).
  Sha1Bytes Bytes(std::string_view utf8);
  // The identifier form: 40 lower-case hexadecimal digits, two per byte in digest order.
  std::string Hex(std::string_view utf8);
};

// Writes bytes as lower-case hexadecimal, high nibble first, without separators.
std::string ToLowerHex(const std::uint8_t* bytes, std::size_t count);

// The identifier digest of a text, with a digest object of its own (for one-off use).
std::string IdentifierDigest(std::string_view utf8);

}  // namespace Tolvar::Vexl::IFC
