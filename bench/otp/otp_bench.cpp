// The game's one-time-password module against OpenSSL, side by side on the
// same inputs in each iteration. Each benchmark reports ours_ns, openssl_ns
// and ours_over_openssl (below 1: ours is faster).
//
// GenerateOtp:    the module's code (two CryptoAPI SHA-1 hashes)  vs HMAC()
//                 one-shot with the RFC 4226 truncation, same token and counter
// EncryptForPeer: a 784-byte login block (7 blocks) for the stored peer key
//                 vs EVP_PKEY_encrypt of the same 7 pieces with that key
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include "clientauth.h"
#include "paired.h"

namespace
{
template <class A, class B> void Paired(benchmark::State& state, A ours, B theirs)
{
    benchpaired::Paired(state, "ours", "openssl", ours, theirs);
}

uint32_t opensslHotp(const std::string& token, uint64_t counter)
{
    unsigned char message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha1(), token.data(), static_cast<int>(token.size()), message, sizeof message, mac, &length);
    const int offset = mac[19] & 0x0F;
    const uint32_t value = (static_cast<uint32_t>(mac[offset]) & 0x7F) << 24 | mac[offset + 1] << 16 |
                           mac[offset + 2] << 8 | mac[offset + 3];
    return value % 1000000;
}

void BM_GenerateOtp(benchmark::State& state)
{
    ClientAuthControl module;
    module.Init(1024, 6);
    const std::string token(40, 'T');
    std::string copy = token;
    uint64_t counter = 12345;
    module.SetToken(reinterpret_cast<BYTE*>(copy.data()), 40, &counter);
    uint32_t a = 0, b = 0;
    Paired(
        state, [&] { a = module.GenerateOtp(); }, [&] { b = opensslHotp(token, 12345); });
    if (a != b)
        state.SkipWithError("the codes differ");
}
BENCHMARK(BM_GenerateOtp);

void BM_EncryptForPeer(benchmark::State& state)
{
    ClientAuthControl module, peer;
    module.Init(1024, 6);
    peer.Init(1024, 6);
    DWORD blobLength = 1024;
    std::vector<BYTE> blob(blobLength);
    peer.ExportPublicKey(blob.data(), &blobLength);
    module.StorePeerKey(165, blob.data(), blobLength, 0x40);

    // The same public key for OpenSSL, from the blob's numbers.
    BIGNUM* n = BN_lebin2bn(blob.data() + 20, 128, nullptr);
    BIGNUM* e = BN_lebin2bn(blob.data() + 16, 4, nullptr);
    OSSL_PARAM params[] = {OSSL_PARAM_END, OSSL_PARAM_END, OSSL_PARAM_END};
    std::vector<unsigned char> nb(128), eb(4);
    BN_bn2nativepad(n, nb.data(), 128);
    BN_bn2nativepad(e, eb.data(), 4);
    params[0] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_N, nb.data(), nb.size());
    params[1] = OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_RSA_E, eb.data(), eb.size());
    EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(make);
    EVP_PKEY_fromdata(make, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(make);
    BN_free(n);
    BN_free(e);

    const std::vector<BYTE> plain(784, 'L');
    std::vector<BYTE> out(1024), theirs(1024);
    bool ok = true;
    Paired(
        state,
        [&]
        {
            DWORD length = 1024;
            ok = module.EncryptForPeer(plain.data(), 784, out.data(), &length) && length == 896 && ok;
        },
        [&]
        {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
            EVP_PKEY_encrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            for (size_t at = 0; at < plain.size(); at += 117)
            {
                size_t length = 128;
                const size_t piece = plain.size() - at < 117 ? plain.size() - at : 117;
                EVP_PKEY_encrypt(ctx, theirs.data() + at / 117 * 128, &length, plain.data() + at, piece);
            }
            EVP_PKEY_CTX_free(ctx);
        });
    EVP_PKEY_free(key);
    if (!ok)
        state.SkipWithError("encryption failed");
}
BENCHMARK(BM_EncryptForPeer);
} // namespace

BENCHMARK_MAIN();
