// Addresses of any bytes: canonicalising and splitting never read or write
// past their buffers, and a split part always lies inside the address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "wininet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    char small[32];
    DWORD n = sizeof small;
    // On success n is the length without the terminator, so it has to be below 32.
    if (InternetCanonicalizeUrlA(url.c_str(), small, &n, ICU_BROWSER_MODE) && n >= sizeof small)
        __builtin_trap();
    // A text too long for 32 bytes leaves the needed size in n, say 40, and the second call must
    // then succeed with just that much. A refused address leaves n at 32 and skips it.
    std::string big(n > sizeof small ? n : 1, '\0');
    if (n > sizeof small && !InternetCanonicalizeUrlA(url.c_str(), big.data(), &n, ICU_BROWSER_MODE))
        __builtin_trap();

    char host[16], user[8], password[8], path[64];
    URL_COMPONENTSA c{};
    c.dwStructSize = sizeof c;
    c.lpszHostName = host;
    c.dwHostNameLength = sizeof host;
    c.lpszUserName = user;
    c.dwUserNameLength = sizeof user;
    c.lpszPassword = password;
    c.dwPasswordLength = sizeof password;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = sizeof path;
    if (InternetCrackUrlA(url.c_str(), 0, 0, &c) &&
        (c.dwHostNameLength >= sizeof host || std::strlen(host) != c.dwHostNameLength ||
         c.dwUrlPathLength >= sizeof path))
        __builtin_trap();

    URL_COMPONENTSA p{};
    p.dwStructSize = sizeof p;
    // Null buffers with a length of 1 ask for pointers into the address instead of copies.
    p.dwHostNameLength = p.dwUrlPathLength = p.dwExtraInfoLength = 1;
    const char* text = url.c_str();
    // The input may hold zero bytes, and the address ends at the first, so its bounds come from
    // strlen and not from size.
    const size_t length = std::strlen(text);
    if (InternetCrackUrlA(text, 0, 0, &p))
        for (auto [part, n2] :
             {std::pair{p.lpszHostName, p.dwHostNameLength}, std::pair{p.lpszUrlPath, p.dwUrlPathLength},
              std::pair{p.lpszExtraInfo, p.dwExtraInfoLength}})
            if (part && (part < text || part + n2 > text + length))
                __builtin_trap();
    return 0;
}
