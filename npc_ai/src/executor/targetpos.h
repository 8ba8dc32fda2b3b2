#pragma once
// Where a move or face step heads: a fixed point, or the current position
// of an object (the target character, the brain's current event). Read
// again at every check, so a moving goal is followed. Main thread only.
#include <cstdint>

#include "d3dx9math.h"
#include "itargetgetpos.h"
#include "objptr.h"

// A target position shared by counted references (xref). The count is a
// plain integer: these live on the thread that updates the brains.
class ITargetPosRef : public ITargetGetPos
{
public:
    virtual ~ITargetPosRef() = default;
    void AddRef() { ++m_refs; }
    // Destroys the object when fewer than one reference remains.
    void release(const char*, int, const char*)
    {
        if (--m_refs < 1)
            delete this;
    }

private:
    int32_t m_refs = 0;
};

// The face step reads it through ITargetGetPos, as it reads a proxy or an
// event.
class TargetPos : public ITargetGetPos
{
public:
    TargetPos();
    virtual ~TargetPos();

    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override { return GetPos(out); }

    // Kind 0: the fixed point; kind 3: the shared target (when chosen) or
    // the object while it lives; anything else, and a target that has
    // gone, reads (0, 0, 0). Returns out.
    virtual D3DXVECTOR3* GetPos(D3DXVECTOR3* out);
    virtual void SetPos(const D3DXVECTOR3& pos);
    virtual void SetKind1();
    virtual void SetKind2(int32_t, int32_t, int32_t, int32_t);
    // Kind 3 on the object (its link copied only while valid).
    virtual void SetTarget(const IObjPtrT<ITargetGetPos>& target);
    // Kind 3 on the shared target, which is held until the next one.
    virtual void SetTargetRef(ITargetPosRef* target);

    int32_t kind() const { return m_kind; }
    ITargetPosRef* sharedTarget() const { return m_shared; }

private:
    // No kind before a setter: reads (0, 0, 0).
    int32_t m_kind = -1;
    D3DXVECTOR3 m_point{0, 0, 0};
    IObjPtrT<ITargetGetPos> m_object;
    ITargetPosRef* m_shared = nullptr; // one counted reference while set
    uint8_t m_useShared = 0;
};
