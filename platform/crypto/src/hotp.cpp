// HOTP: HMAC-SHA1 of the counter (8 bytes, most significant first) keyed by
// the token, cut to a 31-bit number at the offset the last byte names, and
// reduced to the wanted digits.
#include "cryptohotp.h"

#include <cstring>

#include <openssl/crypto.h>

namespace platform_crypto
{
namespace
{
constexpr size_t kBlock = 64;
constexpr DWORD kSha1Size = 20;

// Hashes a followed by b. The handle is destroyed whether or not the hash calls succeed.
bool sha1(HCRYPTPROV provider, const uint8_t* a, DWORD aLength, const uint8_t* b, DWORD bLength,
          uint8_t out[kSha1Size])
{
    HCRYPTHASH hash = 0;
    if (!CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash))
        return false;
    DWORD size = kSha1Size;
    const bool done = CryptHashData(hash, a, aLength, 0) && CryptHashData(hash, b, bLength, 0) &&
                      CryptGetHashParam(hash, HP_HASHVAL, out, &size, 0) && size == kSha1Size;
    CryptDestroyHash(hash);
    return done;
}
} // namespace

bool Hotp(HCRYPTPROV provider, const uint8_t* key, size_t keyLength, uint64_t counter, int digits,
          uint32_t& code)
{
    static const uint32_t kModulus[] = {100000, 1000000, 10000000, 100000000};
    // HMAC would first hash a key longer than the block; here it is refused.
    if (digits < 5 || digits > 8 || keyLength > kBlock || (!key && keyLength))
        return false;
    uint8_t message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
    // The zero fill pads a shorter key to the full block, as HMAC requires.
    uint8_t inner[kBlock] = {}, outer[kBlock] = {};
    if (keyLength)
    {
        std::memcpy(inner, key, keyLength);
        std::memcpy(outer, key, keyLength);
    }
    for (size_t i = 0; i < kBlock; ++i)
    {
        inner[i] ^= 0x36;
        outer[i] ^= 0x5C;
    }
    uint8_t innerHash[kSha1Size], result[kSha1Size];
    // HMAC: the inner pad and message are hashed first, then the outer pad and that result.
    const bool done = sha1(provider, inner, kBlock, message, sizeof message, innerHash) &&
                      sha1(provider, outer, kBlock, innerHash, kSha1Size, result);
    // Wiped before the result is checked, so a failed call leaves no key pads either.
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
    OPENSSL_cleanse(innerHash, sizeof innerHash);
    if (!done)
        return false;
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, inside the 20.
    const int offset = result[19] & 0x0F;
    const uint32_t value = (static_cast<uint32_t>(result[offset]) & 0x7F) << 24 |
                           static_cast<uint32_t>(result[offset + 1]) << 16 |
                           static_cast<uint32_t>(result[offset + 2]) << 8 |
                           static_cast<uint32_t>(result[offset + 3]);
    OPENSSL_cleanse(result, sizeof result);
    // For six digits the index is 1 and the modulus 1000000: 1284755224 gives 755224. Leading
    // zeros are left for the caller to print.
    code = value % kModulus[digits - 5];
    return true;
}
} // namespace platform_crypto
