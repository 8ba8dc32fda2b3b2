// ksAction's side of its binding point: the camera targets' positions, the
// per-frame update and the binding after a build.
#include "bindingpoint.h"
#include "ksaction.h"

namespace
{
BindingPoint* pointOf(ksAction& a)
{
    auto* bp = dynamic_cast<BindingPoint*>(a.m_pBindingPoint.get());
    return bp && !bp->isDestroyed() ? bp : nullptr;
}

K3Vector3 translationOf(const CamMatrix* m)
{
    return m ? K3Vector3(m->_41, m->_42, m->_43) : K3Vector3(0, 0, 0);
}
} // namespace

K3Vector3 ksAction::GetFixPos()
{
    BindingPoint* bp = pointOf(*this);
    return bp ? translationOf(bp->GetFixMatrix()) : K3Vector3(0, 0, 0);
}

K3Vector3 ksAction::GetFocusPos()
{
    BindingPoint* bp = pointOf(*this);
    return bp ? translationOf(bp->GetFocusMatrix()) : K3Vector3(0, 0, 0);
}

void ksAction::UpdateBindingPoint()
{
    if (BindingPoint* bp = pointOf(*this))
        bp->Update();
}

void ksAction::BindBindingPoint()
{
    if (BindingPoint* bp = pointOf(*this))
        bp->Bind(this);
}

float ksAction::BindingPointPitch()
{
    BindingPoint* bp = pointOf(*this);
    return bp ? bp->CameraPath().GetRotation().y : 0.0f;
}
