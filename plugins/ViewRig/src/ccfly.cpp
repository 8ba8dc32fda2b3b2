// The fly camera (ccfly.h).
#include "ccfly.h"

#include "item.h"

namespace VViewRig
{
// Ties a focus and an eye point to moving matrices and reads both as the target pose. Set rebinds
// the two points in place, and Compute asks each for its position every frame, so a target
// destroyed in between is noticed at the next read. A binding without a usable target yields its
// offset unchanged, as a fixed world position.
void BindPoint::Bind(script::ScriptObject* o, const D3DXVECTOR3& at)
{
    offset = at;
    object = nullptr;
    target = nullptr;
    if (!o)
        return;
    VREF inner = o->exuviate();
    script::ScriptObject* holder = inner ? inner.get() : o;
    void* found = nullptr;
    if (!holder->QueryInterface2(IBindTgt::kId, &found) || !found)
        return;
    // The reference keeps the very object that answered alive, since the raw interface pointer
    // beside it is not counted.
    object = holder;
    target = static_cast<IBindTgt*>(found);
}

IBindTgt* BindPoint::Target() const
{
    script::ScriptObject* o = object.get();
    if (!o)
        return nullptr;
    if (auto* item = dynamic_cast<Item*>(o); item && item->isDestroyed())
        return nullptr;
    return target;
}

D3DXVECTOR3 BindPoint::Point() const
{
    IBindTgt* t = Target();
    if (!t)
        return offset;
    D3DXMATRIX m;
    t->getMatrix(static_cast<float*>(m));
    D3DXVECTOR3 p;
    // Transforms the offset as a point, so the matrix's translation applies too.
    D3DXVec3TransformCoord(&p, &offset, &m);
    return p;
}

CCcFly::CCcFly(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye) : CCcBase(owner, camera, eye) {}

void CCcFly::Set(float smoothTime, script::ScriptObject* focusTarget, script::ScriptObject* eyeTarget,
                 const D3DXVECTOR3& focusOffset, const D3DXVECTOR3& eyeOffset)
{
    m_fSmoothTime = smoothTime;
    m_Focus.Bind(focusTarget, focusOffset);
    m_Eye.Bind(eyeTarget, eyeOffset);
}

bool CCcFly::Compute(float, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov)
{
    LM3D_EyeProj* projection = EyeProj();
    if (!projection)
        return false;
    fov = projection->get_Fov();
    up = D3DXVECTOR3(0, 1, 0);
    focus = m_Focus.Point();
    eye = m_Eye.Point();
    return true;
}
} // namespace VViewRig
