/*
 * Computes MD5 and SHA-256 digests through OpenSSL, over memory or over a file read in pieces. The
 * streaming MD5 object keeps one context that is ready for data after construction and again after
 * each final call, and both the one-shot MD5 and the file text are built on it.
 */
#include "cryptodigest.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>

#include "qfxdiskname.h"

namespace platform_crypto
{
namespace
{
EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
} // namespace

Md5Digest::Md5Digest() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(ctx(m_context), EVP_md5(), nullptr) != 1)
    {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_MD_CTX_free(ctx(m_context));
        throw std::runtime_error("MD5 is not available");
    }
}

Md5Digest::~Md5Digest() { EVP_MD_CTX_free(ctx(m_context)); }

void Md5Digest::Update(const void* data, size_t size)
{
    if (size)
        EVP_DigestUpdate(ctx(m_context), data, size);
}

Md5 Md5Digest::Final()
{
    Md5 out{};
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx(m_context), out.data(), &n);
    EVP_DigestInit_ex(ctx(m_context), EVP_md5(), nullptr);
    return out;
}

Md5 Md5Of(const void* data, size_t size)
{
    Md5Digest d;
    d.Update(data, size);
    return d.Final();
}

Sha256 Sha256Of(const void* data, size_t size)
{
    Sha256 out{};
    unsigned n = 0;
    EVP_Digest(data, size, out.data(), &n, EVP_sha256(), nullptr);
    return out;
}

std::string Md5WordText(const Md5& digest)
{
    char text[33];
    for (int w = 0; w < 4; ++w)
    {
        const uint8_t* b = digest.data() + 4 * w;
        const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        // Nine counts the terminator, which the next word overwrites; the last one lands in
        // text[32]. Bytes 01 02 03 04 print as 04030201.
        std::snprintf(text + 8 * w, 9, "%08x", word);
    }
    return std::string(text, 32);
}

bool Md5FileText(const char* file, std::string& text)
{
    FILE* f = file ? qfx::disk::FOpen(file, "rb") : nullptr;
    if (!f)
        return false;
    Md5Digest d;
    unsigned char piece[1024];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        d.Update(piece, n);
    // fread returns 0 at the end and on error alike; this tells them apart and must precede
    // fclose.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok)
        text = Md5WordText(d.Final());
    return ok;
}
} // namespace platform_crypto
