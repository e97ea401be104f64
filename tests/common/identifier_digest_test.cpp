#include "common/identifier_digest.h"

#include <gtest/gtest.h>

namespace Tolvar::Vexl::IFC {
namespace {

TEST(IdentifierDigest, KnownVectors) {
  struct Case { const char* text; const char* hex; };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},  // empty input still has a digest
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"\xC3\xA9", "bf15be717ac1b080b4f1c456692825891ff5073d"},  // UTF-8 bytes of U+00E9, not Latin-1
      // 56 bytes: the length no longer fits the block, the end takes a second one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // 112 bytes: a whole block before the end.
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
  };
  Sha1Digest digest;
  for (const Case& c : cases) {
    EXPECT_EQ(digest.Hex(c.text), c.hex) << c.text;  // reused context gives the same as a fresh one
    EXPECT_EQ(IdentifierDigest(c.text), c.hex) << c.text;
  }
}

TEST(IdentifierDigest, MillionBytes) {
  EXPECT_EQ(Sha1Digest().Hex(std::string(1'000'000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(IdentifierDigest, LowerHexHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(ToLowerHex(bytes, 4), "000fa0ff");
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC
