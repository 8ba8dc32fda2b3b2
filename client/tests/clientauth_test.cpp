// The one-time-password module: its preconditions by table, the RFC 4226
// codes, and its RSA blocks checked against OpenSSL in the other direction
// (our blocks decrypted by OpenSSL, OpenSSL's blocks decrypted by us).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "login/clientauth.h"
#include "winmsgbox.h"

namespace
{
// Boxes the module showed, answered with OK.
struct BoxCatcher
{
    BoxCatcher()
    {
        // The hook keeps a pointer to this object, so a catcher must stay where it was built until
        // its destructor puts the former hook back.
        previous = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& c)
            {
                // The two lists grow together: the same index gives the text and caption of one
                // box.
                texts.emplace_back(c.text);
                captions.emplace_back(c.caption);
                return IDOK;
            });
    }
    ~BoxCatcher() { platform_win::SetMessageBoxHook(previous); }
    platform_win::MessageBoxHook previous;
    std::vector<std::string> texts, captions;
};

std::vector<BYTE> exported(ClientAuthControl& m)
{
    DWORD n = 0;
    // The call without a buffer returns false but still reports the size needed, 148 for a
    // 1024-bit key. The second call fills a buffer of that size.
    EXPECT_FALSE(m.ExportPublicKey(nullptr, &n));
    std::vector<BYTE> blob(n);
    EXPECT_TRUE(m.ExportPublicKey(blob.data(), &n));
    blob.resize(n);
    return blob;
}

// The test's own reading and writing of a public-key blob, so that the
// module's blobs are checked against OpenSSL's key numbers.
EVP_PKEY* keyFromBlob(const std::vector<BYTE>& blob)
{
    // The bit length is stored low byte first at offset 12: 00 04 00 00 gives 1024. The cast keeps
    // the top byte from being shifted into the sign bit of an int.
    const uint32_t bits = blob[12] | blob[13] << 8 | blob[14] << 16 | static_cast<uint32_t>(blob[15]) << 24;
    // The exponent takes the 4 bytes at offset 16 and the modulus follows at 20, both low byte
    // first. 1024 bits make a modulus of 128 bytes.
    BIGNUM* n = BN_lebin2bn(blob.data() + 20, static_cast<int>(bits / 8), nullptr);
    BIGNUM* e = BN_lebin2bn(blob.data() + 16, 4, nullptr);
    OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, e);
    // The builder only refers to n and e until this call, so they must not be freed earlier.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(b);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(b);
    BN_free(n);
    BN_free(e);
    // The caller owns the key and frees it. It is still null if OpenSSL did not accept the
    // numbers.
    return key;
}

std::vector<BYTE> blobFromKey(EVP_PKEY* key)
{
    BIGNUM *n = nullptr, *e = nullptr;
    // With a null pointer passed in, OpenSSL allocates the number, so both are freed at the end of
    // this function.
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    const int bytes = BN_num_bytes(n);
    std::vector<BYTE> blob = {6, 2, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '1'};
    const uint32_t bits = static_cast<uint32_t>(bytes) * 8;
    // Low byte first, the order keyFromBlob reads: 1024 is appended as 00 04 00 00, which brings
    // the blob to 16 bytes.
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<BYTE>(bits >> (8 * i)));
    // For 1024 bits this is 16 + 4 + 128 = 148 bytes, the size the module's own export has.
    blob.resize(16 + 4 + static_cast<size_t>(bytes));
    // The padded form fills all 4 bytes: an exponent of 65537 becomes 01 00 01 00.
    BN_bn2lebinpad(e, blob.data() + 16, 4);
    BN_bn2lebinpad(n, blob.data() + 20, bytes);
    BN_free(n);
    BN_free(e);
    return blob;
}

EVP_PKEY* opensslKey(int bits)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // The key is returned to the caller, who must free it.
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    EVP_PKEY_generate(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// Both values are taken by copy because SetToken wipes what it is given; the caller's string and
// counter stay intact.
bool setToken(ClientAuthControl& m, std::string token, uint64_t counter)
{
    return m.SetToken(reinterpret_cast<BYTE*>(token.data()), static_cast<DWORD>(token.size()), &counter) != 0;
}

TEST(OtpModule, InitRefusesBadDigitsAndSizesAndKeepsItsPair)
{
    struct Case
    {
        // Each pair has one bad value: 4 and 9 digits with a good size, then three bad sizes with
        // good digits.
        int bits, digits;
    } refused[] = {{1024, 4}, {1024, 9}, {512, 6}, {1000, 6}, {32768, 6}};
    ClientAuthControl m;
    for (const Case& c : refused)
    {
        EXPECT_FALSE(m.Init(c.bits, c.digits)) << c.bits << " " << c.digits;
        EXPECT_FALSE(m.IsReady());
        // A refused Init leaves the digits at 6, the value before any Init, and the size query
        // below reports 0 because there is no pair.
        EXPECT_EQ(m.GetDigits(), 6);
        DWORD n = 0;
        EXPECT_FALSE(m.ExportPublicKey(nullptr, &n));
        EXPECT_EQ(n, 0u);
    }
    ASSERT_TRUE(m.Init(1024, 6));
    EXPECT_TRUE(m.IsReady());
    const std::vector<BYTE> first = exported(m);
    // 20 bytes precede the 128-byte modulus.
    EXPECT_EQ(first.size(), 148u);
    ASSERT_TRUE(m.Init(1024, 8));
    // A repeated Init takes the new digit count but does not make a new pair, so a public key
    // already handed out stays usable.
    EXPECT_EQ(exported(m), first);
    EXPECT_EQ(m.GetDigits(), 8);
    EXPECT_FALSE(m.Init(1024, 4));
    // The refused call leaves the digits of the last good Init in place, not the default 6.
    EXPECT_EQ(m.GetDigits(), 8);
    // Release drops the pair; the next Init makes another.
    m.Release();
    EXPECT_FALSE(m.IsReady());
    ASSERT_TRUE(m.Init(1024, 6));
    EXPECT_NE(exported(m), first);
}

TEST(OtpModule, PeerKeysAreStoredOncePerIdUntilRelease)
{
    ClientAuthControl m, peer;
    const std::vector<BYTE> none = {1, 2, 3};
    EXPECT_FALSE(m.StorePeerKey(165, none.data(), 3, 0x40)); // not ready
    ASSERT_TRUE(m.Init(1024, 6));
    ASSERT_TRUE(peer.Init(1024, 6));
    const std::vector<BYTE> a = exported(peer), b = exported(m);
    EXPECT_FALSE(m.StorePeerKey(165, nullptr, 148, 0x40));
    EXPECT_FALSE(m.StorePeerKey(165, a.data(), 0, 0x40));
    ASSERT_TRUE(m.StorePeerKey(165, a.data(), static_cast<DWORD>(a.size()), 0x40));
    // A different key under an id already in use is refused, not swapped in.
    EXPECT_FALSE(m.StorePeerKey(165, b.data(), static_cast<DWORD>(b.size()), 0x40));

    // The first key stayed: what is encrypted for 165 opens with peer's key.
    BYTE plain[10] = "123456789", out[128];
    // On input the length is the room in out, on return the bytes written. One block of a 1024-bit
    // key fills the 128 bytes exactly.
    DWORD outLength = sizeof out;
    ASSERT_TRUE(m.EncryptForPeer(plain, 10, out, &outLength));
    DWORD length = outLength;
    // Decryption works in place: out then holds the text, whose terminator was among the 10 bytes
    // encrypted.
    ASSERT_TRUE(peer.DecryptOwn(out, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "123456789");

    EXPECT_TRUE(m.RemovePeerKey());
    // The result tells whether there was a key to remove, so the second call returns false.
    EXPECT_FALSE(m.RemovePeerKey());
    outLength = sizeof out;
    EXPECT_FALSE(m.EncryptForPeer(plain, 10, out, &outLength));
    // Removal frees the id: 165 now takes the key it refused above.
    ASSERT_TRUE(m.StorePeerKey(165, b.data(), static_cast<DWORD>(b.size()), 0x40));
    m.Release();
    ASSERT_TRUE(m.Init(1024, 6));
    // Release dropped the stored peer key along with the pair, otherwise 165 would still be in use
    // and this would fail.
    EXPECT_TRUE(m.StorePeerKey(165, a.data(), static_cast<DWORD>(a.size()), 0x40));
}

TEST(OtpModule, EncryptionNeedsWholeBlocksOfOutput)
{
    ClientAuthControl m;
    ASSERT_TRUE(m.Init(1024, 6));
    const std::vector<BYTE> own = exported(m);
    // The module's own public key is stored as the peer's, so one object can both encrypt and
    // decrypt.
    ASSERT_TRUE(m.StorePeerKey(1, own.data(), static_cast<DWORD>(own.size()), 0));
    std::vector<BYTE> plain(300, 'p'), out(512);
    struct Case
    {
        // PKCS#1 v1.5 padding takes at least 11 of a block's 128 bytes, which leaves 117 for text.
        // So 117 bytes need one block, 118 need two, and 235, being 2 * 117 + 1, need three, or
        // 384 bytes.
        DWORD plain, given, result;
        bool ok;
    } cases[] = {
        {117, 128, 128, true},  {118, 256, 256, true}, {117, 127, 128, false},
        {118, 255, 256, false}, {235, 384, 384, true}, {1, 512, 128, true},
    };
    for (const Case& c : cases)
    {
        DWORD length = c.given;
        EXPECT_EQ(m.EncryptForPeer(plain.data(), c.plain, out.data(), &length) != 0, c.ok) << c.plain;
        // This holds for refused calls too: given 127 bytes of room, the call fails but sets the
        // length to the 128 it needs, so a caller can retry.
        EXPECT_EQ(length, c.result) << c.plain;
        if (c.ok)
        {
            ASSERT_TRUE(m.DecryptOwn(out.data(), &length));
            EXPECT_EQ(length, c.plain);
            EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), c.plain));
        }
    }
    DWORD length = 128;
    // Empty input is refused even with room for a block.
    EXPECT_FALSE(m.EncryptForPeer(plain.data(), 0, out.data(), &length));
}

TEST(OtpModule, DecryptionOfPartialBlocksLeavesTheBuffer)
{
    ClientAuthControl m;
    ASSERT_TRUE(m.Init(1024, 6));
    // 129 and 255 contain one whole block and a remainder. Even that whole block must stay
    // undecrypted, so the length has to be checked before any work is done.
    for (DWORD n : {1u, 127u, 129u, 255u})
    {
        std::vector<BYTE> buffer(256, 0x33);
        DWORD length = n;
        EXPECT_FALSE(m.DecryptOwn(buffer.data(), &length));
        EXPECT_EQ(length, n);
        EXPECT_EQ(buffer, std::vector<BYTE>(256, 0x33));
    }
}

TEST(OtpModule, OurBlocksAndOpenSslBlocksCrossInReversedByteOrder)
{
    ClientAuthControl m;
    ASSERT_TRUE(m.Init(1024, 6));
    EVP_PKEY* theirs = opensslKey(1024);
    const std::vector<BYTE> theirBlob = blobFromKey(theirs);
    ASSERT_TRUE(m.StorePeerKey(165, theirBlob.data(), static_cast<DWORD>(theirBlob.size()), 0x40));

    // 200 bytes split into 117 and 83. The second part starts at 'n', since 117 % 26 is 13, so
    // blocks opened in the wrong order would not match.
    std::string text(200, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    std::vector<BYTE> out(256);
    DWORD length = 256;
    ASSERT_TRUE(m.EncryptForPeer(reinterpret_cast<const BYTE*>(text.data()), 200, out.data(), &length));
    ASSERT_EQ(length, 256u);
    std::string opened;
    for (int b = 0; b < 2; ++b)
    {
        std::vector<BYTE> block(out.begin() + b * 128, out.begin() + (b + 1) * 128);
        // The module writes a block low byte first and OpenSSL expects the high byte first. Each
        // block is reversed by itself; reversing the whole buffer would also swap the blocks.
        std::reverse(block.begin(), block.end());
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, theirs, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        BYTE plain[128];
        // Capacity on input, text length on return: 117 for the first block and 83 for the second.
        size_t n = sizeof plain;
        ASSERT_EQ(EVP_PKEY_decrypt(ctx, plain, &n, block.data(), 128), 1);
        EVP_PKEY_CTX_free(ctx);
        opened.append(reinterpret_cast<char*>(plain), n);
    }
    EXPECT_EQ(opened, text);
    EVP_PKEY_free(theirs);

    // The other way: OpenSSL encrypts for our exported key.
    EVP_PKEY* ours = keyFromBlob(exported(m));
    ASSERT_NE(ours, nullptr);
    std::vector<BYTE> blocks;
    for (const char* part : {"first block", "second block"})
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ours, nullptr);
        EVP_PKEY_encrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        BYTE block[128];
        size_t n = sizeof block;
        ASSERT_EQ(EVP_PKEY_encrypt(ctx, block, &n, reinterpret_cast<const BYTE*>(part), std::strlen(part)),
                  1);
        EVP_PKEY_CTX_free(ctx);
        // Reverse iterators append the block backwards, giving the byte order DecryptOwn expects.
        blocks.insert(blocks.end(), std::make_reverse_iterator(block + 128),
                      std::make_reverse_iterator(block));
    }
    EVP_PKEY_free(ours);
    DWORD size = static_cast<DWORD>(blocks.size());
    ASSERT_TRUE(m.DecryptOwn(blocks.data(), &size));
    // The 11 and 12 bytes of text are closed up into 23, although the first block was not filled
    // to its 117.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(blocks.data()), size), "first blocksecond block");
}

TEST(OtpModule, TokensAreTakenAndTheCallersCopiesWiped)
{
    ClientAuthControl m;
    std::string token = "T";
    uint64_t counter = 0;
    // A counter of 0 is refused, even with a good token.
    EXPECT_FALSE(m.SetToken(reinterpret_cast<BYTE*>(token.data()), 1, &counter));
    // With a valid counter, each of the next three calls has just one bad argument.
    counter = 5;
    EXPECT_FALSE(m.SetToken(nullptr, 1, &counter));
    EXPECT_FALSE(m.SetToken(reinterpret_cast<BYTE*>(token.data()), 0, &counter));
    EXPECT_FALSE(m.SetToken(reinterpret_cast<BYTE*>(token.data()), 1, nullptr));
    // None of the refused calls left a token behind.
    EXPECT_EQ(m.GetToken(), nullptr);

    std::string mine(40, 'x');
    counter = 5;
    ASSERT_TRUE(m.SetToken(reinterpret_cast<BYTE*>(mine.data()), 40, &counter)); // not ready: allowed
    EXPECT_EQ(mine, std::string(40, '\0'));
    // The caller's counter is wiped with the token; the module's copy, read below, still holds 5.
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(std::string(m.GetToken()), std::string(40, 'x'));
    EXPECT_EQ(m.GetCounter(), 5u);
    EXPECT_FALSE(m.StepCounter()); // not ready
    EXPECT_EQ(m.GetCounter(), 5u);
}

TEST(OtpModule, CodesAreRfc4226Hotp)
{
    ClientAuthControl m;
    BoxCatcher boxes;
    // The key of the RFC's test values. Counting starts at 1 because SetToken refuses 0.
    ASSERT_TRUE(setToken(m, "12345678901234567890", 1));
    EXPECT_EQ(m.GenerateOtp(), 0u); // not ready
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "OTP模块没有初始化");
    EXPECT_EQ(boxes.captions[0], "OTP模块");
    // Init keeps a token set before it, so the codes below need no second SetToken.
    ASSERT_TRUE(m.Init(1024, 6));
    const uint32_t expected[] = {755224, 287082, 359152, 969429, 338314,
                                 254676, 287922, 162583, 399871, 520489};
    // Entry 0 of the table, 755224, belongs to counter 0 and is skipped; it is there so that the
    // index equals the counter.
    for (uint64_t c = 1; c < 10; ++c)
    {
        EXPECT_EQ(m.GenerateOtp(), expected[c]) << c;
        // Only StepCounter moves the counter. If GenerateOtp moved it as well, the second code
        // would already differ from the table.
        ASSERT_TRUE(m.StepCounter());
    }
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(OtpModule, KeysOverOneBlockFailWithTheBox)
{
    ClientAuthControl m;
    ASSERT_TRUE(m.Init(1024, 6));
    BoxCatcher boxes;
    EXPECT_EQ(m.GenerateOtp(), 0u); // no token: no box
    EXPECT_TRUE(boxes.texts.empty());
    // 64 bytes is the block size of SHA-1, the hash under HOTP's HMAC, and is the longest key
    // accepted here.
    ASSERT_TRUE(setToken(m, std::string(64, 'k'), 3));
    EXPECT_NE(m.GenerateOtp(), 0u);
    // SetToken takes the 65-byte key without complaint and replaces the earlier one; the length is
    // refused only when a code is generated.
    ASSERT_TRUE(setToken(m, std::string(65, 'k'), 3));
    EXPECT_EQ(m.GenerateOtp(), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "产生OTP运算失败");
}

TEST(OtpModule, CounterCarriesIntoTheHighWord)
{
    ClientAuthControl m;
    ASSERT_TRUE(m.Init(1024, 6));
    ASSERT_TRUE(setToken(m, std::string(40, 't'), 0xFFFFFFFFull));
    // The low 32 bits go from FFFFFFFF to 0 and the carry sets bit 32.
    ASSERT_TRUE(m.StepCounter());
    EXPECT_EQ(m.GetCounter(), 0x100000000ull);
}

TEST(OtpModule, FlagZeroSharesOneModuleOtherFlagsMakeNewOnes)
{
    iClientAuthControl* a = GetClientAuthControl(0);
    EXPECT_EQ(GetClientAuthControl(0), a);
    iClientAuthControl* b = GetClientAuthControl(1);
    iClientAuthControl* c = GetClientAuthControl(1);
    EXPECT_NE(b, c);
    EXPECT_NE(b, a);
    // Modules made with a nonzero flag belong to the caller. The shared one is not deleted, since
    // later calls with flag 0 return it again.
    delete b;
    delete c;
}

TEST(OtpModule, PinnedFingerprintsDecideWhichPeerKeysAreStored)
{
    ClientAuthControl m, server, other;
    ASSERT_TRUE(m.Init(1024, 6));
    ASSERT_TRUE(server.Init(1024, 6));
    ASSERT_TRUE(other.Init(1024, 6));
    const std::vector<BYTE> serverBlob = exported(server), otherBlob = exported(other);
    const auto print =
        ClientAuthControl::FingerprintOf(otherBlob.data(), static_cast<DWORD>(otherBlob.size()));
    std::string text;
    for (uint8_t x : print)
    {
        // Two hex digits and the terminator. The zero padding matters: a byte of 5 must give 05,
        // or the digits after it would shift.
        char h[3];
        std::snprintf(h, sizeof h, "%02X", x);
        text += h;
    }
    std::vector<ClientAuthControl::Fingerprint> pins;
    // Leading spaces and a trailing comma are accepted and add no empty entry.
    ASSERT_TRUE(ClientAuthControl::ParseFingerprints(("  " + text + ",").c_str(), pins));
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0], print);
    // One digit too few here and one too many below are both refused, and the earlier list keeps
    // its single entry.
    EXPECT_FALSE(ClientAuthControl::ParseFingerprints(text.substr(1).c_str(), pins));
    EXPECT_FALSE(ClientAuthControl::ParseFingerprints((text + "0").c_str(), pins));
    EXPECT_EQ(pins.size(), 1u);

    m.SetAcceptedPeerKeys(pins);
    // The server's key is well formed and its id is free; it is refused because its fingerprint is
    // not in the list.
    EXPECT_FALSE(m.StorePeerKey(165, serverBlob.data(), static_cast<DWORD>(serverBlob.size()), 0x40));
    BYTE plain[4] = "abc", out[128];
    DWORD length = sizeof out;
    // The refused key was not kept, so there is nothing to encrypt with.
    EXPECT_FALSE(m.EncryptForPeer(plain, 4, out, &length));
    EXPECT_TRUE(m.StorePeerKey(166, otherBlob.data(), static_cast<DWORD>(otherBlob.size()), 0x40));
    m.SetAcceptedPeerKeys({});
    // An empty list lifts the restriction, and the earlier refusal did not use up id 165.
    EXPECT_TRUE(m.StorePeerKey(165, serverBlob.data(), static_cast<DWORD>(serverBlob.size()), 0x40));
}
} // namespace
