// The device's resource chain and loop list, and the walks over it.
#include <algorithm>

#include "k3ddevice.h"
#include "k3dshadermgr.h"

namespace k3d
{
void _Device::AddResourceObject(ResChain* res)
{
    if (!res)
        return;
    std::lock_guard<std::mutex> guard(m_ChainLock);
    if (res->m_pDevice)
        return;
    res->m_pPrevRes = m_pLastRes;
    res->m_pNextRes = nullptr;
    if (m_pLastRes)
        m_pLastRes->m_pNextRes = res;
    else
        m_pFirstRes = res;
    m_pLastRes = res;
    res->m_pDevice = this;
}

void _Device::DelResourceObject(ResChain* res)
{
    if (!res)
        return;
    std::lock_guard<std::mutex> guard(m_ChainLock);
    if (res->m_pDevice != this)
        return;
    if (res->m_pPrevRes)
        res->m_pPrevRes->m_pNextRes = res->m_pNextRes;
    else
        m_pFirstRes = res->m_pNextRes;
    if (res->m_pNextRes)
        res->m_pNextRes->m_pPrevRes = res->m_pPrevRes;
    else
        m_pLastRes = res->m_pPrevRes;
    res->m_pPrevRes = nullptr;
    res->m_pNextRes = nullptr;
    res->m_pDevice = nullptr;
}

void _Device::AddLoopObject(LoopObject* obj)
{
    if (obj && std::find(m_LoopObjects.begin(), m_LoopObjects.end(), obj) == m_LoopObjects.end())
        m_LoopObjects.push_back(obj);
}

void _Device::DelLoopObject(LoopObject* obj)
{
    auto it = std::find(m_LoopObjects.begin(), m_LoopObjects.end(), obj);
    if (it != m_LoopObjects.end())
        m_LoopObjects.erase(it);
}

// A member may unlink itself or others while it is called, or drop the last
// reference to one: the walk goes over the members linked when it began,
// each held by a reference meanwhile, and calls only those still linked.
template <class F> void _Device::WalkResChainBackward(F call)
{
    std::vector<ResChain*> members;
    {
        std::lock_guard<std::mutex> guard(m_ChainLock);
        for (ResChain* res = m_pLastRes; res; res = res->m_pPrevRes)
        {
            res->AddRef();
            members.push_back(res);
        }
    }
    for (ResChain* res : members)
        if (res->GetDevice() == this)
            call(res);
    for (ResChain* res : members)
        res->Release();
}

void _Device::InvalidateResChain()
{
    WalkResChainBackward([](ResChain* res) { res->InvalidateObjects(); });
}

void _Device::DeleteResChain()
{
    WalkResChainBackward([](ResChain* res) { res->DeleteObjects(); });
}

void _Device::FinalCleanupResChain()
{
    for (;;)
    {
        ResChain* res;
        {
            std::lock_guard<std::mutex> guard(m_ChainLock);
            res = m_pLastRes;
        }
        if (!res)
            break;
        res->FinalCleanup();
        bool stillLast;
        {
            std::lock_guard<std::mutex> guard(m_ChainLock);
            stillLast = m_pLastRes == res;
        }
        if (stillLast)
            DelResourceObject(res);
    }
}

void _Device::set_MRTFlag(DWORD flag)
{
    m_dwMRTFlag = flag;
    // The flag is compiled into every effect ("FLAG_RTOUT"): the effect
    // manager drops its variants' effects and compiles them again.
    if (m_pShaderMgr)
    {
        m_pShaderMgr->DeleteObjects();
        m_pShaderMgr->RestoreObjects();
    }
}
} // namespace k3d
