/*
 * Computes the SHA-256 of a byte buffer with the platform's CNG functions and spells it as 64
 * lowercase hex digits. A step that fails turns ok false and skips the later ones; the handles are
 * still closed, and the result is an empty string.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "host/digest.h"

namespace pellamy {

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  unsigned char digest[32] = {};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // BCryptHashData takes at most a ULONG at a time.
  constexpr size_t kChunk = 1u << 30;
  // Empty input never enters the loop and gets the digest of zero bytes, not an empty string.
  for (size_t done = 0; ok && done < bytes.size(); done += kChunk) {
    const size_t n = bytes.size() - done < kChunk ? bytes.size() - done : kChunk;
    ok = BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + done), static_cast<ULONG>(n), 0) ==
         0;
  }
  ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    // High nibble first: the byte 0xA5 becomes "a5".
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

}  // namespace pellamy
