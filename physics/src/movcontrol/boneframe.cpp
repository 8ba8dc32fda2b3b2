// The bone frame of a body's attachment (boneframe.h).
#include "boneframe.h"

#include "movestate.h"
#include "phymgr.h"
#include "phyworld/phyalloc.h"

BoneFrame::BoneFrame()
{
    // The default constructor of D3DXMATRIX sets no elements, so the matrix needs a defined start.
    D3DXMatrixIdentity(&m_local);
}

BoneFrame::~BoneFrame()
{
    if (m_state)
        m_state->attachParent = nullptr;
}

void BoneFrame::OnEvent(int kind, int, const char* name, IPhyProxyOwner* target)
{
    if (kind == 6)
        AttachInPlace(target, name);
}

void BoneFrame::AttachWithOffset(const char* bone, IPhyProxyOwner* target, const D3DXMATRIX& offset,
                                 const char* name2)
{
    if (!m_state)
        return;
    m_state->attachParent = target;
    m_state->attached = 1;
    m_state->attachBone = bone ? bone : "";
    m_state->attachOffset = offset;
    m_state->attachName2 = name2 ? name2 : "";
    D3DXMatrixIdentity(&m_local);
    // The old target's state is dropped before the query, so a null target cannot leave a stale
    // pointer behind.
    m_targetState = nullptr;
    if (target)
        target->QueryInterface(IID_MoveState, reinterpret_cast<void**>(&m_targetState));
}

void BoneFrame::AttachInPlace(IPhyProxyOwner* target, const char* bone)
{
    if (!m_state)
        return;
    D3DXMATRIX frame;
    // With a null target the frame stays identity, and the offset is then the lowered pose itself.
    D3DXMatrixIdentity(&frame);
    if (target)
        target->GetBoneFrame(bone, &frame, 1);
    D3DXMATRIX lowered = m_state->pose;
    lowered._42 -= m_state->worldRadius;
    D3DXMATRIX inverse, offset;
    D3DXMatrixInverse(&inverse, nullptr, &frame);
    // D3DX multiplies row vectors, so offset times frame gives the lowered pose back. Without
    // rotation, a centre at height 5, a worldRadius of 1 and a bone at height 3 give an offset of
    // 4 - 3 = 1.
    D3DXMatrixMultiply(&offset, &lowered, &inverse);
    AttachWithOffset(bone, target, offset, nullptr);
}
