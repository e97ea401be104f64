#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Tolvar::Vexl::IFC::Extensions {

// Small functions on byte arrays.
class ByteArrayExtensions {
 public:
  // A new array whose byte i is first[i] ^ second[i]; neither input changes. Throws ArgumentError
  // "Both arrays should have the same length." when the lengths differ.
  static std::vector<std::uint8_t> XOR(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);
};

}  // namespace Tolvar::Vexl::IFC::Extensions
