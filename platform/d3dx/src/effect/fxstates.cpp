// State and value names of effect passes.
#include "fxstates.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace d3dx_impl
{
namespace
{
using K = FxValueKind;
using C = FxStateClass;

// Turns the words of effect state assignments into Direct3D 9 state numbers and DWORD values. A
// state name finds its entry in this table, and the entry's value kind is what StateValueByName
// needs for a word and StateValueByNumber for a numeral. The state number has meaning only
// together with the class: ColorOp and AddressU are both 1 in their own enumerations. Names must
// stay unique across the three classes, because the search takes the first match whatever its
// class. Both tables are constant, so no call depends on an earlier one.
const FxStateName kStates[] = {
    {"ZEnable", C::Render, D3DRS_ZENABLE, K::ZBuffer},
    {"FillMode", C::Render, D3DRS_FILLMODE, K::Fill},
    {"ShadeMode", C::Render, D3DRS_SHADEMODE, K::Shade},
    {"ZWriteEnable", C::Render, D3DRS_ZWRITEENABLE, K::Bool},
    {"AlphaTestEnable", C::Render, D3DRS_ALPHATESTENABLE, K::Bool},
    {"LastPixel", C::Render, D3DRS_LASTPIXEL, K::Bool},
    {"SrcBlend", C::Render, D3DRS_SRCBLEND, K::Blend},
    {"DestBlend", C::Render, D3DRS_DESTBLEND, K::Blend},
    {"CullMode", C::Render, D3DRS_CULLMODE, K::Cull},
    {"ZFunc", C::Render, D3DRS_ZFUNC, K::Cmp},
    {"AlphaRef", C::Render, D3DRS_ALPHAREF, K::Dword},
    {"AlphaFunc", C::Render, D3DRS_ALPHAFUNC, K::Cmp},
    {"DitherEnable", C::Render, D3DRS_DITHERENABLE, K::Bool},
    {"AlphaBlendEnable", C::Render, D3DRS_ALPHABLENDENABLE, K::Bool},
    {"FogEnable", C::Render, D3DRS_FOGENABLE, K::Bool},
    {"SpecularEnable", C::Render, D3DRS_SPECULARENABLE, K::Bool},
    {"FogColor", C::Render, D3DRS_FOGCOLOR, K::Dword},
    {"FogTableMode", C::Render, D3DRS_FOGTABLEMODE, K::Dword},
    {"FogStart", C::Render, D3DRS_FOGSTART, K::Float},
    {"FogEnd", C::Render, D3DRS_FOGEND, K::Float},
    {"FogDensity", C::Render, D3DRS_FOGDENSITY, K::Float},
    {"RangeFogEnable", C::Render, D3DRS_RANGEFOGENABLE, K::Bool},
    {"StencilEnable", C::Render, D3DRS_STENCILENABLE, K::Bool},
    {"StencilFail", C::Render, D3DRS_STENCILFAIL, K::StencilOp},
    {"StencilZFail", C::Render, D3DRS_STENCILZFAIL, K::StencilOp},
    {"StencilPass", C::Render, D3DRS_STENCILPASS, K::StencilOp},
    {"StencilFunc", C::Render, D3DRS_STENCILFUNC, K::Cmp},
    {"StencilRef", C::Render, D3DRS_STENCILREF, K::Dword},
    {"StencilMask", C::Render, D3DRS_STENCILMASK, K::Dword},
    {"StencilWriteMask", C::Render, D3DRS_STENCILWRITEMASK, K::Dword},
    {"TextureFactor", C::Render, D3DRS_TEXTUREFACTOR, K::Dword},
    {"Wrap0", C::Render, D3DRS_WRAP0, K::Dword},
    {"Wrap1", C::Render, D3DRS_WRAP1, K::Dword},
    {"Wrap2", C::Render, D3DRS_WRAP2, K::Dword},
    {"Wrap3", C::Render, D3DRS_WRAP3, K::Dword},
    {"Wrap4", C::Render, D3DRS_WRAP4, K::Dword},
    {"Wrap5", C::Render, D3DRS_WRAP5, K::Dword},
    {"Wrap6", C::Render, D3DRS_WRAP6, K::Dword},
    {"Wrap7", C::Render, D3DRS_WRAP7, K::Dword},
    {"Clipping", C::Render, D3DRS_CLIPPING, K::Bool},
    {"Lighting", C::Render, D3DRS_LIGHTING, K::Bool},
    {"Ambient", C::Render, D3DRS_AMBIENT, K::Dword},
    {"FogVertexMode", C::Render, D3DRS_FOGVERTEXMODE, K::Dword},
    {"ColorVertex", C::Render, D3DRS_COLORVERTEX, K::Bool},
    {"LocalViewer", C::Render, D3DRS_LOCALVIEWER, K::Bool},
    {"NormalizeNormals", C::Render, D3DRS_NORMALIZENORMALS, K::Bool},
    {"DiffuseMaterialSource", C::Render, D3DRS_DIFFUSEMATERIALSOURCE, K::MaterialSource},
    {"SpecularMaterialSource", C::Render, D3DRS_SPECULARMATERIALSOURCE, K::MaterialSource},
    {"AmbientMaterialSource", C::Render, D3DRS_AMBIENTMATERIALSOURCE, K::MaterialSource},
    {"EmissiveMaterialSource", C::Render, D3DRS_EMISSIVEMATERIALSOURCE, K::MaterialSource},
    {"VertexBlend", C::Render, D3DRS_VERTEXBLEND, K::Dword},
    {"ClipPlaneEnable", C::Render, D3DRS_CLIPPLANEENABLE, K::Dword},
    {"PointSize", C::Render, D3DRS_POINTSIZE, K::Float},
    {"PointSize_Min", C::Render, D3DRS_POINTSIZE_MIN, K::Float},
    {"PointSpriteEnable", C::Render, D3DRS_POINTSPRITEENABLE, K::Bool},
    {"PointScaleEnable", C::Render, D3DRS_POINTSCALEENABLE, K::Bool},
    {"PointScale_A", C::Render, D3DRS_POINTSCALE_A, K::Float},
    {"PointScale_B", C::Render, D3DRS_POINTSCALE_B, K::Float},
    {"PointScale_C", C::Render, D3DRS_POINTSCALE_C, K::Float},
    {"MultiSampleAntialias", C::Render, D3DRS_MULTISAMPLEANTIALIAS, K::Bool},
    {"MultiSampleMask", C::Render, D3DRS_MULTISAMPLEMASK, K::Dword},
    {"PointSize_Max", C::Render, D3DRS_POINTSIZE_MAX, K::Float},
    {"IndexedVertexBlendEnable", C::Render, D3DRS_INDEXEDVERTEXBLENDENABLE, K::Bool},
    {"ColorWriteEnable", C::Render, D3DRS_COLORWRITEENABLE, K::Dword},
    {"TweenFactor", C::Render, D3DRS_TWEENFACTOR, K::Float},
    {"BlendOp", C::Render, D3DRS_BLENDOP, K::BlendOp},
    {"ScissorTestEnable", C::Render, D3DRS_SCISSORTESTENABLE, K::Bool},
    {"SlopeScaleDepthBias", C::Render, D3DRS_SLOPESCALEDEPTHBIAS, K::Float},
    {"AntialiasedLineEnable", C::Render, D3DRS_ANTIALIASEDLINEENABLE, K::Bool},
    {"TwoSidedStencilMode", C::Render, D3DRS_TWOSIDEDSTENCILMODE, K::Bool},
    {"CCW_StencilFail", C::Render, D3DRS_CCW_STENCILFAIL, K::StencilOp},
    {"CCW_StencilZFail", C::Render, D3DRS_CCW_STENCILZFAIL, K::StencilOp},
    {"CCW_StencilPass", C::Render, D3DRS_CCW_STENCILPASS, K::StencilOp},
    {"CCW_StencilFunc", C::Render, D3DRS_CCW_STENCILFUNC, K::Cmp},
    {"ColorWriteEnable1", C::Render, D3DRS_COLORWRITEENABLE1, K::Dword},
    {"ColorWriteEnable2", C::Render, D3DRS_COLORWRITEENABLE2, K::Dword},
    {"ColorWriteEnable3", C::Render, D3DRS_COLORWRITEENABLE3, K::Dword},
    {"BlendFactor", C::Render, D3DRS_BLENDFACTOR, K::Dword},
    {"SRGBWriteEnable", C::Render, D3DRS_SRGBWRITEENABLE, K::Bool},
    {"DepthBias", C::Render, D3DRS_DEPTHBIAS, K::Float},
    {"SeparateAlphaBlendEnable", C::Render, D3DRS_SEPARATEALPHABLENDENABLE, K::Bool},
    {"SrcBlendAlpha", C::Render, D3DRS_SRCBLENDALPHA, K::Blend},
    {"DestBlendAlpha", C::Render, D3DRS_DESTBLENDALPHA, K::Blend},
    {"BlendOpAlpha", C::Render, D3DRS_BLENDOPALPHA, K::BlendOp},

    {"ColorOp", C::TextureStage, D3DTSS_COLOROP, K::TextureOp},
    {"ColorArg0", C::TextureStage, D3DTSS_COLORARG0, K::TextureArg},
    {"ColorArg1", C::TextureStage, D3DTSS_COLORARG1, K::TextureArg},
    {"ColorArg2", C::TextureStage, D3DTSS_COLORARG2, K::TextureArg},
    {"AlphaOp", C::TextureStage, D3DTSS_ALPHAOP, K::TextureOp},
    {"AlphaArg0", C::TextureStage, D3DTSS_ALPHAARG0, K::TextureArg},
    {"AlphaArg1", C::TextureStage, D3DTSS_ALPHAARG1, K::TextureArg},
    {"AlphaArg2", C::TextureStage, D3DTSS_ALPHAARG2, K::TextureArg},
    {"ResultArg", C::TextureStage, D3DTSS_RESULTARG, K::TextureArg},
    {"BumpEnvMat00", C::TextureStage, D3DTSS_BUMPENVMAT00, K::Float},
    {"BumpEnvMat01", C::TextureStage, D3DTSS_BUMPENVMAT01, K::Float},
    {"BumpEnvMat10", C::TextureStage, D3DTSS_BUMPENVMAT10, K::Float},
    {"BumpEnvMat11", C::TextureStage, D3DTSS_BUMPENVMAT11, K::Float},
    {"BumpEnvLScale", C::TextureStage, D3DTSS_BUMPENVLSCALE, K::Float},
    {"BumpEnvLOffset", C::TextureStage, D3DTSS_BUMPENVLOFFSET, K::Float},
    {"TexCoordIndex", C::TextureStage, D3DTSS_TEXCOORDINDEX, K::Dword},
    {"TextureTransformFlags", C::TextureStage, D3DTSS_TEXTURETRANSFORMFLAGS, K::TransformFlags},
    {"Constant", C::TextureStage, D3DTSS_CONSTANT, K::Dword},

    {"AddressU", C::Sampler, D3DSAMP_ADDRESSU, K::Address},
    {"AddressV", C::Sampler, D3DSAMP_ADDRESSV, K::Address},
    {"AddressW", C::Sampler, D3DSAMP_ADDRESSW, K::Address},
    {"BorderColor", C::Sampler, D3DSAMP_BORDERCOLOR, K::Dword},
    {"MagFilter", C::Sampler, D3DSAMP_MAGFILTER, K::Filter},
    {"MinFilter", C::Sampler, D3DSAMP_MINFILTER, K::Filter},
    {"MipFilter", C::Sampler, D3DSAMP_MIPFILTER, K::Filter},
    {"MipMapLodBias", C::Sampler, D3DSAMP_MIPMAPLODBIAS, K::Float},
    {"MaxMipLevel", C::Sampler, D3DSAMP_MAXMIPLEVEL, K::Dword},
    {"MaxAnisotropy", C::Sampler, D3DSAMP_MAXANISOTROPY, K::Dword},
    {"SRGBTexture", C::Sampler, D3DSAMP_SRGBTEXTURE, K::Bool},
    {"ElementIndex", C::Sampler, D3DSAMP_ELEMENTINDEX, K::Dword},
    {"DMapOffset", C::Sampler, D3DSAMP_DMAPOFFSET, K::Dword},
};

// One word that a value of the given kind may be written as. Several states can share a kind, so
// the Cmp rows serve ZFunc, AlphaFunc, StencilFunc and CCW_StencilFunc alike, and a changed row
// affects them all.
struct ValueName
{
    // Part of the key, since the same word has different numbers in different kinds: Zero is 1 as
    // a Blend but 2 as a StencilOp, and Add is 1 as a BlendOp but 7 as a TextureOp.
    K kind;
    const char* name;
    // Zero is a real value here, as with None for a Filter or Diffuse for a TextureArg, so it
    // can't double as a mark for "not found".
    DWORD value;
};

// The numbers are Direct3D 9's.
const ValueName kValues[] = {
    {K::Blend, "Zero", 1},
    {K::Blend, "One", 2},
    {K::Blend, "SrcColor", 3},
    {K::Blend, "InvSrcColor", 4},
    {K::Blend, "SrcAlpha", 5},
    {K::Blend, "InvSrcAlpha", 6},
    {K::Blend, "DestAlpha", 7},
    {K::Blend, "InvDestAlpha", 8},
    {K::Blend, "DestColor", 9},
    {K::Blend, "InvDestColor", 10},
    {K::Blend, "SrcAlphaSat", 11},
    {K::Blend, "BlendFactor", 14},
    {K::Blend, "InvBlendFactor", 15},
    {K::BlendOp, "Add", 1},
    {K::BlendOp, "Subtract", 2},
    {K::BlendOp, "RevSubtract", 3},
    {K::BlendOp, "Min", 4},
    {K::BlendOp, "Max", 5},
    {K::Cmp, "Never", 1},
    {K::Cmp, "Less", 2},
    {K::Cmp, "Equal", 3},
    {K::Cmp, "LessEqual", 4},
    {K::Cmp, "Greater", 5},
    {K::Cmp, "NotEqual", 6},
    {K::Cmp, "GreaterEqual", 7},
    {K::Cmp, "Always", 8},
    {K::Cull, "None", 1},
    {K::Cull, "CW", 2},
    {K::Cull, "CCW", 3},
    {K::Fill, "Point", 1},
    {K::Fill, "Wireframe", 2},
    {K::Fill, "Solid", 3},
    {K::Shade, "Flat", 1},
    {K::Shade, "Gouraud", 2},
    {K::StencilOp, "Keep", 1},
    {K::StencilOp, "Zero", 2},
    {K::StencilOp, "Replace", 3},
    {K::StencilOp, "IncrSat", 4},
    {K::StencilOp, "DecrSat", 5},
    {K::StencilOp, "Invert", 6},
    {K::StencilOp, "Incr", 7},
    {K::StencilOp, "Decr", 8},
    {K::ZBuffer, "UseW", 2},
    {K::MaterialSource, "Material", 0},
    {K::MaterialSource, "Color1", 1},
    {K::MaterialSource, "Color2", 2},
    {K::TextureOp, "Disable", 1},
    {K::TextureOp, "SelectArg1", 2},
    {K::TextureOp, "SelectArg2", 3},
    {K::TextureOp, "Modulate", 4},
    {K::TextureOp, "Modulate2x", 5},
    {K::TextureOp, "Modulate4x", 6},
    {K::TextureOp, "Add", 7},
    {K::TextureOp, "AddSigned", 8},
    {K::TextureOp, "AddSigned2x", 9},
    {K::TextureOp, "Subtract", 10},
    {K::TextureOp, "AddSmooth", 11},
    {K::TextureOp, "BlendDiffuseAlpha", 12},
    {K::TextureOp, "BlendTextureAlpha", 13},
    {K::TextureOp, "BlendFactorAlpha", 14},
    {K::TextureOp, "BlendTextureAlphaPM", 15},
    {K::TextureOp, "BlendCurrentAlpha", 16},
    {K::TextureOp, "PreModulate", 17},
    {K::TextureOp, "ModulateAlpha_AddColor", 18},
    {K::TextureOp, "ModulateColor_AddAlpha", 19},
    {K::TextureOp, "ModulateInvAlpha_AddColor", 20},
    {K::TextureOp, "ModulateInvColor_AddAlpha", 21},
    {K::TextureOp, "BumpEnvMap", 22},
    {K::TextureOp, "BumpEnvMapLuminance", 23},
    {K::TextureOp, "DotProduct3", 24},
    {K::TextureOp, "MultiplyAdd", 25},
    {K::TextureOp, "Lerp", 26},
    {K::TextureArg, "Diffuse", 0},
    {K::TextureArg, "Current", 1},
    {K::TextureArg, "Texture", 2},
    {K::TextureArg, "TFactor", 3},
    {K::TextureArg, "Specular", 4},
    {K::TextureArg, "Temp", 5},
    {K::TextureArg, "Constant", 6},
    {K::TransformFlags, "Disable", 0},
    {K::TransformFlags, "Count1", 1},
    {K::TransformFlags, "Count2", 2},
    {K::TransformFlags, "Count3", 3},
    {K::TransformFlags, "Count4", 4},
    {K::TransformFlags, "Projected", 256},
    {K::Address, "Wrap", 1},
    {K::Address, "Mirror", 2},
    {K::Address, "Clamp", 3},
    {K::Address, "Border", 4},
    {K::Address, "MirrorOnce", 5},
    {K::Filter, "None", 0},
    {K::Filter, "Point", 1},
    {K::Filter, "Linear", 2},
    {K::Filter, "Anisotropic", 3},
    {K::Filter, "PyramidalQuad", 6},
    {K::Filter, "GaussianQuad", 7},
};
} // namespace

// Compares without regard to ASCII case, so "zenable" and "ZEnable" are the same word. Both tables
// are searched through this function, and so two names in a table that differ only in case would
// collide.
bool SameWord(std::string_view a, std::string_view b)
{
    // The loop below indexes both views by the length of a, so equal lengths must be settled
    // first. This also keeps a prefix from matching: "ColorWriteEnable" is not
    // "ColorWriteEnable1".
    if (a.size() != b.size())
        return false;
    // The casts matter where char is signed: a byte above 127 would reach tolower as a negative
    // number, which it isn't defined for.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Searches all classes and returns null for an unknown name. The result points into the constant
// table, so it stays valid for the life of the program and the caller must not free it.
const FxStateName* FindStateName(std::string_view name)
{
    // The loop variable has to be a reference; with a copy, the returned address would dangle once
    // the loop ended.
    for (const FxStateName& s : kStates)
        if (SameWord(name, s.name))
            return &s;
    return nullptr;
}

// Accepts sampler states only. A name that exists in another class, such as ColorOp, gives null
// just like an unknown one, so a caller that wants to tell the two apart has to ask FindStateName
// as well.
const FxStateName* FindSamplerStateName(std::string_view name)
{
    const FxStateName* s = FindStateName(name);
    // The null test must come first, because s is null for an unknown name. Checking the class
    // after the search works only while no sampler name also appears earlier in the table under
    // another class.
    return s && s->cls == FxStateClass::Sampler ? s : nullptr;
}

// Looks up a single word and doesn't combine flags. For TransformFlags, Count3 together with
// Projected would be 3 | 256 = 259, which takes two calls and an OR by the caller.
std::optional<DWORD> StateValueByName(FxValueKind kind, std::string_view word)
{
    // TRUE and FALSE are answered before the table and for every kind. That is why ZBuffer needs a
    // row only for UseW: with ZEnable, FALSE, TRUE and UseW give 0, 1 and 2.
    if (SameWord(word, "TRUE"))
        return DWORD(1);
    if (SameWord(word, "FALSE"))
        return DWORD(0);
    // Kind and word must both match. Bool, Dword and Float have no rows, so for them any word
    // other than TRUE or FALSE falls through to the empty result.
    for (const ValueName& v : kValues)
        if (v.kind == kind && SameWord(word, v.name))
            return v.value;
    return std::nullopt;
}

// Reads a numeral that must fill the whole text. Only Float changes how it is read; the other
// kinds take any integer that fits, without checking it against kValues, so 99 is accepted for a
// Cull.
std::optional<DWORD> StateValueByNumber(FxValueKind kind, std::string_view text)
{
    // Without this test an empty text would pass the Float branch as 0, since strtof would stop at
    // the start, which is also the end.
    if (text.empty())
        return std::nullopt;
    // A string_view need not end in a zero byte, but strtof and strtoull read until something
    // stops them, so they get a terminated copy.
    const std::string s(text);
    const char* begin = s.c_str();
    char* end = nullptr;
    if (kind == FxValueKind::Float)
    {
        float f = std::strtof(begin, &end);
        // Rejects text that is no number as well as trailing characters: "1.5x" stops after three
        // of its four characters.
        if (end != begin + s.size())
            return std::nullopt;
        // Direct3D 9 takes float states as the float's bit pattern in a DWORD, so "1" gives
        // 0x3F800000 here but plain 1 for a Dword state.
        return D3DFloatBits(f);
    }
    // The sign is taken off by hand because strtoull would apply a minus in 64 bits: "-1" would
    // come back as 2^64 - 1 and fail the 32-bit limit below.
    const bool negative = s[0] == '-';
    const char* digits = (negative || s[0] == '+') ? begin + 1 : begin;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // strtoull skips spaces and accepts a sign of its own, so "- 5" and "-+5" would get through
    // without this test. A lone "-" would too, as 0, because the conversion would stop exactly at
    // the end of the text.
    if (!std::isdigit(static_cast<unsigned char>(hex ? digits[2] : digits[0])))
        return std::nullopt;
    // The base is given explicitly rather than left to strtoull, so a leading zero doesn't mean
    // octal: "010" is 10, not 8.
    unsigned long long n = std::strtoull(digits, &end, hex ? 16 : 10);
    // The limit also covers numbers too large for 64 bits: strtoull then returns its maximum,
    // which is above 0xFFFFFFFF, so errno needn't be checked.
    if (end != begin + s.size() || n > 0xFFFFFFFFull)
        return std::nullopt;
    // Negation is done in unsigned arithmetic, where wrapping is well defined: "-1" becomes
    // 0xFFFFFFFF and "-2" becomes 0xFFFFFFFE, the two's complement forms.
    return negative ? DWORD(0u - DWORD(n)) : DWORD(n);
}
} // namespace d3dx_impl
