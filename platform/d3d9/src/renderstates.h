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

// Texture-stage and sampler states by type number.
constexpr DWORD kStageStateTypes = 33;   // up to D3DTSS_CONSTANT
constexpr DWORD kSamplerStateTypes = 14; // up to D3DSAMP_DMAPOFFSET
// Direct3D 9's defaults of texture stage number stage, and of a sampler.
void DefaultStageStates(DWORD stage, DWORD (&states)[kStageStateTypes]);
void DefaultSamplerStates(DWORD (&states)[kSamplerStateTypes]);
} // namespace d3d9_impl
