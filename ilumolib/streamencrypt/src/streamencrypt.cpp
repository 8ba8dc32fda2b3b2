// RC4: the key schedule and the keystream XOR, and key bytes from getrandom.
#include "streamencrypt.h"

#include <sys/random.h>

#include <cerrno>

namespace CStreamEncrypt_Arc4
{
int CreateCtx(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length)
{
    if (length < kMinKey)
        return 0;
    return Schedule(state, key, length);
}

int Schedule(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length)
{
    if (!state || !key || length < 1 || length > kMaxKey)
        return 0;
    state->i = 0;
    state->j = 0;
    for (int k = 0; k < 256; ++k)
        state->S[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k)
    {
        j = static_cast<uint8_t>(j + state->S[k] + key[static_cast<unsigned long>(k) % length]);
        const uint8_t t = state->S[k];
        state->S[k] = state->S[j];
        state->S[j] = t;
    }
    return 1;
}

int Encrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length)
{
    if (!state || !buf || length == 0)
        return 0;
    uint8_t i = static_cast<uint8_t>(state->i);
    uint8_t j = static_cast<uint8_t>(state->j);
    uint8_t* S = state->S;
    for (unsigned long n = 0; n < length; ++n)
    {
        i = static_cast<uint8_t>(i + 1);
        const uint8_t si = S[i];
        j = static_cast<uint8_t>(j + si);
        const uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        buf[n] ^= S[static_cast<uint8_t>(si + sj)];
    }
    state->i = i;
    state->j = j;
    return 1;
}

int Decrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length) { return Encrypt(state, buf, length); }

int ResetCtx(Ctx_ARC4_t* state, unsigned long size)
{
    if (!state || size != sizeof(Ctx_ARC4_t))
        return 0;
    state->i = 0;
    state->j = 0;
    return 1;
}
} // namespace CStreamEncrypt_Arc4

namespace
{
bool secureBytes(unsigned char* out, size_t n)
{
    size_t got = 0;
    while (got < n)
    {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}
} // namespace

unsigned long GenStreamKey(unsigned char* buf, unsigned long capacity)
{
    if (!buf || capacity < CStreamEncrypt_Arc4::kMinKey)
        return 0;
    uint32_t draw = 0;
    if (!secureBytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw))
        return 0;
    unsigned long n = draw % 217 + CStreamEncrypt_Arc4::kMinKey;
    if (n > capacity)
        n = capacity;
    return secureBytes(buf, n) ? n : 0;
}
