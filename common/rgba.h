#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tolvar::Vexl::IFC::Models {

// A colour as four bytes; equal when all four agree.
struct RGBA {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;

  // Unpacks 0xRRGGBBAA (red in the most significant byte). Accepts every value.
  static constexpr RGBA FromUInt32(std::uint32_t packed) {
    return RGBA{static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
                static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
  }
  constexpr std::uint32_t ToUInt32() const {
    return (std::uint32_t{R} << 24) | (std::uint32_t{G} << 16) | (std::uint32_t{B} << 8) | std::uint32_t{A};
  }
  friend constexpr bool operator==(const RGBA&, const RGBA&) = default;
};

}  // namespace Tolvar::Vexl::IFC::Models

template <>
struct std::hash<Tolvar::Vexl::IFC::Models::RGBA> {
  std::size_t operator()(const Tolvar::Vexl::IFC::Models::RGBA& c) const noexcept {
    return std::hash<std::uint32_t>{}(c.ToUInt32());
  }
};
