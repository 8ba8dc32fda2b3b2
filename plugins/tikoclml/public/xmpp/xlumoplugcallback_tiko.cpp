#include "xmpp/xlumoplugcallback_tiko.h"

#include <cstring>

#include "xassert.h"

namespace
{
void wipe(Ctx_ARC4_t* ctx, size_t count)
{
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(ctx);
    for (size_t i = 0; i < sizeof(Ctx_ARC4_t) * count; ++i)
        p[i] = 0;
}
} // namespace

xlumoplugcallback_tiko::~xlumoplugcallback_tiko()
{
    DeleteKey();
}

void xlumoplugcallback_tiko::CreateKey()
{
    if (!m_pctxKey)
        m_pctxKey = new Ctx_ARC4_t[2]();
}

void xlumoplugcallback_tiko::DeleteKey()
{
    if (!m_pctxKey)
        return;
    wipe(m_pctxKey, 2);
    delete[] m_pctxKey;
    m_pctxKey = nullptr;
}

Ctx_ARC4_t* xlumoplugcallback_tiko::GetKeyCtx(uint32_t index)
{
    if (!m_pctxKey || index > 1)
        return nullptr;
    return &m_pctxKey[index];
}

void xlumoplugcallback_tiko::InstallKey(const unsigned char* key, uint32_t length)
{
    DeleteKey();
    if (key && length != 0)
    {
        Ctx_ARC4_t local{};
        const bool bEnable = CStreamEncrypt_Arc4::CreateCtx(&local, key, length) != 0;
        XASSERT(bEnable);
        if (bEnable)
        {
            CreateKey();
            m_pctxKey[0] = local;
            m_pctxKey[1] = local;
        }
        wipe(&local, 1);
    }
    OnKeyReady();
}

char* xlumoplugcallback_tiko::Encrypt(int, char* buf, uint16_t* size)
{
    Ctx_ARC4_t* ctx = GetKeyCtx(1);
    if (ctx && buf && size && *size)
        CStreamEncrypt_Arc4::Encrypt(ctx, reinterpret_cast<unsigned char*>(buf), *size);
    return buf;
}

char* xlumoplugcallback_tiko::Decrypt(int, char* buf, uint16_t* size)
{
    Ctx_ARC4_t* ctx = GetKeyCtx(0);
    if (ctx && buf && size && *size)
        CStreamEncrypt_Arc4::Decrypt(ctx, reinterpret_cast<unsigned char*>(buf), *size);
    return buf;
}
