/*
 * Checks that RGBA unpacks red from the top byte and alpha from the lowest, that packing
 * round-trips, and that alpha takes part in equality and hashing.
 */
#include "common/rgba.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace Tolvar::Vexl::IFC::Models {
namespace {

TEST(RGBA, FromUInt32UnpacksRedFromTheTopByte) {
  EXPECT_EQ(RGBA::FromUInt32(0x7A7A7AFF), (RGBA{122, 122, 122, 255}));
  EXPECT_EQ(RGBA::FromUInt32(0xFF000000), (RGBA{255, 0, 0, 0}));
  EXPECT_EQ(RGBA::FromUInt32(0x12345678).ToUInt32(), 0x12345678u);
}

TEST(RGBA, AlphaTakesPartInEqualityAndHash) {
  std::unordered_set<RGBA> set{RGBA{1, 2, 3, 4}, RGBA{1, 2, 3, 5}, RGBA{1, 2, 3, 4}};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Models
