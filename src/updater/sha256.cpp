/*
 * Computes SHA-256 digests with OpenSSL and gives them as lowercase hex. A hash is fed in pieces
 * through update and closed by finish_hex; sha256_hex does this for a whole file in chunks, so the
 * file's size does not affect memory use.
 */
#include "updater/sha256.hpp"

#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "core/text.hpp"
#include "updater/regular_file.hpp"

namespace updater {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  if (size) EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // This ends the digest, and no method restarts it, so an object serves for one hash.
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xa3 becomes "a3".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

core::Result<std::string> sha256_hex(const std::filesystem::path& path) {
  QP_TRY_ASSIGN(RegularFile file, open_regular_file(path));
  Sha256 hash;
  QP_TRY(read_chunks(file, [&](const char* data, std::size_t n) {
    hash.update(data, n);
    return true;
  }));
  return hash.finish_hex();
}

// Hex digits may come in either case, so both sides are lowered.
bool sha256_equal(std::string_view a, std::string_view b) { return core::ascii_lower(a) == core::ascii_lower(b); }

}  // namespace updater
