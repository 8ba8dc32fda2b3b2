#pragma once
// The back-ends behind Direct3DCreate9.
#include "d3d9.h"

namespace d3d9_impl
{
// The recording null device's Direct3D object, or null on an injected fault.
IDirect3D9* CreateNullDirect3D();
} // namespace d3d9_impl
