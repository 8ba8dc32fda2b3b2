#pragma once
// The attachment of a body to a target (another body's proxy owner, maybe
// one of its bones). Every body owns one, but nothing gives it the record it
// would act on, so no body is ever attached: completing it would freeze the
// attached bodies, as nothing in the plug-in places them. Without a record
// every operation does nothing.
#include <string>

#include "d3dx9math.h"
#include "phyworld/phyalloc.h"

class IPhyProxyOwner;
class MoveState;

class BoneFrame
{
public:
    PHY_ALLOCATED

    BoneFrame();
    // Detaches the record (its attachParent becomes null).
    virtual ~BoneFrame();

    // kind 6: attach in place to target at the named bone.
    virtual void OnEvent(int kind, int a, const char* name, IPhyProxyOwner* target);
    // Attaches at offset from the target's bone.
    void AttachWithOffset(const char* bone, IPhyProxyOwner* target, const D3DXMATRIX& offset,
                          const char* name2);
    // Attaches where the body stands now: the offset is the body's lowered
    // centre frame relative to the target's bone frame.
    void AttachInPlace(IPhyProxyOwner* target, const char* bone);

    // The record acted on; null in this system.
    MoveState* State() const { return m_state; }

private:
    MoveState* m_state = nullptr;
    MoveState* m_targetState = nullptr;
    D3DXMATRIX m_local;
};
