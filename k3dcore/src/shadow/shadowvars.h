#pragma once
// The light-matrix variables, registered once by the first shadow object.
namespace k3d
{
void _RegisterShadowVars();
} // namespace k3d
