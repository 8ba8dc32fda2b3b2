#pragma once
// The shader functions an effect hands out for its passes' stages.
#include <vector>

#include "fxmodel.h"

namespace d3dx_impl
{
// A function in the form of Direct3D 9 shader tokens, so that a device
// takes it for a shader: the version token (vs_3_0 or ps_3_0), one comment
// block holding our mark, the stage's place in the effect and its vertex
// inputs (usage and index), and the end token.
std::vector<DWORD> MakeShaderFunction(bool vertex, UINT technique, UINT pass,
                                      const std::vector<D3DXSEMANTIC>& inputs);
} // namespace d3dx_impl
