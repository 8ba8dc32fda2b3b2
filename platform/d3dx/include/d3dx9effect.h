#pragma once
// D3DX 9 effects, declared and written by us: effects compiled from memory,
// from a file or from a built-in text, with a macro list; reflection of
// their parameters, annotations, techniques and passes; parameter values;
// passes run through the device or a state manager; compile errors as a
// text buffer. The effect text is our own format (see src/effect/fxreader.cpp
// and docs/effects.md).
#include "d3d9.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"

struct D3DXMACRO
{
    const char* Name;       // null ends the list
    const char* Definition; // null counts as empty
};

// Accepted and not used: file effects resolve their own #include lines and
// effects share nothing.
class ID3DXInclude;
class ID3DXEffectPool;

class ID3DXBuffer : public IUnknown
{
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

// Begin flags: without them End puts back what the passes changed.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Parameter flags.
constexpr DWORD D3DX_PARAMETER_SHARED = 1;
constexpr DWORD D3DX_PARAMETER_LITERAL = 2;
constexpr DWORD D3DX_PARAMETER_ANNOTATION = 4;

struct D3DXEFFECT_DESC
{
    const char* Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

struct D3DXPARAMETER_DESC
{
    const char* Name;
    const char* Semantic; // null when there is none
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements; // 0 when not an array
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXTECHNIQUE_DESC
{
    const char* Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DXPASS_DESC
{
    const char* Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction; // null when the pass has no vertex stage
    const DWORD* pPixelShaderFunction;
};

// Where BeginPass (and End, when it restores) sends what a pass sets, in
// place of the device.
class ID3DXEffectStateManager : public IUnknown
{
public:
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetNPatchMode(float segments) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count4) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count4) = 0;
    virtual HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count4) = 0;
    virtual HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count4) = 0;
    virtual HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) = 0;

protected:
    ~ID3DXEffectStateManager() = default;
};

// An effect: reflection, parameter values and the pass cycle
// SetTechnique, Begin, (BeginPass, CommitChanges..., EndPass) per pass, End.
// A get of more elements than a parameter has is D3DERR_INVALIDCALL, while a
// set of more sets the elements it has and leaves the rest out; array sets
// and gets work element by element, each element taking as many components
// as it has (a vector get from a float2 gives z = w = 0). A structure's
// members are reached by GetParameter or GetParameterBySemantic with the
// structure's handle (or one of its elements').
class ID3DXEffect : public IUnknown
{
public:
    // Reflection.
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
    virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;
    virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) = 0;
    virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT index) = 0;
    virtual D3DXHANDLE GetTechnique(UINT index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) = 0;
    virtual D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) = 0;
    virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) = 0;
    virtual BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) = 0;

    // Values.
    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
    virtual HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) = 0;
    virtual HRESULT SetBoolArray(D3DXHANDLE parameter, const BOOL* values, UINT count) = 0;
    virtual HRESULT GetBoolArray(D3DXHANDLE parameter, BOOL* values, UINT count) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, int value) = 0;
    virtual HRESULT GetInt(D3DXHANDLE parameter, int* value) = 0;
    virtual HRESULT SetIntArray(D3DXHANDLE parameter, const int* values, UINT count) = 0;
    virtual HRESULT GetIntArray(D3DXHANDLE parameter, int* values, UINT count) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) = 0;
    virtual HRESULT GetVectorArray(D3DXHANDLE parameter, D3DXVECTOR4* vectors, UINT count) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT SetMatrixPointerArray(D3DXHANDLE parameter, const D3DXMATRIX** matrices, UINT count) = 0;
    virtual HRESULT GetMatrixPointerArray(D3DXHANDLE parameter, D3DXMATRIX** matrices, UINT count) = 0;
    virtual HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT GetMatrixTranspose(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixTransposeArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT GetMatrixTransposeArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT SetString(D3DXHANDLE parameter, const char* text) = 0;
    virtual HRESULT GetString(D3DXHANDLE parameter, const char** text) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;

    // Running.
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    virtual HRESULT SetStateManager(ID3DXEffectStateManager* manager) = 0;
    virtual HRESULT GetStateManager(ID3DXEffectStateManager** manager) = 0;

protected:
    ~ID3DXEffect() = default;
};

using LPD3DXBUFFER = ID3DXBuffer*;
using LPD3DXEFFECT = ID3DXEffect*;
using LPD3DXINCLUDE = ID3DXInclude*;
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;
using LPD3DXEFFECTSTATEMANAGER = ID3DXEffectStateManager*;

// Compiles an effect text for the device. On a compile error the result is
// E_FAIL and errors (when asked for) receives the text, one
// "NAME(LINE,COLUMN): error: ..." line, NUL-terminated (NAME is "effect"
// for a text from memory, else the file or resource name); a failure
// without anything to say leaves errors null.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);
// The same from a file, read through the system's file-name layer (a name
// that does not match in case finds the file that does); #include lines
// name files relative to the including file. A missing file is
// D3DXERR_INVALIDDATA with a "NAME: cannot read the file" text.
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                  ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool,
                                  ID3DXEffect** effect, ID3DXBuffer** errors);
// The same from a built-in text registered under (module, name); #include
// lines name other texts of the same module.
HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9* device, HMODULE module, const char* resource,
                                      const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                      ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

// The table of built-in effect texts: a library registers its texts by its
// module handle and a name (compared without regard to case); the text must
// stay alive while registered. Registering a name again replaces its text.
void D3DXRegisterEffectResource(HMODULE module, const char* name, const void* data, UINT length);
void D3DXUnregisterEffectResource(HMODULE module, const char* name);

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);
