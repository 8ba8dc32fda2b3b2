// RC4: published keystreams through the key schedule, the key-length gate,
// blocks of any sizes, and the same bytes as OpenSSL's RC4.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "streamencrypt.h"

namespace
{
using Bytes = std::vector<unsigned char>;

// Checks the RC4 code against fixed vectors, against itself and against OpenSSL. Small helpers
// build the inputs: hex text becomes bytes, counting keys are made by formula, and a keystream is
// got by enciphering zeros. The tests then cover the length gate and null arguments, a long buffer
// enciphered whole and in pieces, and the length and variety of generated keys. Random data comes
// from fixed seeds, so a failing run can be repeated.
Bytes hexBytes(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();)
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Values wrap at 256: with first = 1, k[254] is 255 and k[255] is 0.
Bytes counting(size_t n, unsigned first = 1)
{
    Bytes k(n);
    for (size_t i = 0; i < n; ++i)
        k[i] = static_cast<unsigned char>(first + i);
    return k;
}

Bytes keystream(const Bytes& key, size_t n)
{
    Ctx_ARC4_t s{};
    EXPECT_EQ(CStreamEncrypt_Arc4::Schedule(&s, key.data(), key.size()), 1);
    // XOR with zero changes nothing, so enciphering zeros leaves the bare keystream in out.
    Bytes out(n, 0);
    EXPECT_EQ(CStreamEncrypt_Arc4::Encrypt(&s, out.data(), out.size()), 1);
    return out;
}

// OpenSSL's RC4 over data with key; empty when the legacy provider is missing.
Bytes openssl(const Bytes& key, const Bytes& data)
{
    // The statics load each provider once per process. Loading one explicitly stops OpenSSL from
    // loading the default provider by itself, so that one is asked for by name as well.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !base)
        return {};
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", "provider=legacy");
    if (!rc4)
        return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size());
    int n = 0;
    // The order matters: the cipher is set first without a key, then the key length, then the key.
    // Given at once, the key would be read at RC4's default length of 16 bytes instead of 40 or
    // 256.
    bool ok = EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc4);
    return ok ? out : Bytes{};
}

TEST(StreamEncrypt, TheKeyScheduleGivesThePublishedKeystreams)
{
    struct Case
    {
        Bytes key;
        size_t offset;
        const char* stream;
    };
    const Case cases[] = {
        // Keys 0x01 0x02 ... of 5, 8, 16 and 32 bytes.
        {counting(5), 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
        {counting(8), 0, "97 ab 8a 1b f0 af b9 61 32 f2 f6 72 58 da 15 a8"},
        {counting(16), 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
        {counting(32), 0, "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
    };
    for (const Case& c : cases)
    {
        const Bytes want = hexBytes(c.stream);
        // Enough stream is made to cover offset and the expected bytes, and the comparison starts
        // at offset.
        const Bytes got = keystream(c.key, c.offset + want.size());
        EXPECT_EQ(Bytes(got.begin() + static_cast<long>(c.offset), got.end()), want) << c.key.size() << "-byte key";
    }
    // The classic text vectors.
    struct Text
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Text texts[] = {
        {"Key", "Plaintext", "bb f3 16 e8 d9 40 af 0a d3"},
        {"Wiki", "pedia", "10 21 bf 04 20"},
        {"Secret", "Attack at dawn", "45 a0 1f 64 5f c3 5b 38 35 52 54 4b 9b f5"},
    };
    for (const Text& t : texts)
    {
        Ctx_ARC4_t s{};
        const std::string key(t.key);
        ASSERT_EQ(CStreamEncrypt_Arc4::Schedule(&s, reinterpret_cast<const unsigned char*>(key.data()), key.size()), 1);
        // The length comes from the string, so the terminating zero is not enciphered.
        Bytes buf(t.plain, t.plain + std::string(t.plain).size());
        CStreamEncrypt_Arc4::Encrypt(&s, buf.data(), buf.size());
        EXPECT_EQ(buf, hexBytes(t.cipher)) << t.key;
    }
}

TEST(StreamEncrypt, ConnectionKeysAreFortyTo256Bytes)
{
    // At 300 bytes the key has real memory behind even the longest refused length, so the refusals
    // are about the number alone.
    const Bytes key = counting(300);
    for (unsigned long n : {0ul, 1ul, 39ul, 257ul, 300ul})
    {
        Ctx_ARC4_t s{};
        EXPECT_EQ(CStreamEncrypt_Arc4::CreateCtx(&s, key.data(), n), 0) << n;
    }
    for (unsigned long n : {40ul, 41ul, 128ul, 256ul})
    {
        Ctx_ARC4_t s{}, t{};
        ASSERT_EQ(CStreamEncrypt_Arc4::CreateCtx(&s, key.data(), n), 1) << n;
        CStreamEncrypt_Arc4::Schedule(&t, key.data(), n);
        // The states can be compared as raw memory because two 32-bit words and 256 bytes leave no
        // padding. Equality shows that CreateCtx adds only the minimum length to Schedule.
        EXPECT_EQ(0, std::memcmp(&s, &t, sizeof s)) << n;
    }
    Ctx_ARC4_t s{};
    EXPECT_EQ(CStreamEncrypt_Arc4::CreateCtx(nullptr, key.data(), 40), 0);
    EXPECT_EQ(CStreamEncrypt_Arc4::CreateCtx(&s, nullptr, 40), 0);
    unsigned char b = 0;
    EXPECT_EQ(CStreamEncrypt_Arc4::Encrypt(nullptr, &b, 1), 0);
    EXPECT_EQ(CStreamEncrypt_Arc4::Encrypt(&s, nullptr, 1), 0);
    EXPECT_EQ(CStreamEncrypt_Arc4::Decrypt(&s, &b, 0), 0);
    // Rewinding takes the state's own size only.
    s.i = 7;
    s.j = 9;
    // A size one byte short is refused and must leave i at 7; the exact size then clears both
    // indices.
    EXPECT_EQ(CStreamEncrypt_Arc4::ResetCtx(&s, sizeof s - 1), 0);
    EXPECT_EQ(s.i, 7u);
    EXPECT_EQ(CStreamEncrypt_Arc4::ResetCtx(&s, sizeof s), 1);
    EXPECT_EQ(s.i, 0u);
    EXPECT_EQ(s.j, 0u);
}

TEST(StreamEncrypt, BlocksOfAnySizeGiveTheSameStreamAndDecipherBack)
{
    std::mt19937 rng(6229);
    const Bytes key = counting(97, 13);
    Bytes plain(20000);
    for (auto& b : plain)
        b = static_cast<unsigned char>(rng());
    Ctx_ARC4_t whole{}, parts{}, back{};
    CStreamEncrypt_Arc4::CreateCtx(&whole, key.data(), key.size());
    // Copied after the key schedule and before any enciphering, so all three states start at the
    // same keystream position.
    parts = whole;
    back = whole;
    Bytes one = plain, split = plain;
    // 20000 bytes in one call take the word-table path of Encrypt, while the pieces below, 1 to
    // 700 bytes each, stay under 4096 and run on the byte table. Equal results show that both
    // paths agree and that the state carries over between calls, also when a piece is not a
    // multiple of eight.
    CStreamEncrypt_Arc4::Encrypt(&whole, one.data(), one.size());
    for (size_t at = 0; at < split.size();)
    {
        const size_t n = std::min<size_t>(split.size() - at, rng() % 700 + 1);
        CStreamEncrypt_Arc4::Encrypt(&parts, split.data() + at, n);
        at += n;
    }
    EXPECT_EQ(one, split);
    // Without this check, an Encrypt that did nothing would pass the comparisons around it.
    EXPECT_NE(one, plain);
    CStreamEncrypt_Arc4::Decrypt(&back, one.data(), one.size());
    EXPECT_EQ(one, plain);
}

TEST(StreamEncrypt, MatchesOpenSslForFortyAnd256ByteKeys)
{
    std::mt19937 rng(40);
    // Above 4096 bytes, so the word-table path is the one compared with OpenSSL.
    Bytes data(5000);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    for (size_t n : {40u, 256u})
    {
        Bytes key(n);
        for (auto& b : key)
            b = static_cast<unsigned char>(rng());
        const Bytes theirs = openssl(key, data);
        // An empty answer means that OpenSSL could not do RC4 here, so the whole test is skipped
        // rather than failed.
        if (theirs.empty())
            GTEST_SKIP() << "OpenSSL's legacy provider (RC4) is not installed";
        Ctx_ARC4_t s{};
        ASSERT_EQ(CStreamEncrypt_Arc4::CreateCtx(&s, key.data(), key.size()), 1);
        Bytes ours = data;
        CStreamEncrypt_Arc4::Encrypt(&s, ours.data(), ours.size());
        EXPECT_EQ(ours, theirs) << n;
    }
}

TEST(StreamEncrypt, KeysComeFromTheSecureGeneratorInTheirLengthRange)
{
    unsigned char a[256], b[256];
    EXPECT_EQ(GenStreamKey(nullptr, 256), 0u);
    EXPECT_EQ(GenStreamKey(a, 39), 0u);
    std::vector<unsigned long> lengths;
    for (int i = 0; i < 50; ++i)
    {
        const unsigned long n = GenStreamKey(a, 256);
        ASSERT_GE(n, 40u);
        ASSERT_LE(n, 256u);
        lengths.push_back(n);
    }
    // Two keys drawn in a row differ (the odds of equal 40-byte draws are nil).
    const unsigned long n1 = GenStreamKey(a, 256), n2 = GenStreamKey(b, 256);
    // The keys are compared only when their lengths match, so memcmp stays within the bytes both
    // calls wrote.
    EXPECT_FALSE(n1 == n2 && std::memcmp(a, b, n1) == 0);
    // Fifty equal lengths out of 217 possible ones would mean that the length is not really drawn.
    EXPECT_NE(*std::min_element(lengths.begin(), lengths.end()), *std::max_element(lengths.begin(), lengths.end()));
    // A small buffer caps the length.
    EXPECT_EQ(GenStreamKey(a, 40), 40u);
}
} // namespace
