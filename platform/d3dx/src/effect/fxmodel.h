#pragma once
// What the reader makes of an effect text: parameters with their
// reflection, samplers, vertex inputs, the GLSL code and the techniques
// with their passes, plus the description the device makes its program of.
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9effect.h"
#include "d3dx9effect.h"

namespace d3dx_impl
{
// A parameter, an annotation or a member of a structure. Numeric values are
// kept as 4-byte cells of the parameter's type (BOOL, int or float bits),
// rows x columns per element; matrices row by row. A structure's element
// is its members' cells one after another, in declaration order.
struct FxParam
{
    std::string name;
    std::string semantic;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1;
    UINT columns = 1;
    UINT elements = 0;
    std::vector<FxParam> annotations;
    std::vector<uint32_t> cells;  // initial value, zero when none was given
    std::string text;             // a string's value
    std::string structName;       // a structure's type
    std::vector<FxParam> members; // a structure's, numeric each
    // register(cN), register(iN), register(bN): the device's constant
    // registers from N on (0: none).
    char registerSet = 0;
    UINT registerIndex = 0;
    int line = 0;

    UINT CellsPerElement() const
    {
        if (!Struct())
            return rows * columns;
        UINT n = 0;
        for (const FxParam& m : members)
            n += m.Cells();
        return n;
    }
    UINT Cells() const { return CellsPerElement() * (elements ? elements : 1); }
    bool Numeric() const { return type == D3DXPT_BOOL || type == D3DXPT_INT || type == D3DXPT_FLOAT; }
    bool Texture() const { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }
    bool Struct() const { return cls == D3DXPC_STRUCT; }
    // Numbers kept in cells: numeric parameters and structures.
    bool HasCells() const { return Numeric() || Struct(); }
};

struct FxSamplerState
{
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};

struct FxSampler
{
    std::string name;
    D3DXPARAMETER_TYPE type = D3DXPT_SAMPLER2D;
    DWORD stage = 0;    // the device's sampler number
    bool bound = false; // register(sN): reads what the device has bound
    int texture = -1;   // sampler_state: the parameter of its Texture
    std::vector<FxSamplerState> states;
    int line = 0;
};

struct FxInput
{
    std::string type; // as written
    std::string name;
    BYTE usage = 0;
    BYTE index = 0;
    int line = 0;
};

enum class FxAssignKind
{
    Render,
    TextureStage,
    Sampler,
    Texture,
    VertexShader,
    PixelShader,
};

// One assignment of a pass, in written order. param >= 0 takes the value
// from that parameter when the pass begins.
struct FxAssignment
{
    FxAssignKind kind;
    DWORD index = 0; // texture stage or sampler
    DWORD type = 0;  // the render, texture-stage or sampler state
    DWORD value = 0;
    int param = -1;
    int line = 0;
};

struct FxStage
{
    bool present = false; // compile ... or a version 1 body
    std::string profile;
    std::string entry;
    std::vector<int> inputs;     // vertex inputs used, in declaration order
    std::vector<int> params;     // parameters used by the code, in declaration order
    std::vector<int> samplers;   // samplers used by the code
    std::vector<DWORD> function; // the shader function handed out (see fxfunction.cpp)
    std::string body;            // a version 1 stage: its GLSL as written
    int line = 0;                // where the body or the entry function name stands
    size_t token = 0;            // the reader's token of the entry name, for its errors
};

struct FxPass
{
    std::string name;
    std::vector<FxParam> annotations;
    std::vector<FxAssignment> assignments;
    FxStage vertex;
    FxStage pixel;
    // Both stages together: samplers in stage order, parameters in
    // declaration order.
    std::vector<int> samplers;
    std::vector<int> params;
    int line = 0;
};

struct FxTechnique
{
    std::string name;
    std::vector<FxParam> annotations;
    std::vector<FxPass> passes;
    int line = 0;
};

struct FxEffect
{
    int version = 1;
    std::vector<FxParam> params;
    // Per parameter, its first uniform of the device's list: a structure
    // has one uniform per member of each element, in element order.
    std::vector<UINT> firstUniform;
    std::vector<FxSampler> samplers;
    std::vector<FxInput> inputs;
    std::vector<FxTechnique> techniques;
    D3D9EffectDesc device; // what the device makes its program of
};
} // namespace d3dx_impl
