#pragma once
// The back-ends behind Direct3DCreate9. A back-end is its own Direct3D
// object: it makes the devices and their resources, which keep the
// Direct3D 9 rules of their interfaces (render states from
// DefaultRenderStates, texture levels, scene order, counting). Which one a
// new object gets is decided in d3d9layer.cpp only.
#include "d3d9.h"

namespace d3d9_impl
{
// The recording null device's Direct3D object, or null on an injected fault.
IDirect3D9* CreateNullDirect3D();
// The OpenGL device's Direct3D object. Contexts are made per device, so this
// does not fail.
IDirect3D9* CreateGLDirect3D();
} // namespace d3d9_impl
