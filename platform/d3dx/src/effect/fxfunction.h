#pragma once
// The shader functions an effect hands out for its passes' stages.
#include <string>
#include <vector>

#include "fxmodel.h"

namespace d3dx_impl
{
// A function in the form of Direct3D 9 shader tokens, so that a device
// takes it for a shader: the version token (of the profile), one comment
// block holding our mark, the stage's place in the effect and its vertex
// inputs (usage and index), and the end token.
std::vector<DWORD> MakeShaderFunction(bool vertex, const std::string& profile, UINT technique, UINT pass,
                                      const std::vector<D3DXSEMANTIC>& inputs);

// The shader model a profile names, as major x 256 + minor: vs_1_1 and
// ps_1_0 to ps_1_4 give theirs, vs_2_0 and ps_2_0 0x200, the extended
// levels of 2 (2_a, 2_b, 2_x) 0x201, and 3_0 as well as any other text
// 0x300. A device refuses a function above the model it reports.
DWORD ShaderModelOf(const std::string& profile);
} // namespace d3dx_impl
