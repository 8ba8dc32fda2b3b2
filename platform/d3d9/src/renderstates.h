#pragma once
// Direct3D 9's render state defaults, shared by every back-end.
#include <array>

#include "d3d9types.h"

namespace d3d9_impl
{
using RenderStates = std::array<DWORD, D3DRS_MAX>;

// The states a new device starts with. ZENABLE is on only with an automatic
// depth buffer.
RenderStates DefaultRenderStates(bool autoDepthStencil);
} // namespace d3d9_impl
