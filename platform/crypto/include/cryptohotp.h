#pragma once
// HOTP one-time codes (HMAC-SHA1, dynamic truncation) computed with the
// CryptoAPI hashes of a provider, for the game client and the test server.
#include <cstddef>
#include <cstdint>

#include "cryptoapi.h"

namespace platform_crypto
{
// The code of key and counter with 5 to 8 digits. False when digits are out
// of range, the key is longer than 64 bytes or a hash call fails; the key
// pads are wiped before the call returns.
bool Hotp(HCRYPTPROV provider, const uint8_t* key, size_t keyLength, uint64_t counter, int digits,
          uint32_t& code);
} // namespace platform_crypto
