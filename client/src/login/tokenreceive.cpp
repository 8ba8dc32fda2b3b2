// "_SetToken": at most 1023 bytes of whole own-key blocks; inside, a 64-bit
// counter (little-endian) and the token bytes. The plain text lives in a
// buffer that is wiped before the function returns; the module keeps its
// own copy.
#include "tokenreceive.h"

#include <cstring>

#include <openssl/crypto.h>

#include "clientauth.h"

TokenReceipt ReceiveToken(ClientAuthControl& module, const char* payload, int length)
{
    TokenReceipt r;
    if (length >= 1024 || length < 0 || (length > 0 && !payload))
    {
        r.result = -1114;
        return r;
    }
    BYTE buffer[1025] = {};
    if (length > 0)
        std::memcpy(buffer, payload, static_cast<size_t>(length));
    DWORD plain = static_cast<DWORD>(length);
    if (!module.DecryptOwn(buffer, &plain))
        r.result = -1115;
    else if (plain <= 8)
        r.result = -1116;
    else
    {
        uint64_t counter = 0;
        for (int i = 7; i >= 0; --i)
            counter = counter << 8 | buffer[i];
        // The token ends at its first zero byte, as a text would.
        buffer[plain] = 0;
        const DWORD tokenLength = static_cast<DWORD>(std::strlen(reinterpret_cast<char*>(buffer + 8)));
        r.tokenLength = tokenLength;
        r.oddLength = tokenLength != 40;
        if (!module.SetToken(buffer + 8, tokenLength, &counter))
            r.result = -1117;
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return r;
}
