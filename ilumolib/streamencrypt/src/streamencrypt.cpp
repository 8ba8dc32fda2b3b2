// RC4: the key schedule and the keystream XOR, and key bytes from getrandom.
#include "streamencrypt.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace CStreamEncrypt_Arc4
{
// Enciphers and deciphers buffers in place with RC4 and makes random keys for it. CreateCtx or
// Schedule must fill a state first; each Encrypt or Decrypt call then carries on where the last
// one stopped, because i, j and the permutation are written back. Both ends must therefore process
// the same bytes in the same order, though the block sizes may differ. GenStreamKey stands apart
// and touches no state.
int CreateCtx(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length)
{
    if (length < kMinKey)
        return 0;
    return Schedule(state, key, length);
}

int Schedule(Ctx_ARC4_t* state, const unsigned char* key, unsigned long length)
{
    // A length of 0 must stop here, since the loop below takes k modulo length.
    if (!state || !key || length < 1 || length > kMaxKey)
        return 0;
    state->i = 0;
    state->j = 0;
    for (int k = 0; k < 256; ++k)
        state->S[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k)
    {
        // The cast wraps j at 256, and a short key repeats: with 5 bytes, k = 7 uses key[2].
        j = static_cast<uint8_t>(j + state->S[k] + key[static_cast<unsigned long>(k) % length]);
        const uint8_t t = state->S[k];
        state->S[k] = state->S[j];
        state->S[j] = t;
    }
    return 1;
}

namespace
{
// The keystream over a permutation held in T (bytes, or words for speed).
template <class T> void run(T* S, unsigned& i, unsigned& j, unsigned char* buf, unsigned long length)
{
    unsigned x = i, y = j;
    auto next = [&]() -> unsigned
    {
        x = (x + 1) & 0xFF;
        const unsigned sx = S[x];
        y = (y + sx) & 0xFF;
        const unsigned sy = S[y];
        S[x] = static_cast<T>(sy);
        S[y] = static_cast<T>(sx);
        return S[(sx + sy) & 0xFF];
    };
    unsigned long n = 0;
    // Eight bytes at a time, XORed as one word.
    for (; n + 8 <= length; n += 8)
    {
        uint64_t k = 0;
        for (int b = 0; b < 8; ++b)
        {
            // The first keystream byte must meet buf[n] in memory: shift 0 on little-endian
            // machines, 56 on big-endian ones.
            const unsigned shift = std::endian::native == std::endian::little ? 8 * b : 56 - 8 * b;
            k |= static_cast<uint64_t>(next()) << shift;
        }
        uint64_t w;
        // memcpy lets buf have any alignment.
        std::memcpy(&w, buf + n, 8);
        w ^= k;
        std::memcpy(buf + n, &w, 8);
    }
    for (; n < length; ++n)
        buf[n] ^= static_cast<unsigned char>(next());
    i = x;
    j = y;
}
} // namespace

int Encrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length)
{
    if (!state || !buf || length == 0)
        return 0;
    // The mask keeps the indices inside S whatever the caller's state holds.
    unsigned i = state->i & 0xFF;
    unsigned j = state->j & 0xFF;
    if (length < 4096)
        run(state->S, i, j, buf, length);
    else
    {
        // Long buffers run over a word table: stores and loads of whole
        // words keep the chain of dependent look-ups short.
        uint32_t S[256];
        for (int k = 0; k < 256; ++k)
            S[k] = state->S[k];
        run(S, i, j, buf, length);
        // The word table was only permuted, so its values still fit a byte.
        for (int k = 0; k < 256; ++k)
            state->S[k] = static_cast<uint8_t>(S[k]);
    }
    state->i = i;
    state->j = j;
    return 1;
}

// XOR undoes itself, provided this state stands at the position the sender's had.
int Decrypt(Ctx_ARC4_t* state, unsigned char* buf, unsigned long length) { return Encrypt(state, buf, length); }

int ResetCtx(Ctx_ARC4_t* state, unsigned long size)
{
    if (!state || size != sizeof(Ctx_ARC4_t))
        return 0;
    // Only the indices go back; S keeps its present order, and Schedule is what rebuilds it from a
    // key.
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
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from got.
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
    // The remainder is 0 to 216, so n is 40 to 256: a draw of 216 gives 256, and 217 gives 40
    // again.
    unsigned long n = draw % 217 + CStreamEncrypt_Arc4::kMinKey;
    if (n > capacity)
        n = capacity;
    // On failure buf may already be partly overwritten; the 0 tells the caller not to use it.
    return secureBytes(buf, n) ? n : 0;
}
