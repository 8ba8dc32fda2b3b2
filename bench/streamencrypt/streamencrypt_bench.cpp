// RC4 throughput over 64 MiB with a 128-byte key: CStreamEncrypt_Arc4::Encrypt
// beside OpenSSL's RC4 (legacy provider), each over the same buffer in the
// same iteration. Counters: ours_mib_per_s, openssl_mib_per_s and
// ours_over_openssl (our time / theirs; the target is at most 1.5).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <vector>

#include "streamencrypt.h"

namespace
{
// Times two RC4 implementations in turn on one shared buffer that each encrypts in place. Only the
// encrypt calls sit between clock readings, so key setup and context handling stay out of both
// totals, which the counters then turn into rates and a ratio.
constexpr size_t kBytes = size_t{64} << 20;
using Clock = std::chrono::steady_clock;

void BM_Rc4VsOpenSsl(benchmark::State& state)
{
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so it is
    // loaded here too.
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    // A missing provider and a failed fetch both leave rc4 null, so one check covers them.
    EVP_CIPHER* rc4 = legacy ? EVP_CIPHER_fetch(nullptr, "RC4", "provider=legacy") : nullptr;
    if (!rc4)
    {
        state.SkipWithError("OpenSSL's legacy provider (RC4) is not installed");
        return;
    }
    std::vector<unsigned char> key(128), buf(kBytes);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 7 + 3);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<unsigned char>(i);
    double ours = 0, theirs = 0;
    for (auto _ : state)
    {
        // Encrypting advances the cipher state, so each iteration starts from a freshly keyed one.
        Ctx_ARC4_t s{};
        CStreamEncrypt_Arc4::CreateCtx(&s, key.data(), key.size());
        auto t0 = Clock::now();
        CStreamEncrypt_Arc4::Encrypt(&s, buf.data(), buf.size());
        ours += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(buf.data());

        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // The cipher is chosen first without a key, because the length must be set before the key
        // is read; RC4 would otherwise take its default 16 bytes, not 128.
        EVP_EncryptInit_ex(ctx, rc4, nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
        int n = 0;
        t0 = Clock::now();
        // The length parameter is an int, so kBytes must stay below 2 GiB.
        EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), static_cast<int>(buf.size()));
        theirs += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(buf.data());
        EVP_CIPHER_CTX_free(ctx);
    }
    // Five iterations of 64 MiB give 320; 0.8 s of summed time would then report 400 MiB/s.
    const double mib = static_cast<double>(state.iterations()) * static_cast<double>(kBytes) / (1 << 20);
    state.counters["ours_mib_per_s"] = ours > 0 ? mib / ours : 0;
    state.counters["openssl_mib_per_s"] = theirs > 0 ? mib / theirs : 0;
    state.counters["ours_over_openssl"] = theirs > 0 ? ours / theirs : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
    EVP_CIPHER_free(rc4);
    OSSL_PROVIDER_unload(legacy);
    if (base)
        OSSL_PROVIDER_unload(base);
}
BENCHMARK(BM_Rc4VsOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
