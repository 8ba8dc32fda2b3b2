// Shader functions of effect stages and what they answer.
//
// Layout, in 32-bit words:
//     version   0xFFFE0300 (vertex) or 0xFFFF0300 (pixel)
//     comment   0xFFFE | (words << 16), words = 4 + inputs
//     mark      'O','F','X','2' as a little-endian word
//     technique, pass
//     count     vertex inputs
//     input     usage | index << 16, count times
//     end       0x0000FFFF
#include "fxfunction.h"

namespace d3dx_impl
{
namespace
{
constexpr DWORD kMark = 0x3258464F; // "OFX2"
constexpr DWORD kEnd = 0x0000FFFF;
} // namespace

std::vector<DWORD> MakeShaderFunction(bool vertex, UINT technique, UINT pass,
                                      const std::vector<D3DXSEMANTIC>& inputs)
{
    std::vector<DWORD> f;
    f.push_back(vertex ? 0xFFFE0300u : 0xFFFF0300u);
    f.push_back(0xFFFEu | (DWORD(4 + inputs.size()) << 16));
    f.push_back(kMark);
    f.push_back(technique);
    f.push_back(pass);
    f.push_back(DWORD(inputs.size()));
    for (const D3DXSEMANTIC& s : inputs)
        f.push_back((s.Usage & 0xFFFF) | (s.UsageIndex << 16));
    f.push_back(kEnd);
    return f;
}
} // namespace d3dx_impl

DWORD D3DXGetShaderVersion(const DWORD* function)
{
    return function ? function[0] : 0;
}

HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count)
{
    if (!function || ((function[0] >> 16) != 0xFFFE && (function[0] >> 16) != 0xFFFF))
        return D3DERR_INVALIDCALL;
    // Our comment block, long enough for the mark and the count, first.
    if ((function[1] & 0xFFFF) != 0xFFFE || ((function[1] >> 16) & 0x7FFF) < 4 ||
        function[2] != d3dx_impl::kMark)
        return D3DERR_INVALIDCALL;
    const DWORD n = function[5];
    if (n > MAXD3DDECLLENGTH || ((function[1] >> 16) & 0x7FFF) != 4 + n)
        return D3DERR_INVALIDCALL;
    if (semantics)
        for (DWORD i = 0; i < n; ++i)
        {
            semantics[i].Usage = function[6 + i] & 0xFFFF;
            semantics[i].UsageIndex = function[6 + i] >> 16;
        }
    if (count)
        *count = n;
    return D3D_OK;
}
