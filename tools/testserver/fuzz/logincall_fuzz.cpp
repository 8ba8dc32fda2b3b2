// The test server's reader of decrypted login calls, on arbitrary bytes: a
// call it takes has its parts inside the input.
#include <cstddef>
#include <cstdint>

#include "testgameserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testserver::LoginCall call;
    if (testserver::ParseLoginCall(data, size, call))
    {
        if (call.clientBlob.empty() || call.user.empty() ||
            4 + call.clientBlob.size() + call.user.size() + 1 + call.password.size() + 1 > size)
            __builtin_trap();
    }
    testserver::DevLogin login;
    testserver::ParseDevLogin(reinterpret_cast<const char*>(data), size, login);
    return 0;
}
