#pragma once
// Effects as the device sees them. The effect reader (platform/d3dx) turns an
// effect text into a D3D9EffectDesc; the device's back-end makes a program of
// it (the null device checks its structure, the OpenGL device compiles the
// stages). The D3DX effect object drives the program and applies the passes'
// render states through the device.
//
// A device offers this through QueryInterface with IID_ID3D9EffectDevice.
#include <memory>
#include <string>
#include <vector>

#include "d3d9.h"

// A version 2 vertex input a stage reads: the GLSL input of that name takes
// the declaration's element of that usage and index.
struct D3D9EffectInput
{
    std::string name;
    BYTE usage = 0;
    BYTE index = 0;
};

// A version 2 sampler a stage reads: the GLSL sampler of that name reads the
// device's sampler stage (257 + N for vertex sampler N).
struct D3D9EffectSampler
{
    std::string name;
    DWORD stage = 0;
};

struct D3D9EffectStage
{
    bool present = false;
    // Version 1: the GLSL body as written. Version 2: the stage's whole
    // GLSL text (without #version): its uniforms, samplers, inputs and
    // outputs, the functions it reaches and a main calling the entry.
    std::string source;
    int line = 0;        // the effect line the body or the entry's name stands on
    std::string entry;   // version 2: the entry function
    std::string profile; // version 2: the profile written after compile
    // Version 2: the inputs (vertex stage; their attribute locations follow
    // this order) and the samplers the stage's code names.
    std::vector<D3D9EffectInput> inputs;
    std::vector<D3D9EffectSampler> samplers;
};

// A parameter of a version 2 effect as the stages see it: a uniform of
// that GLSL type (glslType empty: no uniform, such as a texture).
struct D3D9EffectUniform
{
    std::string name;
    std::string glslType;
    UINT elements = 0; // 0: not an array
    UINT bytes = 0;    // of the values handed to SetUniform
    // 'c', 'i' or 'b': the uniform reads the device's float, integer or bool
    // constant registers from registerIndex on, as the program's
    // Set...ShaderConstant calls and the effect's own values leave them;
    // 0: a uniform of the effect alone. An element takes one register (a
    // matrix one per row: its first columns; a bool register holds one
    // value).
    char registerSet = 0;
    UINT registerIndex = 0;
};

struct D3D9EffectState
{
    D3DRENDERSTATETYPE state;
    DWORD value;
    int line;
};

struct D3D9EffectPass
{
    std::string name;
    int line = 0;
    std::vector<D3D9EffectState> states;
    D3D9EffectStage vertexStage;
    D3D9EffectStage pixelStage;
};

struct D3D9EffectTechnique
{
    std::string name;
    int line = 0;
    std::vector<D3D9EffectPass> passes;
};

struct D3D9EffectDesc
{
    int version = 1;
    // Every macro defined when the text was read, in definition order: the
    // caller's list first. The stages see them as #define lines.
    std::vector<std::pair<std::string, std::string>> macros;
    std::vector<D3D9EffectTechnique> techniques;
    // Version 2: one entry per parameter, in declaration order.
    std::vector<D3D9EffectUniform> uniforms;
    // The compile flags the effect was made with (D3DXSHADER_...): kept,
    // not used.
    DWORD flags = 0;
};

// A device's form of one effect. Calls come in the order Begin, (BeginPass,
// SetUniform..., EndPass) per pass, End. SetUniform hands a uniform's
// values (4-byte cells: bool as 0 or 1, int, float; matrices row by row)
// when the pass begins and when they change within it.
class D3D9EffectProgram
{
public:
    virtual ~D3D9EffectProgram() = default;
    virtual void Begin(UINT technique, UINT passes) = 0;
    virtual void BeginPass(UINT technique, UINT pass) = 0;
    virtual void SetUniform(UINT uniform, const void* data, UINT bytes)
    {
        (void)uniform, (void)data, (void)bytes;
    }
    virtual void EndPass() = 0;
    virtual void End() = 0;
};

// {6F9B2C41-3A77-4C1E-9E0D-5B1D2A8E7C01}
inline constexpr IID IID_ID3D9EffectDevice = {
    0x6F9B2C41, 0x3A77, 0x4C1E, {0x9E, 0x0D, 0x5B, 0x1D, 0x2A, 0x8E, 0x7C, 0x01}};

class ID3D9EffectDevice : public IUnknown
{
public:
    // A program for the effect, or a failure with a message in errors (an
    // empty message when there is nothing to say).
    virtual HRESULT CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                        std::unique_ptr<D3D9EffectProgram>* program) = 0;
    virtual IDirect3DDevice9* Device() = 0;

protected:
    ~ID3D9EffectDevice() = default;
};
