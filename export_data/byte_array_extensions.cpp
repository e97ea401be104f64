/*
 * XORs two byte spans of equal length into a new vector; a length mismatch raises ArgumentError.
 */
#include "export_data/byte_array_extensions.h"

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Extensions {

std::vector<std::uint8_t> ByteArrayExtensions::XOR(std::span<const std::uint8_t> first,
                                                   std::span<const std::uint8_t> second) {
  // The check comes before the allocation, so a mismatch allocates nothing.
  if (first.size() != second.size()) throw ArgumentError("Both arrays should have the same length.");
  std::vector<std::uint8_t> result(first.size());
  for (std::size_t i = 0; i < first.size(); ++i) result[i] = static_cast<std::uint8_t>(first[i] ^ second[i]);
  return result;
}

}  // namespace Tolvar::Vexl::IFC::Extensions
