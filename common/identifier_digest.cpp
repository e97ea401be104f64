#include "common/identifier_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Tolvar::Vexl::IFC {

struct Sha1Digest::Context {
  EVP_MD_CTX* ctx = nullptr;
  EVP_MD* md = nullptr;
};

Sha1Digest::Sha1Digest() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  // Fetched once: the implicit fetch behind EVP_sha1() would take a lock on every digest.
  context_->md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  if (context_->ctx == nullptr || context_->md == nullptr) throw std::runtime_error("SHA-1 digest is not available.");
}

Sha1Digest::~Sha1Digest() {
  EVP_MD_CTX_free(context_->ctx);
  EVP_MD_free(context_->md);
}

Sha1Bytes Sha1Digest::Bytes(std::string_view utf8) {
  Sha1Bytes out{};
  unsigned int length = 0;
  if (EVP_DigestInit_ex(context_->ctx, context_->md, nullptr) != 1 ||
      EVP_DigestUpdate(context_->ctx, utf8.data(), utf8.size()) != 1 ||
      EVP_DigestFinal_ex(context_->ctx, out.data(), &length) != 1 || length != out.size()) {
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
