// Target positions (targetpos.h).
#include "executor/targetpos.h"

TargetPos::TargetPos() = default;

TargetPos::~TargetPos()
{
    if (m_shared)
        m_shared->release(__FILE__, __LINE__, "TargetPos");
}

D3DXVECTOR3* TargetPos::GetPos(D3DXVECTOR3* out)
{
    *out = D3DXVECTOR3(0, 0, 0);
    if (m_kind == 0)
        *out = m_point;
    else if (m_kind == 3 && m_useShared)
    {
        if (m_shared)
            m_shared->GetTargetPos(out);
    }
    else if (m_kind == 3)
    {
        if (ITargetGetPos* target = m_object.Get())
            target->GetTargetPos(out);
    }
    return out;
}

void TargetPos::SetPos(const D3DXVECTOR3& pos)
{
    m_kind = 0;
    m_point = pos;
}

void TargetPos::SetKind1()
{
    m_kind = 1;
}

void TargetPos::SetKind2(int32_t, int32_t, int32_t, int32_t)
{
    m_kind = 2;
}

void TargetPos::SetTarget(const IObjPtrT<ITargetGetPos>& target)
{
    m_kind = 3;
    m_object = target;
    // The flag alone moves reading to m_object. A shared target set earlier keeps its reference
    // until SetTargetRef replaces it or the destructor runs.
    m_useShared = 0;
}

void TargetPos::SetTargetRef(ITargetPosRef* target)
{
    m_kind = 3;
    // The new one is taken before the old one goes: the old may own it.
    if (target)
        target->AddRef();
    // Setting the same target again takes its count from 1 to 2 and back to 1, so it survives.
    if (m_shared)
        m_shared->release(__FILE__, __LINE__, "TargetPos::SetTargetRef");
    m_shared = target;
    // Set for a null target too: GetPos then gives the origin and does not fall back to m_object.
    m_useShared = 1;
}
