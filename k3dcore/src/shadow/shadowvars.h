#pragma once
// What the shadow sources share: the light-matrix variables, registered by
// the first shadow object, and the forwarding of resource calls to a
// class's targets.
#include <initializer_list>

namespace k3d
{
class _RenderTexture;

void _RegisterShadowVars();
// The call on each target there is (depth first, as given): 1.
int _ForwardToTargets(std::initializer_list<_RenderTexture*> targets, int (_RenderTexture::*call)());
} // namespace k3d
