// Shader functions of effect stages and what they answer.
//
// Layout, in 32-bit words:
//     version   0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | the profile's model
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

DWORD ShaderModelOf(const std::string& profile)
{
    // "vs_" or "ps_", a major digit, '_' and the minor level.
    if (profile.size() != 6 || (profile[0] != 'v' && profile[0] != 'p') || profile.compare(1, 2, "s_") != 0 ||
        profile[4] != '_')
        return 0x300;
    const char major = profile[3], minor = profile[5];
    if (major == '1' && minor >= '0' && minor <= '4')
        return 0x100 | DWORD(minor - '0');
    if (major == '2')
        return minor == '0' ? 0x200 : (minor == 'a' || minor == 'b' || minor == 'x') ? 0x201 : 0x300;
    return 0x300;
}

std::vector<DWORD> MakeShaderFunction(bool vertex, const std::string& profile, UINT technique, UINT pass,
                                      const std::vector<D3DXSEMANTIC>& inputs)
{
    std::vector<DWORD> f;
    f.push_back((vertex ? 0xFFFE0000u : 0xFFFF0000u) | ShaderModelOf(profile));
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
