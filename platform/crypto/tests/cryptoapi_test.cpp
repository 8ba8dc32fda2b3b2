// The CryptoAPI subset: providers, key pairs, blobs, blocks and hashes, with
// the error numbers callers test for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cryptoapi.h"
#include "cryptohotp.h"

namespace
{
// Uses EXPECT because the ASSERT macros return without a value and so only compile in void
// functions. The caller releases the handle.
HCRYPTPROV provider()
{
    HCRYPTPROV p = 0;
    EXPECT_TRUE(CryptAcquireContextA(&p, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    return p;
}

// The usual two calls: null data asks for the size, the second call fills a buffer of exactly that
// size.
std::vector<BYTE> exportBlob(HCRYPTKEY key)
{
    DWORD n = 0;
    EXPECT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &n));
    std::vector<BYTE> blob(n);
    EXPECT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &n));
    return blob;
}

// Each refused row differs from an accepted call in one argument, so the error number points at
// the check that rejected it.
TEST(CryptoApi, ProvidersAreVerifyContextsOfTheRsaFullType)
{
    struct Case
    {
        const char* name;
        const char* container;
        DWORD type;
        DWORD flags;
        DWORD error; // 0: acquired
    } cases[] = {
        {nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, 0},
        {MS_ENHANCED_PROV_A, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET, 0},
        {MS_DEF_PROV_A, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT, 0},
        {MS_ENHANCED_PROV_A, nullptr, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
        {MS_ENHANCED_PROV_A, "keys", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_KEYSET},
        {MS_ENHANCED_PROV_A, nullptr, 24, CRYPT_VERIFYCONTEXT, NTE_PROV_TYPE_NOT_DEF},
        {"Some Provider", nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_KEYSET_NOT_DEF},
        {MS_ENHANCED_PROV_A, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x100, NTE_BAD_FLAGS},
    };
    for (const Case& c : cases)
    {
        // Starts non-zero so that the check for 0 below proves a failed call resets the handle.
        HCRYPTPROV p = 77;
        const BOOL got = CryptAcquireContextA(&p, c.container, c.name, c.type, c.flags);
        EXPECT_EQ(got != 0, c.error == 0) << c.flags;
        if (c.error)
        {
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(p, 0u);
        }
        else
            EXPECT_TRUE(CryptReleaseContext(p, 0));
    }
}

// Handles of the wrong type, released ones and destroyed ones must all give ERROR_INVALID_HANDLE.
TEST(CryptoApi, HandlesAreCheckedAndDieWithTheirObjects)
{
    HCRYPTPROV p = provider();
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(p, CALG_SHA1, 0, 0, &h));
    // A hash handle is not a provider, and a provider is gone once released.
    EXPECT_FALSE(CryptReleaseContext(h, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The hash made from this provider is still in the table and is destroyed on its own further
    // down.
    EXPECT_TRUE(CryptReleaseContext(p, 0));
    EXPECT_FALSE(CryptReleaseContext(p, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HCRYPTKEY k = 0;
    // The size and algorithm are valid, so the released provider is the only reason left to
    // refuse.
    EXPECT_FALSE(CryptGenKey(p, CALG_RSA_KEYX, 1024u << 16, &k));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CryptDestroyHash(h));
    EXPECT_FALSE(CryptHashData(h, reinterpret_cast<const BYTE*>("a"), 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Covers the size field in the upper half of flags: 256 is below the minimum, 1001 is not a
// multiple of 8 and 32768 is above the maximum. The last row has a good size but a hash algorithm.
TEST(CryptoApi, KeySizesAndAlgorithms)
{
    HCRYPTPROV p = provider();
    struct Case
    {
        ALG_ID algorithm;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {CALG_RSA_KEYX, 1024u << 16 | CRYPT_EXPORTABLE, 0}, {AT_KEYEXCHANGE, 0, 0}, // 1024 bits
        {CALG_RSA_KEYX, 256u << 16, NTE_BAD_FLAGS},         {CALG_RSA_KEYX, 1001u << 16, NTE_BAD_FLAGS},
        {CALG_RSA_KEYX, 32768u << 16, NTE_BAD_FLAGS},       {CALG_SHA1, 1024u << 16, NTE_BAD_ALGID},
    };
    for (const Case& c : cases)
    {
        HCRYPTKEY k = 0;
        const BOOL got = CryptGenKey(p, c.algorithm, c.flags, &k);
        EXPECT_EQ(got != 0, c.error == 0) << std::hex << c.flags;
        if (c.error)
            EXPECT_EQ(GetLastError(), c.error);
        else
        {
            const std::vector<BYTE> blob = exportBlob(k);
            // Both accepted rows make 1024-bit keys, one by asking and one by default: 8 + 12 +
            // 128 = 148.
            EXPECT_EQ(blob.size(), 148u);
            EXPECT_TRUE(CryptDestroyKey(k));
        }
    }
    CryptReleaseContext(p, 0);
}

// Follows one key pair through export, import, encryption with the imported half and decryption
// with the pair.
TEST(CryptoApi, PublicKeyBlobLayoutAndImportRoundTrip)
{
    HCRYPTPROV p = provider();
    HCRYPTKEY k = 0;
    ASSERT_TRUE(CryptGenKey(p, CALG_RSA_KEYX, 1024u << 16 | CRYPT_EXPORTABLE, &k));
    DWORD need = 0;
    ASSERT_TRUE(CryptExportKey(k, 0, PUBLICKEYBLOB, CRYPT_OAEP, nullptr, &need));
    std::vector<BYTE> blob(need);
    // One byte short, to see the call fail and write the full size back.
    DWORD small = need - 1;
    EXPECT_FALSE(CryptExportKey(k, 0, PUBLICKEYBLOB, 0, blob.data(), &small));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(small, need);
    EXPECT_FALSE(CryptExportKey(k, 0, PRIVATEKEYBLOB, 0, blob.data(), &need));
    EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
    blob = exportBlob(k);
    // Blob type 6, version 2, two zero bytes, algorithm 0xA400, the magic letters, 1024 as 00 04
    // 00 00 and the exponent 65537 as 01 00 01 00, each word low byte first.
    const BYTE header[20] = {6,   2,   0,    0,    0x00, 0xA4, 0,    0,    'R',  'S',
                             'A', '1', 0x00, 0x04, 0,    0,    0x01, 0x00, 0x01, 0};
    EXPECT_EQ(0, std::memcmp(blob.data(), header, 20));
    EXPECT_TRUE(blob[20] & 1);     // odd modulus, least significant byte first
    EXPECT_TRUE(blob[147] & 0x80); // its top bit set

    HCRYPTKEY imported = 0;
    ASSERT_TRUE(CryptImportKey(p, blob.data(), static_cast<DWORD>(blob.size()), 0, CRYPT_OAEP, &imported));
    // Exporting the imported key must give the same bytes, which shows that algorithm, size,
    // exponent and modulus all survive the trip.
    EXPECT_EQ(exportBlob(imported), blob);

    // The imported public half encrypts what the pair decrypts; it cannot
    // decrypt itself.
    BYTE data[128] = "eleven bytes and then some";
    // Only the first 20 characters are encrypted, which is why the text that comes back stops
    // after "the".
    DWORD length = 20;
    ASSERT_TRUE(CryptEncrypt(imported, 0, TRUE, 0, data, &length, sizeof data));
    EXPECT_EQ(length, 128u);
    // Decryption works in place, so the call that must fail gets its own copy and the block in
    // data stays intact for the real one.
    BYTE copy[128];
    std::memcpy(copy, data, 128);
    DWORD copyLength = 128;
    EXPECT_FALSE(CryptDecrypt(imported, 0, TRUE, 0, copy, &copyLength));
    EXPECT_EQ(GetLastError(), NTE_NO_KEY);
    // length is still 128 from the encryption, the whole block CryptDecrypt insists on; it comes
    // back as 20.
    ASSERT_TRUE(CryptDecrypt(k, 0, TRUE, 0, data, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "eleven bytes and the");

    CryptDestroyKey(imported);
    CryptDestroyKey(k);
    CryptReleaseContext(p, 0);
}

// A 1024-bit key has 128-byte blocks and takes up to 117 bytes of text; the lengths here sit right
// at those limits.
TEST(CryptoApi, BlockLengthsAreEnforced)
{
    HCRYPTPROV p = provider();
    HCRYPTKEY k = 0;
    ASSERT_TRUE(CryptGenKey(p, CALG_RSA_KEYX, 1024u << 16, &k));
    BYTE data[256] = {};
    // One byte more than 128 - 11 = 117.
    DWORD length = 118;
    EXPECT_FALSE(CryptEncrypt(k, 0, TRUE, 0, data, &length, sizeof data));
    EXPECT_EQ(GetLastError(), NTE_BAD_LEN);
    length = 117;
    // The text fits but the room is one byte short of a block, so the needed size comes back in
    // length.
    EXPECT_FALSE(CryptEncrypt(k, 0, TRUE, 0, data, &length, 127));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 128u);
    // Set again because the failed call changed it to 128, which would be too long for the size
    // query as well.
    length = 117;
    EXPECT_TRUE(CryptEncrypt(k, 0, TRUE, 0, nullptr, &length, 0));
    EXPECT_EQ(length, 128u);
    length = 127;
    EXPECT_FALSE(CryptDecrypt(k, 0, TRUE, 0, data, &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_LEN);
    // A block that is no PKCS #1 type 2 block is refused, not returned.
    length = 128;
    // The block is stored reversed, so the last byte is the most significant. Zero there keeps the
    // number below the modulus, and the next byte, 0x5A, is not the block type 2 that the padding
    // needs.
    std::memset(data, 0x5A, 128);
    data[127] = 0;
    EXPECT_FALSE(CryptDecrypt(k, 0, TRUE, 0, data, &length));
    EXPECT_EQ(GetLastError(), NTE_BAD_DATA);
    CryptDestroyKey(k);
    CryptReleaseContext(p, 0);
}

// Takes one good blob and spoils a single byte or the length for each row, expecting the error of
// the check that should catch it.
TEST(CryptoApi, MalformedBlobsAreRefused)
{
    HCRYPTPROV p = provider();
    HCRYPTKEY k = 0;
    ASSERT_TRUE(CryptGenKey(p, CALG_RSA_KEYX, 1024u << 16, &k));
    const std::vector<BYTE> good = exportBlob(k);
    struct Case
    {
        const char* what;
        // Offset of the byte to replace. The two length rows write back the 6 that is already
        // there, so only the length is wrong.
        size_t at;
        BYTE value;
        // The length passed to the call; the buffer itself keeps its 148 bytes.
        size_t length;
        DWORD error;
    } cases[] = {
        {"short header", 0, 6, 19, NTE_BAD_LEN},       {"short modulus", 0, 6, 147, NTE_BAD_LEN},
        {"private blob", 0, 7, 148, NTE_BAD_TYPE},     {"version", 1, 3, 148, NTE_BAD_DATA},
        {"algorithm", 5, 0x80, 148, NTE_BAD_ALGID},    {"magic", 11, '2', 148, NTE_BAD_DATA},
        {"bit length", 13, 0xFF, 148, NTE_BAD_DATA},   {"even exponent", 16, 0x02, 148, NTE_BAD_DATA},
        {"even modulus", 20, 0x02, 148, NTE_BAD_DATA}, {"short modulus top", 147, 0x01, 148, NTE_BAD_DATA},
    };
    for (const Case& c : cases)
    {
        // A fresh copy for each row, so that changes do not add up. The bit length row, for
        // instance, turns 0x0400 into 0xFF00, or 65280 bits, above the limit of 16384.
        std::vector<BYTE> blob = good;
        blob[c.at] = c.value;
        // Non-zero so that a failed import can be seen to reset it.
        HCRYPTKEY imported = 5;
        EXPECT_FALSE(CryptImportKey(p, blob.data(), static_cast<DWORD>(c.length), 0, 0, &imported)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(imported, 0u);
    }
    CryptDestroyKey(k);
    CryptReleaseContext(p, 0);
}

// Feeds "abc" in two pieces and reads the value under several conditions, to pin down when the
// hash counts as finished.
TEST(CryptoApi, HashesGiveTheReferenceValuesOnce)
{
    HCRYPTPROV p = provider();
    HCRYPTHASH h = 0;
    ASSERT_TRUE(CryptCreateHash(p, CALG_SHA1, 0, 0, &h));
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("ab"), 2, 0));
    ASSERT_TRUE(CryptHashData(h, reinterpret_cast<const BYTE*>("c"), 1, 0));
    DWORD size = 0;
    // A size query must not finish the hash; neither may the short read that follows.
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, nullptr, &size, 0));
    EXPECT_EQ(size, 20u);
    BYTE value[20];
    size = 19;
    EXPECT_FALSE(CryptGetHashParam(h, HP_HASHVAL, value, &size, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    // The correct value after the refused read shows that the short buffer did no harm to the
    // running hash.
    size = 20;
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, value, &size, 0));
    // The published SHA-1 value of "abc".
    const BYTE sha1abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                              0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(0, std::memcmp(value, sha1abc, 20));
    // Finished: the value stays, more data is refused.
    EXPECT_FALSE(CryptHashData(h, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_HASH_STATE);
    BYTE again[20];
    size = 20;
    // A second read must return the stored value, not finalise the context once more.
    ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, again, &size, 0));
    EXPECT_EQ(0, std::memcmp(again, sha1abc, 20));
    BYTE word[4];
    size = 4;
    ASSERT_TRUE(CryptGetHashParam(h, HP_ALGID, word, &size, 0));
    // The algorithm comes back as a four-byte word, low byte first, and can still be read after
    // the hash is finished.
    EXPECT_EQ(word[0] | word[1] << 8, 0x8004);
    CryptDestroyHash(h);
    EXPECT_FALSE(CryptCreateHash(p, 0x800c, 0, 0, &h));
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    CryptReleaseContext(p, 0);
}

// Checks the codes of RFC 4226 for counters 0 to 9, then the limits on digits and key length.
TEST(Hotp, RfcAppendixDValuesAndLimits)
{
    HCRYPTPROV p = provider();
    // The array has 21 bytes with its terminator; the calls pass 20 so that the zero is not part
    // of the key.
    const uint8_t key[] = "12345678901234567890";
    const uint32_t expected[] = {755224, 287082, 359152, 969429, 338314,
                                 254676, 287922, 162583, 399871, 520489};
    for (uint64_t c = 0; c < 10; ++c)
    {
        uint32_t code = 0;
        ASSERT_TRUE(platform_crypto::Hotp(p, key, 20, c, 6, code));
        EXPECT_EQ(code, expected[c]) << c;
    }
    uint32_t code = 0;
    // The same key and counter as the first expected code, now reduced by 100000000 instead of
    // 1000000, so both end in 755224.
    ASSERT_TRUE(platform_crypto::Hotp(p, key, 20, 0, 8, code));
    EXPECT_EQ(code, 84755224u); // the full 31-bit value is 1284755224
    // One buffer serves both sides of the limit: 64 bytes fill the HMAC block and are accepted, 65
    // are refused.
    const std::vector<uint8_t> long65(65, 'k');
    EXPECT_TRUE(platform_crypto::Hotp(p, long65.data(), 64, 1, 6, code));
    EXPECT_FALSE(platform_crypto::Hotp(p, long65.data(), 65, 1, 6, code));
    // Four and nine digits lie just outside the accepted range of 5 to 8.
    EXPECT_FALSE(platform_crypto::Hotp(p, key, 20, 1, 4, code));
    EXPECT_FALSE(platform_crypto::Hotp(p, key, 20, 1, 9, code));
    CryptReleaseContext(p, 0);
}
} // namespace
