#pragma once
// The state names a pass assigns (render, texture-stage and sampler states,
// by the names D3DX effects give them, in any case) and the value names
// each kind of state takes.
#include <optional>
#include <string_view>

#include "d3d9.h"

namespace d3dx_impl
{
enum class FxValueKind
{
    Dword,
    Bool,
    Float,
    Blend,
    BlendOp,
    Cmp,
    Cull,
    Fill,
    Shade,
    StencilOp,
    ZBuffer,
    MaterialSource,
    TextureOp,
    TextureArg,
    TransformFlags,
    Address,
    Filter,
};

enum class FxStateClass
{
    Render,
    TextureStage, // indexed by the texture stage, 0 to 7
    Sampler,      // indexed by the sampler
};

struct FxStateName
{
    const char* name;
    FxStateClass cls;
    DWORD type;
    FxValueKind kind;
};

bool SameWord(std::string_view a, std::string_view b);

const FxStateName* FindStateName(std::string_view name);
// A sampler state by name, for sampler_state blocks.
const FxStateName* FindSamplerStateName(std::string_view name);

// A value given as a word: TRUE/FALSE, or a value name of the kind.
std::optional<DWORD> StateValueByName(FxValueKind kind, std::string_view word);
// A value given as a number: decimal or 0x hex, negative allowed; a
// fraction for float states (their bits are stored).
std::optional<DWORD> StateValueByNumber(FxValueKind kind, std::string_view text);
} // namespace d3dx_impl
