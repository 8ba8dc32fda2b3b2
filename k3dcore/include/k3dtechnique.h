#pragma once
// k3d::_Technique, one technique of a compiled effect (k3d::_Shader), and
// what its analysis works out once so that drawing needs no look-ups:
//
// - the vertex inputs its passes' vertex stages read, each in a stream of
//   its own: m_VertexElements (in discovery order, D3DDECL_END last) and
//   the declaration made of them, and m_byStream[usage][index], the stream
//   a mesh binds that component's vertex buffer to (0xFF: not read), with
//   m_dwUsageIndexMask[usage] telling which indices are read;
// - the parameters the engine fills itself (m_UsedVariable): those whose
//   semantic names a registered automatic variable, and those of semantic
//   "Texture" whose annotations name a texture file.
//
// Drawing: set m_pVertexDecl, bind each component to its stream, Begin,
// the passes on the effect (BeginPass, draw, EndPass), End. Begin takes a
// restore hold on the device's state manager, so that what the passes set
// (through the device's effect state handler) stays in force until the
// outermost technique ends; End releases it.
//
// Techniques are made, analysed and destroyed by their shader, on the
// render thread: their handles and declaration are always those of the
// shader's current effect.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d9.h"
#include "d3dx9effect.h"
#include "k3dalloc.h"
#include "k3dautovar.h"
#include "k3dcore_api.h"
#include "vref.h"

namespace k3d
{
class _Device;
class _Texture;

// The parameters of one technique that the engine sets itself.
class K3DCORE_API _ShaderUsedVariable
{
public:
    K3D_ENGINE_ALLOCATED

    _ShaderUsedVariable() = default;
    // FinalCleanup.
    ~_ShaderUsedVariable();
    _ShaderUsedVariable(const _ShaderUsedVariable&) = delete;
    _ShaderUsedVariable& operator=(const _ShaderUsedVariable&) = delete;

    // Binds every top-level parameter the technique uses: by semantic to a
    // registered variable, "Texture" to a texture of its annotations;
    // "RenderTarget" is left alone, any other semantic traced and noted in
    // the unbound table. 1.
    int Analyze(_Device* device, ID3DXEffect* effect, D3DXHANDLE technique);
    // Every bound variable writes its value, in binding order.
    void Apply(_Device* device, ID3DXEffect* effect);
    // Empties both tables, releasing the variables.
    void FinalCleanup();

    struct Bound
    {
        _ShaderAutoVar* var; // one reference held
        D3DXHANDLE handle;
    };
    // Semantic to parameter, for the parameters nothing binds: what the
    // drawing code sets itself.
    std::unordered_map<std::string, D3DXHANDLE> m_Unbound;
    std::vector<Bound> m_Vars;
};

class K3DCORE_API _Technique
{
public:
    K3D_ENGINE_ALLOCATED

    // The Direct3D usages the tables cover, and the indices per usage.
    static constexpr UINT kUsages = 16;
    static constexpr UINT kIndices = 16;

    explicit _Technique(const char* name);
    // Releases the declaration and the bound variables.
    ~_Technique();
    _Technique(const _Technique&) = delete;
    _Technique& operator=(const _Technique&) = delete;

    // Works out the inputs, the declaration and the bound variables of the
    // technique of the effect. 1.
    int Analyze(_Device* device, ID3DXEffect* effect, D3DXHANDLE technique);
    // The number of passes with a restore hold taken and the bound
    // variables applied; 0 when the technique cannot begin (no hold is
    // taken then, and End must not be called).
    UINT Begin(_Device* device, DWORD flags = 0);
    // Releases the hold (the last one applies the state blocks) and ends
    // the effect: its result.
    HRESULT End(_Device* device);

    // 1 when the technique has an annotation of that name and its value
    // was read into out (4 bytes, or size bytes); 0 otherwise and before
    // the analysis, out untouched.
    int get_AnnotationInt(const char* name, int* out);
    int get_AnnotationFloat(const char* name, float* out);
    int get_AnnotationValue(const char* name, void* out, UINT size);

    // When analysed: the declaration made again on the effect's device.
    void RestoreObjects();
    // Forgets the effect and what was worked out of it (m_byStream stays).
    void FinalCleanup();

    // ---- members, in order ----
    ID3DXEffect* m_pEffect = nullptr; // not counted: the shader's
    D3DXHANDLE m_hTechnique = nullptr;
    qfx_singlebyte::XString m_Name;
    _ShaderUsedVariable m_UsedVariable;
    DWORD m_dwUsageIndexMask[kUsages] = {};
    uint8_t m_byStream[kUsages][kIndices];
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    IDirect3DVertexDeclaration9* m_pVertexDecl = nullptr; // counted

private:
    void ReleaseDeclaration();
    void CreateDeclaration(IDirect3DDevice9* device);
    // The annotation's value, size bytes: 1 or 0.
    int ReadAnnotation(const char* name, void* out, UINT size);
};

// The variable of a "Texture" parameter: the texture its annotations name.
struct K3DCORE_API _ShaderAutoVar_Texture : public _ShaderAutoVar
{
    // Holds the texture (one reference added).
    explicit _ShaderAutoVar_Texture(_Texture* texture);
    ~_ShaderAutoVar_Texture() override;

    // The texture, restored first when it has to be; the device's default
    // texture when there is none to set.
    HRESULT Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter) override;

    REF<_Texture> m_pTexture;
};

// A texture variable for the parameter from its annotations: a string
// "src", "name" or "file" names the file (the last one counts), integers
// "width", "height" and "mip", "miplevel" or "miplevels" the size and
// levels (names in any case). Loaded through the device's texture manager.
// Null, with a level-1 trace, for a parameter that is no texture, one
// without a source and a texture that cannot be loaded. The variable holds
// its creator's reference.
K3DCORE_API _ShaderAutoVar* __CreateTextureVar(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter,
                                               const D3DXPARAMETER_DESC& desc);
} // namespace k3d
