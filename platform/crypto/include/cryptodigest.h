#pragma once
// Message digests over the system's crypto library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform_crypto
{
using Md5 = std::array<uint8_t, 16>;
using Sha256 = std::array<uint8_t, 32>;

Sha256 Sha256Of(const void* data, size_t size);

// MD5 of bytes handed in piece by piece.
class Md5Digest
{
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;
    void Update(const void* data, size_t size);
    // The digest; the object starts over afterwards.
    Md5 Final();

private:
    void* m_context;
};

Md5 Md5Of(const void* data, size_t size);

// The launcher's digest text: the 16 bytes as four little-endian 32-bit
// words, each as 8 lower-case hexadecimal digits. Peers compare this form.
std::string Md5WordText(const Md5& digest);

// Md5WordText of the file's bytes read in 1024-byte pieces; false when the
// file (a GBK name) cannot be opened or read.
bool Md5FileText(const char* file, std::string& text);
} // namespace platform_crypto
