// ksAction's side of its binding point: the camera targets' positions, the
// per-frame update and the binding after a build.
#include "ksaction.h"

K3Vector3 ksAction::GetFixPos()
{
    return K3Vector3(0, 0, 0);
}
K3Vector3 ksAction::GetFocusPos()
{
    return K3Vector3(0, 0, 0);
}
void ksAction::UpdateBindingPoint() {}
void ksAction::BindBindingPoint() {}
float ksAction::BindingPointPitch()
{
    return 0;
}
