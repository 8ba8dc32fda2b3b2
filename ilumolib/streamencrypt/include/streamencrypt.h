#pragma once
// RC4 over a caller's state, shared by the connections and by any plug-in
// that speaks their enciphered stream. The key travels in the clear during
// the handshake: RC4 here keeps the stream from casual reading, it is not
// confidentiality.
#include <cstddef>
#include <cstdint>

struct Ctx_ARC4_t
{
    uint32_t i;
    uint32_t j;
    uint8_t S[256];
};

namespace CStreamEncrypt_Arc4
{
constexpr unsigned long kMinKey = 40;
constexpr unsigned long kMaxKey = 256;
// 0 when state or key is null or the length is outside 40..256; else runs
// the key schedule and answers 1.
int CreateCtx(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length);
// The key schedule alone, for any key of 1 to 256 bytes (0 otherwise).
int Schedule(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length);
// XOR buf in place with the next length keystream bytes; 0 when state or
// buf is null or length is 0. The two are the same operation.
int Encrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length);
int Decrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length);
// Rewinds i and j when size is the state's size.
int ResetCtx(Ctx_ARC4_t* state, unsigned long size);
} // namespace CStreamEncrypt_Arc4

// n key bytes (40..256) from the system's secure generator into buf; 0 when
// buf is null, capacity is below 40 or the generator fails.
unsigned long GenStreamKey(unsigned char* buf, unsigned long capacity);
