#pragma once
// The grass tests' devices and what they read back of the null device's
// log: the vertex shader model that decides the instancing form, and the
// draws, stream frequencies, instance stream offsets and passes logged.
#include <utility>
#include <vector>

#include "d3d9layer.h"
#include "k3dtest.h"

namespace grasstest
{
// The null device's adapters with vertex shader model vs (0x300 draws by
// hardware instancing, 0x200 by shader instancing).
inline D3D9AdapterDescription WithShader(DWORD vs)
{
    D3D9AdapterDescription a = D3D9NullDefaultAdapters();
    a.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | vs;
    return a;
}

struct Drawn
{
    std::vector<UINT> primitives;                     // per draw
    std::vector<std::pair<DWORD, DWORD>> frequencies; // (stream, setting)
    std::vector<UINT> instanceOffsets;                // stream 1 bindings
    int passes = 0;
};

// What was logged since the last clear; the log is cleared.
inline Drawn Take(k3dtest::BuiltDevice& d)
{
    Drawn out;
    for (const D3D9NullCall& c : d.log())
    {
        if (c.kind == D3D9_CALL_DRAW_INDEXED || c.kind == D3D9_CALL_DRAW)
            out.primitives.push_back(c.primitiveCount);
        else if (c.kind == D3D9_CALL_SET_STREAMSOURCEFREQ)
            out.frequencies.emplace_back(c.index, c.value);
        else if (c.kind == D3D9_CALL_SET_STREAMSOURCE && c.index == 1)
            out.instanceOffsets.push_back(c.offset);
        else if (c.kind == D3D9_CALL_EFFECT_BEGIN_PASS)
            ++out.passes;
    }
    d.ClearLog();
    return out;
}
} // namespace grasstest
