#include "common/identifier_digest.h"

// The direct SHA-1 functions, not the EVP interface: its first digest loads the library's
// configuration and providers, 3 to 5 ms of a run that takes 25 ms in all on a small model,
// while these call the same implementation without any of that. They are marked deprecated
// in OpenSSL 3 in favour of EVP, but remain part of its interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

namespace Tolvar::Vexl::IFC {

Sha1Bytes Sha1Digest::Bytes(std::string_view utf8) {
  Sha1Bytes out{};
  SHA_CTX context;
  if (SHA1_Init(&context) != 1 || SHA1_Update(&context, utf8.data(), utf8.size()) != 1 ||
      SHA1_Final(out.data(), &context) != 1) {
    throw std::runtime_error("SHA-1 digest failed.");
  }
  return out;
}

std::string Sha1Digest::Hex(std::string_view utf8) {
  const Sha1Bytes bytes = Bytes(utf8);
  return ToLowerHex(bytes.data(), bytes.size());
}

std::string ToLowerHex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string IdentifierDigest(std::string_view utf8) {
  Sha1Digest digest;
  return digest.Hex(utf8);
}

}  // namespace Tolvar::Vexl::IFC
