// The PUBLICKEYBLOB importer on arbitrary bytes: a blob it takes must export
// back to the same bytes and encrypt one block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cryptoapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HCRYPTPROV provider = []
    {
        HCRYPTPROV p = 0;
        CryptAcquireContextA(&p, nullptr, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
        return p;
    }();
    if (size > 4096)
        return 0;
    HCRYPTKEY key = 0;
    if (!CryptImportKey(provider, data, static_cast<DWORD>(size), 0, CRYPT_OAEP, &key))
        return 0;
    DWORD length = 0;
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, nullptr, &length) || length > size)
        __builtin_trap();
    std::vector<BYTE> blob(length);
    if (!CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob.data(), &length) ||
        std::memcmp(blob.data(), data, length))
        __builtin_trap();
    std::vector<BYTE> block(length, 0x41);
    DWORD plain = 1;
    CryptEncrypt(key, 0, TRUE, 0, block.data(), &plain, static_cast<DWORD>(block.size()));
    CryptDestroyKey(key);
    return 0;
}
