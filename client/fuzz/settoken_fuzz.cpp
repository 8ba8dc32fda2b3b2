// "_SetToken" on arbitrary payloads. The first byte picks the form: even,
// the rest goes in as received (mostly refused blocks); odd, the rest is
// first encrypted for the module's own key in 117-byte pieces, so the
// counter and token reader sees arbitrary plain texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clientauth.h"
#include "tokenreceive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClientAuthControl* module = []
    {
        auto* m = new ClientAuthControl;
        m->Init(1024, 6);
        DWORD n = 1024;
        std::vector<BYTE> blob(n);
        m->ExportPublicKey(blob.data(), &n);
        m->StorePeerKey(1, blob.data(), n, 0x40);
        return m;
    }();
    if (size < 1 || size > 2048)
        return 0;
    std::vector<BYTE> payload(data + 1, data + size);
    if (data[0] & 1)
    {
        if (payload.empty())
            return 0;
        std::vector<BYTE> out(((payload.size() + 116) / 117) * 128);
        DWORD n = static_cast<DWORD>(out.size());
        if (!module->EncryptForPeer(payload.data(), static_cast<DWORD>(payload.size()), out.data(), &n))
            __builtin_trap();
        payload.assign(out.begin(), out.begin() + n);
    }
    const TokenReceipt r = ReceiveToken(*module, reinterpret_cast<const char*>(payload.data()),
                                        static_cast<int>(payload.size()));
    if (r.result == 0)
    {
        const char* token = module->GetToken();
        if (!token || std::strlen(token) != r.tokenLength || r.tokenLength == 0)
            __builtin_trap();
    }
    return 0;
}
