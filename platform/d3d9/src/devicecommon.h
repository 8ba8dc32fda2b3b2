#pragma once
// Rules every back-end's Direct3D object and device keep alike.
#include "d3d9layer.h"

namespace d3d9_impl
{
constexpr UINT kMaxTextureSize = 8192;
constexpr DWORD kStages = 16;

// Vertices a draw of count primitives reads; false for an unknown type.
bool VertexCount(D3DPRIMITIVETYPE type, UINT count, UINT* vertices);

// Checks CreateDevice's arguments and fills in what params leave open: a
// back buffer of size 0 takes the window's client size, D3DFMT_UNKNOWN
// (windowed) X8R8G8B8, a count of 0 one buffer. The window's information
// goes to info when it was asked for (info->sdlWindow null otherwise).
HRESULT ResolvePresentation(HWND focusWindow, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& params,
                            D3DPRESENT_PARAMETERS* resolved, platform_d3d9::WindowInfo* info);

// The probe installed with SetPresentProbe (empty when none).
platform_d3d9::PresentProbe CurrentPresentProbe();
} // namespace d3d9_impl
