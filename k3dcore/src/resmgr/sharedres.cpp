// Shared resources: the chain entry of a cached resource, its size and
// last-use time as its manager counts them.
#include "k3dresmgr.h"
#include "k3drestoreworker.h"

namespace k3d
{
SharedRes::SharedRes(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

SharedRes::~SharedRes() = default;

int SharedRes::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SharedRes)
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

uint32_t SharedRes::set_LastTime(uint32_t time)
{
    m_dwLastTime.store(time, std::memory_order_relaxed);
    return time;
}

void SharedRes::SetResSize(int32_t size)
{
    // A registered resource's size and its manager's count change together
    // under the manager's lock. A resource is registered by the thread that
    // made it, before others know of it, so an unregistered one has no
    // count to keep in step.
    for (;;)
    {
        _ResMgr* mgr = m_pCountedBy.load(std::memory_order_acquire);
        if (!mgr)
        {
            m_nResSize.store(size, std::memory_order_release);
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(mgr->m_Lock);
        if (m_pCountedBy.load(std::memory_order_acquire) != mgr)
            continue;
        const int32_t old = m_nResSize.exchange(size, std::memory_order_acq_rel);
        mgr->m_dwCurSize += uint32_t(size) - uint32_t(old);
        return;
    }
}

std::unique_lock<std::recursive_mutex> SharedRes::LockCount()
{
    for (;;)
    {
        _ResMgr* mgr = m_pCountedBy.load(std::memory_order_acquire);
        if (!mgr)
            return {};
        std::unique_lock<std::recursive_mutex> lock(mgr->m_Lock);
        if (m_pCountedBy.load(std::memory_order_acquire) == mgr)
            return lock;
    }
}

_ResMgr* SharedRes::set_Mgr(_ResMgr* mgr)
{
    if (m_pMgr)
    {
        REF<_ResMgr> old = std::move(m_pMgr);
        old->DelResource(this);
    }
    if (mgr)
    {
        mgr->AddResource(this, GetName());
        m_pMgr = mgr;
    }
    return mgr;
}

int SharedRes::RestoreObjects()
{
    if (_ResMgr* mgr = m_pMgr)
        return mgr->UseResource(this);
    if (GetResSize() == 0)
        return RestoreResource();
    return 1;
}

int SharedRes::RestoreObjectsThread()
{
    if (_ResMgr* mgr = m_pMgr)
        return mgr->UseResourceThread(this);
    return RestoreObjects();
}

int SharedRes::InvalidateObjects()
{
    if (m_pMgr)
        set_LastTime(0);
    InvalidateResource();
    SetResSize(0);
    return 1;
}

int SharedRes::DeleteObjects()
{
    if (m_pMgr)
        set_LastTime(0);
    DeleteResource();
    SetResSize(0);
    return 1;
}

int SharedRes::FinalCleanup()
{
    ResChain::FinalCleanup();
    if (_ResMgr* mgr = m_pMgr)
        mgr->DelResource(this);
    else
        DeleteResource();
    return 1;
}
} // namespace k3d
