// The D3DX effect object: reflection of what the reader found, parameter
// values, and the pass cycle.
//
// Handles are addresses inside a block the effect owns, one byte per
// parameter, element, structure member, annotation, technique and pass, so
// that a handle is told from a name text by its address alone (a name text
// is never inside the block). Every call that takes a handle takes a name as
// well ("Name", "Name[2]", "Name.Member", "Name[2].Member").
//
// Array setters write at most the elements the parameter has: a longer
// array sets the first ones and the rest is left out. Getters of more than
// a parameter has are refused. Setting values allocates nothing.
//
// A pass sends its assignments in written order, then the texture and
// states of every sampler_state sampler its stages use, to the state
// manager when one is set, else to the device. Begin without the
// D3DXFX_DONOTSAVE... flags reads first what the technique's passes will
// change, and End sends those values back the same way.
#include "d3dxeffect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <strings.h>
#include <vector>

#include "comobject.h"

namespace d3dx_impl
{
namespace
{
// Values of one parameter or annotation.
struct Storage
{
    // Points into the effect's m_fx, as a Node's param does, so that data must not move after
    // Build.
    const FxParam* param = nullptr;
    int index = -1; // the top-level parameter, -1 for an annotation
    // Raw 32-bit values in the parameter's own type, float bits for FLOAT. Elements and members
    // follow one another without gaps.
    std::vector<uint32_t> cells;
    std::string text;
    // A counted reference: SetTexture takes it and the destructor gives it back.
    IDirect3DBaseTexture9* texture = nullptr;
    // Set by Changed, cleared by Upload; CommitChanges sends only what has it set.
    bool dirty = false;
};

enum class NodeKind
{
    Param,
    Technique,
    Pass,
};

// One addressable thing of the effect. Its position in m_nodes is also the offset of its handle in
// m_handles, which is how Own finds it again.
struct Node
{
    NodeKind kind = NodeKind::Param;
    // Elements and members share the storage of their top-level parameter; first says where theirs
    // begins.
    Storage* storage = nullptr; // parameters and annotations
    const FxParam* param = nullptr;
    bool element = false; // one element of an array parameter
    UINT first = 0;       // its first cell
    int technique = -1;
    int pass = -1;
    // Positions in m_nodes instead of pointers, because the vector may move while Build is still
    // adding nodes.
    std::vector<size_t> annotations; // nodes
    std::vector<size_t> elements;    // nodes
    std::vector<size_t> members;     // nodes: a structure's, or an element's of a structure array
};

float AsFloat(D3DXPARAMETER_TYPE type, uint32_t cell)
{
    if (type == D3DXPT_FLOAT)
    {
        // A bit copy, not a conversion: the cell 0x3f800000 reads as 1.0f.
        float f;
        std::memcpy(&f, &cell, 4);
        return f;
    }
    return type == D3DXPT_BOOL ? (cell ? 1.0f : 0.0f) : float(int32_t(cell));
}

int AsInt(D3DXPARAMETER_TYPE type, uint32_t cell)
{
    if (type == D3DXPT_FLOAT)
    {
        const float f = AsFloat(type, cell);
        // Clamped before the cast, which is undefined for values outside int's range.
        // 2147483647.0f rounds to 2^31, so >= stops the first float that no longer fits.
        return f >= 2147483647.0f ? 2147483647 : f <= -2147483648.0f ? int(0x80000000u) : int(f);
    }
    return type == D3DXPT_BOOL ? (cell ? 1 : 0) : int32_t(cell);
}

// Stores f as the type needs it: 0.5f becomes its own bits for FLOAT, 1 for BOOL and 0 for an
// integer, which loses the fraction.
uint32_t FromFloat(D3DXPARAMETER_TYPE type, float f)
{
    if (type == D3DXPT_FLOAT)
    {
        uint32_t c;
        std::memcpy(&c, &f, 4);
        return c;
    }
    if (type == D3DXPT_BOOL)
        return f != 0.0f ? 1 : 0;
    return uint32_t(f >= 2147483647.0f ? 2147483647 : f <= -2147483648.0f ? int(0x80000000u) : int(f));
}

// Goes by value, so 3 becomes the bits of 3.0f in a FLOAT parameter; above 2^24 not every integer
// has an exact float.
uint32_t FromInt(D3DXPARAMETER_TYPE type, int v)
{
    if (type == D3DXPT_FLOAT)
        return FromFloat(type, float(v));
    return type == D3DXPT_BOOL ? (v ? 1 : 0) : uint32_t(v);
}

D3DXMATRIX Transposed(const D3DXMATRIX& m)
{
    D3DXMATRIX t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

// Where the pass's sends go: the state manager, else the device.
class Sink
{
public:
    // Keeps plain pointers without references of its own: a Sink lives within one call of the
    // effect, which holds both.
    Sink(IDirect3DDevice9* device, ID3DXEffectStateManager* manager) : m_device(device), m_manager(manager) {}
    void RenderState(DWORD type, DWORD value)
    {
        m_manager ? m_manager->SetRenderState(D3DRENDERSTATETYPE(type), value)
                  : m_device->SetRenderState(D3DRENDERSTATETYPE(type), value);
    }
    void StageState(DWORD stage, DWORD type, DWORD value)
    {
        m_manager ? m_manager->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value)
                  : m_device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
    }
    void SamplerState(DWORD sampler, DWORD type, DWORD value)
    {
        m_manager ? m_manager->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value)
                  : m_device->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value);
    }
    void Texture(DWORD stage, IDirect3DBaseTexture9* texture)
    {
        m_manager ? m_manager->SetTexture(stage, texture) : m_device->SetTexture(stage, texture);
    }
    void VertexShader(IDirect3DVertexShader9* shader)
    {
        m_manager ? m_manager->SetVertexShader(shader) : m_device->SetVertexShader(shader);
    }
    void PixelShader(IDirect3DPixelShader9* shader)
    {
        m_manager ? m_manager->SetPixelShader(shader) : m_device->SetPixelShader(shader);
    }

private:
    IDirect3DDevice9* m_device;
    ID3DXEffectStateManager* m_manager;
};

// What Begin read from the device, to be put back by End.
struct Saved
{
    std::vector<std::pair<DWORD, DWORD>> render;
    std::vector<std::tuple<DWORD, DWORD, DWORD>> stage;
    std::vector<std::tuple<DWORD, DWORD, DWORD>> sampler;
    // Holds the references that GetTexture gave; a null entry means the stage was empty and is to
    // be emptied again.
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> textures;
    // Kept apart from the pointers, since a null shader can be a value to put back, not just one
    // that was never read.
    bool vertexShaderSaved = false;
    bool pixelShaderSaved = false;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;

    // Gives back the references held and starts over empty, so a second call finds nothing to
    // release.
    void Clear()
    {
        for (auto& [stageNumber, texture] : textures)
            if (texture)
                texture->Release();
        if (vertexShader)
            vertexShader->Release();
        if (pixelShader)
            pixelShader->Release();
        *this = Saved();
    }
};

class Effect final : public ComObject<ID3DXEffect>
{
public:
    // Build runs only after read has been moved into m_fx, because storages and nodes take
    // addresses inside it.
    Effect(IDirect3DDevice9* device, FxEffect read, std::unique_ptr<D3D9EffectProgram> program)
        : m_device(device), m_fx(std::move(read)), m_program(std::move(program))
    {
        m_device->AddRef();
        Build();
    }

    // Shaders of the passes' stages; false when the device refuses one.
    bool MakeShaders(std::string* errors)
    {
        // Fills m_shaders technique by technique and pass by pass, the order m_shaderBase counts
        // in. A pass without a stage still gets its entry, with null for that shader.
        for (size_t t = 0; t < m_fx.techniques.size(); ++t)
            for (size_t p = 0; p < m_fx.techniques[t].passes.size(); ++p)
            {
                const FxPass& pass = m_fx.techniques[t].passes[p];
                Shaders s;
                if (!pass.vertex.function.empty() &&
                    FAILED(m_device->CreateVertexShader(pass.vertex.function.data(), &s.vertex)))
                {
                    *errors = "effect(" + std::to_string(pass.vertex.line) +
                              "): the device refuses the vertex stage of pass '" + pass.name + "'\n";
                    m_shaders.push_back(s);
                    return false;
                }
                if (!pass.pixel.function.empty() &&
                    FAILED(m_device->CreatePixelShader(pass.pixel.function.data(), &s.pixel)))
                {
                    *errors = "effect(" + std::to_string(pass.pixel.line) +
                              "): the device refuses the pixel stage of pass '" + pass.name + "'\n";
                    // The entry is kept although the pass failed: it may hold the vertex shader
                    // just made, which the destructor then releases.
                    m_shaders.push_back(s);
                    return false;
                }
                m_shaders.push_back(s);
            }
        return true;
    }

    // ---- reflection ------------------------------------------------------------

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = "Orvane effect reader";
        desc->Parameters = UINT(m_fx.params.size());
        desc->Techniques = UINT(m_fx.techniques.size());
        desc->Functions = 0;
        return D3D_OK;
    }

    // The texts handed out point into m_fx and last as long as the effect. An element reports no
    // elements or annotations of its own.
    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) override
    {
        const Node* n = ParamNode(h);
        if (!n || !desc)
            return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        desc->Name = p.name.c_str();
        desc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
        desc->Class = p.cls;
        desc->Type = p.type;
        desc->Rows = p.rows;
        desc->Columns = p.columns;
        desc->Elements = n->element ? 0 : p.elements;
        desc->Annotations = n->element ? 0 : UINT(p.annotations.size());
        desc->StructMembers = p.Struct() ? UINT(p.members.size()) : 0;
        desc->Flags = n->storage->index < 0 ? D3DX_PARAMETER_ANNOTATION : 0;
        // An element counts as one, and elements of 0 means no array. A float4[3] of 4 cells each
        // gives 4 * 4 * 3 = 48 bytes, one of its elements 16; a parameter without cells counts one
        // pointer each.
        const UINT count = n->element ? 1 : (p.elements ? p.elements : 1);
        desc->Bytes = p.HasCells() ? p.CellsPerElement() * 4 * count : UINT(sizeof(void*)) * count;
        return D3D_OK;
    }

    HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc) override
    {
        const int t = TechniqueIndex(h);
        if (t < 0 || !desc)
            return D3DERR_INVALIDCALL;
        const FxTechnique& technique = m_fx.techniques[size_t(t)];
        desc->Name = technique.name.c_str();
        desc->Passes = UINT(technique.passes.size());
        desc->Annotations = UINT(technique.annotations.size());
        return D3D_OK;
    }

    HRESULT GetPassDesc(D3DXHANDLE h, D3DXPASS_DESC* desc) override
    {
        // Passes are taken by handle only: a pass name means nothing without its technique, for
        // which there is GetPassByName.
        const Node* n = Own(h);
        if (!n || n->kind != NodeKind::Pass || !desc)
            return D3DERR_INVALIDCALL;
        const FxPass& pass = m_fx.techniques[size_t(n->technique)].passes[size_t(n->pass)];
        desc->Name = pass.name.c_str();
        desc->Annotations = UINT(pass.annotations.size());
        desc->pVertexShaderFunction = pass.vertex.function.empty() ? nullptr : pass.vertex.function.data();
        desc->pPixelShaderFunction = pass.pixel.function.empty() ? nullptr : pass.pixel.function.data();
        return D3D_OK;
    }

    // Of an array its elements, of a structure (or a structure's element)
    // its members.
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        if (!parent)
            return index < m_fx.params.size() ? Handle(m_paramNodes[index]) : nullptr;
        const Node* n = ParamNode(parent);
        if (!n)
            return nullptr;
        // An array of structures lists its elements first; their members are reached through each
        // element.
        const std::vector<size_t>& list = n->elements.empty() ? n->members : n->elements;
        return index < list.size() ? Handle(list[index]) : nullptr;
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override
    {
        // Searches from the top only; a member is reached by its whole path, such as
        // "Light.Color", with a null parent.
        if (parent || !name)
            return nullptr;
        const size_t node = ParamByName(name);
        return node == size_t(-1) ? nullptr : Handle(node);
    }

    // Within a structure (or a structure's element) among its members.
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) override
    {
        if (!semantic)
            return nullptr;
        if (!parent)
        {
            // The first match in declaration order wins, without regard to case; names, by
            // contrast, must match exactly.
            for (size_t i = 0; i < m_fx.params.size(); ++i)
                if (!m_fx.params[i].semantic.empty() &&
                    strcasecmp(m_fx.params[i].semantic.c_str(), semantic) == 0)
                    return Handle(m_paramNodes[i]);
            return nullptr;
        }
        const Node* n = ParamNode(parent);
        if (!n)
            return nullptr;
        // An array of structures has no members itself, so it finds nothing here; pass one of its
        // elements.
        for (size_t m : n->members)
        {
            const std::string& s = m_nodes[m].param->semantic;
            if (!s.empty() && strcasecmp(s.c_str(), semantic) == 0)
                return Handle(m);
        }
        return nullptr;
    }

    D3DXHANDLE GetParameterElement(D3DXHANDLE h, UINT index) override
    {
        const Node* n = ParamNode(h);
        if (!n || index >= n->elements.size())
            return nullptr;
        return Handle(n->elements[index]);
    }

    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < m_techniqueNodes.size() ? Handle(m_techniqueNodes[index]) : nullptr;
    }

    D3DXHANDLE GetTechniqueByName(const char* name) override
    {
        if (!name)
            return nullptr;
        for (size_t i = 0; i < m_fx.techniques.size(); ++i)
            if (m_fx.techniques[i].name == name)
                return Handle(m_techniqueNodes[i]);
        return nullptr;
    }

    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        // The technique may be a handle or a name; m_passNodes is indexed by technique, then by
        // pass.
        const int t = TechniqueIndex(technique);
        if (t < 0 || index >= m_passNodes[size_t(t)].size())
            return nullptr;
        return Handle(m_passNodes[size_t(t)][index]);
    }

    D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) override
    {
        const int t = TechniqueIndex(technique);
        if (t < 0 || !name)
            return nullptr;
        const FxTechnique& tech = m_fx.techniques[size_t(t)];
        for (size_t i = 0; i < tech.passes.size(); ++i)
            if (tech.passes[i].name == name)
                return Handle(m_passNodes[size_t(t)][i]);
        return nullptr;
    }

    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override
    {
        // Annotated refuses elements and annotations, so asking one of these gives null.
        const Node* n = Annotated(object);
        if (!n || index >= n->annotations.size())
            return nullptr;
        return Handle(n->annotations[index]);
    }

    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) override
    {
        const Node* n = Annotated(object);
        if (!n || !name)
            return nullptr;
        for (size_t a : n->annotations)
            if (m_nodes[a].param->name == name)
                return Handle(a);
        return nullptr;
    }

    BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override
    {
        const Node* n = ParamNode(parameter);
        const int t = TechniqueIndex(technique);
        if (!n || t < 0 || n->storage->index < 0)
            return FALSE;
        // index is that of the top-level parameter, so asking about an element or member answers
        // for the whole parameter.
        return m_used[size_t(t)].count(n->storage->index) ? TRUE : FALSE;
    }

    // ---- values ----------------------------------------------------------------

    HRESULT SetValue(D3DXHANDLE h, const void* data, UINT bytes) override
    {
        Node* n = Settable(h);
        if (!n || !data)
            return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        // Textures and strings come as a pointer stored in data, not as the data itself; their own
        // setters do the reference counting and copying.
        if (p.Texture())
        {
            if (bytes < sizeof(void*))
                return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* texture = nullptr;
            std::memcpy(&texture, data, sizeof texture);
            return SetTexture(h, texture);
        }
        if (p.type == D3DXPT_STRING)
        {
            if (bytes < sizeof(void*))
                return D3DERR_INVALIDCALL;
            const char* text = nullptr;
            std::memcpy(&text, data, sizeof text);
            return SetString(h, text);
        }
        // Fewer bytes than the parameter holds are accepted and set just its beginning; more are
        // refused, unlike in the array setters, which cut the excess.
        if (!p.HasCells() || bytes > Cells(*n) * 4)
            return D3DERR_INVALIDCALL;
        // Copied raw: the caller's data must already have the parameter's type, whereas the typed
        // setters convert.
        std::memcpy(&n->storage->cells[n->first], data, bytes);
        // Keeps BOOL cells at 0 or 1 as the other setters do; 7 becomes 1.
        if (p.type == D3DXPT_BOOL)
            for (UINT i = 0; i < bytes / 4; ++i)
                n->storage->cells[n->first + i] = n->storage->cells[n->first + i] ? 1 : 0;
        Changed(n);
        return D3D_OK;
    }

    HRESULT GetValue(D3DXHANDLE h, void* data, UINT bytes) override
    {
        const Node* n = ParamNode(h);
        if (!n || !data)
            return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        if (p.Texture() || p.type == D3DXPT_STRING)
        {
            if (bytes < sizeof(void*))
                return D3DERR_INVALIDCALL;
            if (p.Texture())
            {
                // The caller gets a reference of its own and has to release it.
                IDirect3DBaseTexture9* texture = n->storage->texture;
                if (texture)
                    texture->AddRef();
                std::memcpy(data, &texture, sizeof texture);
            }
            else
            {
                // Points into the effect's own string, so it holds until the text is set again or
                // the effect goes away.
                const char* text = n->storage->text.c_str();
                std::memcpy(data, &text, sizeof text);
            }
            return D3D_OK;
        }
        // The buffer must take the whole parameter or element; a larger one is filled only that
        // far.
        if (!p.HasCells() || bytes < Cells(*n) * 4)
            return D3DERR_INVALIDCALL;
        std::memcpy(data, &n->storage->cells[n->first], Cells(*n) * 4);
        return D3D_OK;
    }

    // BOOL and int share one path: the last argument reduces every nonzero value to 1 before it is
    // stored in the parameter's type.
    HRESULT SetBool(D3DXHANDLE h, BOOL value) override { return SetInts(h, &value, 1, true); }
    HRESULT GetBool(D3DXHANDLE h, BOOL* value) override { return GetInts(h, value, 1, true); }
    HRESULT SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) override
    {
        return SetInts(h, values, count, true);
    }
    HRESULT GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count) override
    {
        return GetInts(h, values, count, true);
    }
    HRESULT SetInt(D3DXHANDLE h, int value) override { return SetInts(h, &value, 1, false); }
    HRESULT GetInt(D3DXHANDLE h, int* value) override { return GetInts(h, value, 1, false); }
    HRESULT SetIntArray(D3DXHANDLE h, const int* values, UINT count) override
    {
        return SetInts(h, values, count, false);
    }
    HRESULT GetIntArray(D3DXHANDLE h, int* values, UINT count) override
    {
        return GetInts(h, values, count, false);
    }

    HRESULT SetFloat(D3DXHANDLE h, float value) override { return SetFloatArray(h, &value, 1); }
    HRESULT GetFloat(D3DXHANDLE h, float* value) override { return GetFloatArray(h, value, 1); }
    HRESULT SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override
    {
        Node* n = Settable(h);
        if (!n || !values || !n->param->Numeric())
            return D3DERR_INVALIDCALL;
        // Cut to what the node has, so nothing past it is written: 8 floats for a float3[2] set 6,
        // and for its element [1] only cells 3 to 5.
        count = std::min(count, Cells(*n));
        for (UINT i = 0; i < count; ++i)
            n->storage->cells[n->first + i] = FromFloat(n->param->type, values[i]);
        Changed(n);
        return D3D_OK;
    }
    HRESULT GetFloatArray(D3DXHANDLE h, float* values, UINT count) override
    {
        const Node* n = ParamNode(h);
        if (!n || !values || !n->param->Numeric() || count > Cells(*n))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i)
            values[i] = AsFloat(n->param->type, n->storage->cells[n->first + i]);
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* vector) override
    {
        return SetVectorArray(h, vector, 1);
    }
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* vector) override { return GetVectorArray(h, vector, 1); }

    // Each element takes as many components as it has (up to 4).
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* vectors, UINT count) override
    {
        Node* n = Settable(h);
        if (!n || !vectors || !Vectorish(*n->param))
            return D3DERR_INVALIDCALL;
        count = std::min(count, Elements(*n));
        const FxParam& p = *n->param;
        // Elements lie packed by their columns, without padding to four: in a float3[2] element 1
        // starts at cell 3, and the w of each vector is left out.
        for (UINT e = 0; e < count; ++e)
            for (UINT c = 0; c < p.columns; ++c)
                n->storage->cells[n->first + e * p.columns + c] = FromFloat(p.type, (&vectors[e].x)[c]);
        Changed(n);
        return D3D_OK;
    }
    HRESULT GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* vectors, UINT count) override
    {
        const Node* n = ParamNode(h);
        if (!n || !vectors || !Vectorish(*n->param) || count > Elements(*n))
            return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        // Components the parameter lacks read as 0, so a float2 holding (5, 6) gives (5, 6, 0, 0).
        for (UINT e = 0; e < count; ++e)
            for (UINT c = 0; c < 4; ++c)
                (&vectors[e].x)[c] =
                    c < p.columns ? AsFloat(p.type, n->storage->cells[n->first + e * p.columns + c]) : 0.0f;
        return D3D_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        // The callback hands out m without looking at it, so whether m is null travels separately
        // as given.
        return SetMatrices(h, 1, false, m != nullptr, [m](UINT) { return m; });
    }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override { return GetMatrices(h, m, 1, false); }
    HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override
    {
        return SetMatrixRun(h, m, count, false);
    }
    HRESULT GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override
    {
        return GetMatrices(h, m, count, false);
    }
    HRESULT SetMatrixPointerArray(D3DXHANDLE h, const D3DXMATRIX** m, UINT count) override
    {
        return SetMatrices(h, count, false, m != nullptr, [m](UINT e) { return m[e]; });
    }
    HRESULT GetMatrixPointerArray(D3DXHANDLE h, D3DXMATRIX** m, UINT count) override
    {
        if (!m)
            return D3DERR_INVALIDCALL;
        // The targets are all checked before anything is read or written, so a null among them
        // leaves the others untouched.
        for (UINT i = 0; i < count; ++i)
            if (!m[i])
                return D3DERR_INVALIDCALL;
        // GetMatrices writes matrices side by side, so they are collected here and then spread to
        // the separate targets.
        std::vector<D3DXMATRIX> got(count);
        const HRESULT hr = GetMatrices(h, got.data(), count, false);
        for (UINT i = 0; SUCCEEDED(hr) && i < count; ++i)
            *m[i] = got[i];
        return hr;
    }
    HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* m) override
    {
        return SetMatrices(h, 1, true, m != nullptr, [m](UINT) { return m; });
    }
    HRESULT GetMatrixTranspose(D3DXHANDLE h, D3DXMATRIX* m) override { return GetMatrices(h, m, 1, true); }
    HRESULT SetMatrixTransposeArray(D3DXHANDLE h, const D3DXMATRIX* m, UINT count) override
    {
        return SetMatrixRun(h, m, count, true);
    }
    HRESULT GetMatrixTransposeArray(D3DXHANDLE h, D3DXMATRIX* m, UINT count) override
    {
        return GetMatrices(h, m, count, true);
    }

    HRESULT SetString(D3DXHANDLE h, const char* text) override
    {
        Node* n = Settable(h);
        if (!n || !text || n->param->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        // The text is copied; a pointer from an earlier GetString may not survive this.
        n->storage->text = text;
        return D3D_OK;
    }
    HRESULT GetString(D3DXHANDLE h, const char** text) override
    {
        const Node* n = ParamNode(h);
        if (!n || !text || n->param->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        *text = n->storage->text.c_str();
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override
    {
        Node* n = Settable(h);
        if (!n || !n->param->Texture())
            return D3DERR_INVALIDCALL;
        // Taken before the old one is released: when the same texture is set again and the effect
        // holds its last reference, the other order would destroy it.
        if (texture)
            texture->AddRef();
        if (n->storage->texture)
            n->storage->texture->Release();
        n->storage->texture = texture;
        Changed(n);
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override
    {
        const Node* n = ParamNode(h);
        if (!n || !texture || !n->param->Texture())
            return D3DERR_INVALIDCALL;
        *texture = n->storage->texture;
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }

    // ---- running ---------------------------------------------------------------

    HRESULT SetTechnique(D3DXHANDLE h) override
    {
        const int t = TechniqueIndex(h);
        // Fixed between Begin and End, as BeginPass and the count given by Begin go by the current
        // technique.
        if (t < 0 || m_begun)
            return D3DERR_INVALIDCALL;
        m_technique = size_t(t);
        return D3D_OK;
    }
    // The first technique is current until SetTechnique picks another.
    D3DXHANDLE GetCurrentTechnique() override { return Handle(m_techniqueNodes[m_technique]); }

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        if (m_begun)
            return D3DERR_INVALIDCALL;
        m_saved.Clear();
        // Reads the device before any pass changes it; with the flag set m_saved stays empty and
        // End has nothing to put back.
        if (!(flags & D3DXFX_DONOTSAVESTATE))
            Save(flags);
        m_begun = true;
        const UINT count = UINT(Technique().passes.size());
        if (passes)
            *passes = count;
        m_program->Begin(UINT(m_technique), count);
        return D3D_OK;
    }

    HRESULT BeginPass(UINT pass) override
    {
        // Passes do not nest: each needs Begin before it and EndPass before the next.
        if (!m_begun || m_inPass || pass >= Technique().passes.size())
            return D3DERR_INVALIDCALL;
        const FxPass& p = Technique().passes[pass];
        Sink sink(m_device, m_manager);
        // With techniques of 2 and 3 passes the bases are 0 and 2, so pass 1 of the second uses
        // entry 3.
        const Shaders shaders = m_shaders[m_shaderBase[m_technique] + pass]; // one per pass, always made
        // Written order matters: of two assignments to the same state the later one stays.
        for (const FxAssignment& a : p.assignments)
            switch (a.kind)
            {
            case FxAssignKind::Render:
                sink.RenderState(a.type, StateValue(a));
                break;
            case FxAssignKind::TextureStage:
                sink.StageState(a.index, a.type, StateValue(a));
                break;
            case FxAssignKind::Sampler:
                sink.SamplerState(a.index, a.type, StateValue(a));
                break;
            case FxAssignKind::Texture:
                // An assignment without a parameter sends null and empties the stage.
                sink.Texture(a.index, a.param >= 0 ? m_storage[size_t(a.param)].texture : nullptr);
                break;
            case FxAssignKind::VertexShader:
                sink.VertexShader(shaders.vertex);
                break;
            case FxAssignKind::PixelShader:
                sink.PixelShader(shaders.pixel);
                break;
            }
        // After the assignments, so on the same stage the sampler's own texture and states win.
        for (int s : p.samplers)
        {
            const FxSampler& sampler = m_fx.samplers[size_t(s)];
            // Save and CommitChanges skip bound samplers by the same test; Save must agree with
            // this one, or End would miss states that a pass changed.
            if (sampler.bound)
                continue;
            sink.Texture(sampler.stage,
                         sampler.texture >= 0 ? m_storage[size_t(sampler.texture)].texture : nullptr);
            for (const FxSamplerState& st : sampler.states)
                sink.SamplerState(sampler.stage, st.type, st.value);
        }
        m_inPass = true;
        m_pass = pass;
        m_program->BeginPass(UINT(m_technique), pass);
        // Everything the pass uses goes up, changed or not, because a value set earlier may have
        // been marked clean by another pass's upload.
        Upload(p, false);
        return D3D_OK;
    }

    HRESULT CommitChanges() override
    {
        if (!m_inPass)
            return D3DERR_INVALIDCALL;
        const FxPass& p = Technique().passes[m_pass];
        Sink sink(m_device, m_manager);
        for (int s : p.samplers)
        {
            const FxSampler& sampler = m_fx.samplers[size_t(s)];
            // Only a new texture is sent; this has to come before Upload, which clears the dirty
            // marks it depends on.
            if (!sampler.bound && sampler.texture >= 0 && m_storage[size_t(sampler.texture)].dirty)
                sink.Texture(sampler.stage, m_storage[size_t(sampler.texture)].texture);
        }
        Upload(p, true);
        return D3D_OK;
    }

    HRESULT EndPass() override
    {
        if (!m_inPass)
            return D3DERR_INVALIDCALL;
        m_inPass = false;
        m_program->EndPass();
        return D3D_OK;
    }

    HRESULT End() override
    {
        if (!m_begun || m_inPass)
            return D3DERR_INVALIDCALL;
        Restore();
        m_begun = false;
        m_program->End();
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = m_device;
        m_device->AddRef();
        return D3D_OK;
    }

    // Nothing of ours lives in the device's default pool.
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    HRESULT SetStateManager(ID3DXEffectStateManager* manager) override
    {
        // The new manager is referenced before the old one is let go, so setting the same one
        // again cannot destroy it. Null sends later states to the device directly.
        if (manager)
            manager->AddRef();
        if (m_manager)
            m_manager->Release();
        m_manager = manager;
        return D3D_OK;
    }
    HRESULT GetStateManager(ID3DXEffectStateManager** manager) override
    {
        if (!manager)
            return D3DERR_INVALIDCALL;
        *manager = m_manager;
        if (m_manager)
            m_manager->AddRef();
        return D3D_OK;
    }

private:
    // Both hold the reference from their Create call until the destructor; null means the pass has
    // no such stage.
    struct Shaders
    {
        IDirect3DVertexShader9* vertex = nullptr;
        IDirect3DPixelShader9* pixel = nullptr;
    };

    ~Effect() override
    {
        // An effect released between Begin and End only drops what it saved; nothing is sent back
        // to the device.
        m_saved.Clear();
        for (Storage& s : m_storage)
            if (s.texture)
                s.texture->Release();
        for (Storage& s : m_annotationStorage)
            if (s.texture)
                s.texture->Release();
        for (Shaders& s : m_shaders)
        {
            if (s.vertex)
                s.vertex->Release();
            if (s.pixel)
                s.pixel->Release();
        }
        if (m_manager)
            m_manager->Release();
        // Destroyed by hand here: as a member it would go only after this body, when the device
        // reference is already given back.
        m_program.reset();
        m_device->Release();
    }

    // ---- the handle space ------------------------------------------------------

    size_t AddNode(Node n)
    {
        // May move the whole vector, so a Node pointer or reference taken earlier must not be used
        // after a call.
        m_nodes.push_back(std::move(n));
        return m_nodes.size() - 1;
    }

    std::vector<size_t> AddAnnotations(const std::vector<FxParam>& list)
    {
        std::vector<size_t> nodes;
        for (const FxParam& a : list)
        {
            // Relies on the room Build reserved: nodes keep &s, and a reallocation would leave
            // them pointing at freed memory. index stays -1, which marks an annotation.
            m_annotationStorage.push_back(Storage());
            Storage& s = m_annotationStorage.back();
            s.param = &a;
            s.cells = a.cells;
            s.text = a.text;
            Node n;
            n.param = &a;
            n.storage = &s;
            nodes.push_back(AddNode(n));
        }
        return nodes;
    }

    // The element nodes of an array parameter or member whose cells start
    // at first.
    void AddElements(size_t node, const FxParam& p, Storage* s, UINT first)
    {
        // Each element starts one element size further: a float4[3] with first = 0 gives 0, 4 and
        // 8. Without an array elements is 0 and nothing is added.
        for (UINT e = 0; e < p.elements; ++e)
        {
            Node el;
            el.param = &p;
            el.storage = s;
            el.element = true;
            el.first = first + e * p.CellsPerElement();
            const size_t en = AddNode(el);
            // Looked up afresh each time, since AddNode may have moved m_nodes.
            m_nodes[node].elements.push_back(en);
        }
    }

    // The member nodes of a structure (or one element of a structure array)
    // whose cells start at first.
    void AddMembers(size_t node, const FxParam& p, Storage* s, UINT first)
    {
        for (const FxParam& m : p.members)
        {
            Node mn;
            mn.param = &m;
            mn.storage = s;
            mn.first = first;
            const size_t at = AddNode(mn);
            m_nodes[node].members.push_back(at);
            AddElements(at, m, s, first);
            // The next member begins after all cells of this one: after a float4 at 0, a float[3]
            // starts at 4, its elements at 4, 5 and 6, and what follows at 7.
            first += m.Cells();
        }
    }

    void Build()
    {
        // Counts exactly what AddAnnotations will add below, for parameters, techniques and
        // passes. A new place that carries annotations has to be counted here as well.
        size_t annotationCount = 0;
        for (const FxParam& p : m_fx.params)
            annotationCount += p.annotations.size();
        for (const FxTechnique& t : m_fx.techniques)
        {
            annotationCount += t.annotations.size();
            for (const FxPass& p : t.passes)
                annotationCount += p.annotations.size();
        }
        // Storage is kept by address in the nodes: no reallocation after this.
        m_storage.resize(m_fx.params.size());
        m_annotationStorage.reserve(annotationCount);
        for (size_t i = 0; i < m_fx.params.size(); ++i)
        {
            const FxParam& p = m_fx.params[i];
            Storage& s = m_storage[i];
            s.param = &p;
            s.index = int(i);
            // Starts from the values read with the effect; setters change this copy and leave m_fx
            // alone.
            s.cells = p.cells;
            s.text = p.text;
            Node n;
            n.param = &p;
            n.storage = &s;
            n.annotations = AddAnnotations(p.annotations);
            const size_t node = AddNode(n);
            m_paramNodes.push_back(node);
            AddElements(node, p, &s, 0);
            // A single structure has its members directly, an array of them one set per element.
            // With 5 cells per element, element 2 has its members from cell 10.
            if (p.Struct() && !p.elements)
                AddMembers(node, p, &s, 0);
            for (UINT e = 0; p.Struct() && e < p.elements; ++e)
                AddMembers(m_nodes[node].elements[e], p, &s, e * p.CellsPerElement());
        }
        for (size_t t = 0; t < m_fx.techniques.size(); ++t)
        {
            const FxTechnique& tech = m_fx.techniques[t];
            Node n;
            n.kind = NodeKind::Technique;
            n.technique = int(t);
            n.annotations = AddAnnotations(tech.annotations);
            m_techniqueNodes.push_back(AddNode(n));
            m_passNodes.emplace_back();
            // The running sum of the passes before this technique, matching the order in which
            // MakeShaders adds entries.
            m_shaderBase.push_back(t == 0 ? 0 : m_shaderBase[t - 1] + m_fx.techniques[t - 1].passes.size());
            std::set<int> used;
            for (size_t p = 0; p < tech.passes.size(); ++p)
            {
                const FxPass& pass = tech.passes[p];
                Node pn;
                pn.kind = NodeKind::Pass;
                pn.technique = int(t);
                pn.pass = int(p);
                pn.annotations = AddAnnotations(pass.annotations);
                m_passNodes.back().push_back(AddNode(pn));
                // Three ways to be used: in the pass's own parameter list, as the texture of a
                // sampler, or as the value of an assignment.
                used.insert(pass.params.begin(), pass.params.end());
                for (int s : pass.samplers)
                    if (m_fx.samplers[size_t(s)].texture >= 0)
                        used.insert(m_fx.samplers[size_t(s)].texture);
                for (const FxAssignment& a : pass.assignments)
                    if (a.param >= 0)
                        used.insert(a.param);
            }
            m_used.push_back(std::move(used));
        }
        // One byte per node, made last because the number of nodes must be final. Only the
        // addresses serve as handles; the bytes carry nothing.
        m_handles = std::make_unique<char[]>(m_nodes.size() + 1);
    }

    // Node 7 has the address seven bytes into the block; Own takes the same distance back out.
    D3DXHANDLE Handle(size_t node) const { return m_handles.get() + node; }
    D3DXHANDLE Handle(const Node* n) const { return n ? Handle(size_t(n - m_nodes.data())) : nullptr; }

    // The node of one of our handles, or null for anything else.
    Node* Own(D3DXHANDLE h)
    {
        // Compared as integers, since h may point anywhere and the order of pointers into
        // different blocks is not settled by the language.
        const uintptr_t at = reinterpret_cast<uintptr_t>(h);
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_handles.get());
        // The block has one byte more than there are nodes, and that last address is no handle:
        // with 12 nodes offset 11 is the last accepted.
        if (at < base || at - base >= m_nodes.size())
            return nullptr;
        return &m_nodes[at - base];
    }

    // A parameter, element or annotation by handle, or a parameter by name
    // ("name" or "name[3]").
    Node* ParamNode(D3DXHANDLE h)
    {
        if (!h)
            return nullptr;
        // Our own address is never read as a name: a technique or pass handle gives null here.
        if (Node* n = Own(h))
            return n->kind == NodeKind::Param ? n : nullptr;
        const size_t node = ParamByName(h);
        return node == size_t(-1) ? nullptr : &m_nodes[node];
    }

    // Annotations are read, not set.
    Node* Settable(D3DXHANDLE h)
    {
        // index is -1 in annotation storage alone, so this one test keeps the setters away from
        // annotations.
        Node* n = ParamNode(h);
        return n && n->storage->index >= 0 ? n : nullptr;
    }

    // "Name", then any of "[N]" (an element) and ".Member" (a member).
    size_t ParamByName(const char* name) const
    {
        // For "Light[2].Color" the first stretch is "Light", 5 characters; the loop then takes
        // "[2]" to the element and ".Color" to its member.
        size_t length = std::strcspn(name, "[.");
        size_t node = size_t(-1);
        for (size_t i = 0; i < m_fx.params.size() && node == size_t(-1); ++i)
            if (m_fx.params[i].name.size() == length &&
                std::strncmp(m_fx.params[i].name.c_str(), name, length) == 0)
                node = m_paramNodes[i];
        const char* at = name + length;
        while (node != size_t(-1) && *at)
        {
            const Node& n = m_nodes[node];
            if (*at == '[')
            {
                char* end = nullptr;
                const unsigned long e = std::strtoul(at + 1, &end, 10);
                // Refuses an index without digits, without its closing bracket or past the last
                // element; a parameter that is no array has no elements, so even [0] fails.
                if (end == at + 1 || *end != ']' || e >= n.elements.size())
                    return size_t(-1);
                node = n.elements[e];
                at = end + 1;
                continue;
            }
            length = std::strcspn(at + 1, "[.");
            // Cleared before the search, so an unknown member ends the loop and the whole path
            // fails.
            node = size_t(-1);
            for (size_t m : n.members)
            {
                const std::string& member = m_nodes[m].param->name;
                if (member.size() == length && std::strncmp(member.c_str(), at + 1, length) == 0)
                    node = m;
            }
            at += 1 + length;
        }
        return node;
    }

    int TechniqueIndex(D3DXHANDLE h)
    {
        if (!h)
            return -1;
        // A handle of ours is settled by its kind alone; a parameter handle is not tried as a
        // technique name.
        if (const Node* n = Own(h))
            return n->kind == NodeKind::Technique ? n->technique : -1;
        for (size_t i = 0; i < m_fx.techniques.size(); ++i)
            if (m_fx.techniques[i].name == h)
                return int(i);
        return -1;
    }

    // What can carry annotations: a parameter, technique or pass; by name a
    // parameter first, then a technique.
    const Node* Annotated(D3DXHANDLE h)
    {
        if (!h)
            return nullptr;
        if (const Node* n = Own(h))
            return n->element || (n->kind == NodeKind::Param && n->storage->index < 0) ? nullptr : n;
        const size_t p = ParamByName(h);
        if (p != size_t(-1))
            return &m_nodes[p];
        const int t = TechniqueIndex(h);
        return t < 0 ? nullptr : &m_nodes[m_techniqueNodes[size_t(t)]];
    }

    // ---- value helpers ---------------------------------------------------------

    static UINT Elements(const Node& n) { return n.element || !n.param->elements ? 1 : n.param->elements; }
    // The cells a node covers, the limit for the raw, integer and float calls: a float4[3] has 12,
    // its element [1] has 4.
    static UINT Cells(const Node& n) { return n.param->CellsPerElement() * Elements(n); }
    // Lets scalars pass with vectors: a scalar array with one column takes the x of each vector.
    static bool Vectorish(const FxParam& p)
    {
        return p.Numeric() && (p.cls == D3DXPC_SCALAR || p.cls == D3DXPC_VECTOR);
    }

    // The mark belongs to the shared storage, so changing one element or member sends the whole
    // parameter at the next upload.
    void Changed(Node* n) { n->storage->dirty = true; }

    HRESULT SetInts(D3DXHANDLE h, const int* values, UINT count, bool asBool)
    {
        Node* n = Settable(h);
        if (!n || !values || !n->param->Numeric())
            return D3DERR_INVALIDCALL;
        count = std::min(count, Cells(*n));
        for (UINT i = 0; i < count; ++i)
            n->storage->cells[n->first + i] =
                FromInt(n->param->type, asBool ? (values[i] ? 1 : 0) : values[i]);
        Changed(n);
        return D3D_OK;
    }

    HRESULT GetInts(D3DXHANDLE h, int* values, UINT count, bool asBool)
    {
        const Node* n = ParamNode(h);
        if (!n || !values || !n->param->Numeric() || count > Cells(*n))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i)
        {
            const int v = AsInt(n->param->type, n->storage->cells[n->first + i]);
            values[i] = asBool ? (v ? TRUE : FALSE) : v;
        }
        return D3D_OK;
    }

    // Matrices side by side in memory.
    HRESULT SetMatrixRun(D3DXHANDLE h, const D3DXMATRIX* m, UINT count, bool transpose)
    {
        return SetMatrices(h, count, transpose, m != nullptr, [m](UINT e) { return m + e; });
    }

    // A matrix parameter takes the rows and columns it has from each matrix;
    // matrix e is at(e).
    template <class At> HRESULT SetMatrices(D3DXHANDLE h, UINT count, bool transpose, bool given, At at)
    {
        Node* n = Settable(h);
        if (!n || !given || !n->param->Numeric() || n->param->cls != D3DXPC_MATRIX_ROWS)
            return D3DERR_INVALIDCALL;
        count = std::min(count, Elements(*n));
        // Looks at the pointers before the first write, so a null one leaves the parameter as it
        // was. Those beyond the cut count are not looked at.
        for (UINT e = 0; e < count; ++e)
            if (!at(e))
                return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        for (UINT e = 0; e < count; ++e)
        {
            // Turned before it is cut to size: a parameter of 4 rows and 3 columns then takes the
            // first three rows of the given matrix as its columns.
            const D3DXMATRIX mat = transpose ? Transposed(*at(e)) : *at(e);
            // Row by row without padding: with 4 rows and 3 columns, element 1, row 2, column 1 is
            // cell 12 + 6 + 1 = 19.
            for (UINT r = 0; r < p.rows; ++r)
                for (UINT c = 0; c < p.columns; ++c)
                    n->storage->cells[n->first + e * p.CellsPerElement() + r * p.columns + c] =
                        FromFloat(p.type, mat.m[r][c]);
        }
        Changed(n);
        return D3D_OK;
    }

    // What the parameter lacks of a 4 x 4 matrix comes from the identity.
    HRESULT GetMatrices(D3DXHANDLE h, D3DXMATRIX* m, UINT count, bool transpose)
    {
        const Node* n = ParamNode(h);
        if (!n || !m || !n->param->Numeric() || n->param->cls != D3DXPC_MATRIX_ROWS || count > Elements(*n))
            return D3DERR_INVALIDCALL;
        const FxParam& p = *n->param;
        for (UINT e = 0; e < count; ++e)
        {
            D3DXMATRIX mat;
            // With 4 rows and 3 columns the fourth column reads 0, 0, 0, 1, which makes a stored
            // transform whole again.
            for (UINT r = 0; r < 4; ++r)
                for (UINT c = 0; c < 4; ++c)
                    mat.m[r][c] =
                        (r < p.rows && c < p.columns)
                            ? AsFloat(
                                  p.type,
                                  n->storage->cells[n->first + e * p.CellsPerElement() + r * p.columns + c])
                            : (r == c ? 1.0f : 0.0f);
            m[e] = transpose ? Transposed(mat) : mat;
        }
        return D3D_OK;
    }

    // ---- passes ------------------------------------------------------------------

    const FxTechnique& Technique() const { return m_fx.techniques[m_technique]; }

    DWORD StateValue(const FxAssignment& a) const
    {
        if (a.param < 0)
            return a.value;
        const Storage& s = m_storage[size_t(a.param)];
        // A state takes one value, so only the first cell of a vector or array counts.
        const uint32_t cell = s.cells.empty() ? 0 : s.cells[0];
        // A float state takes the parameter's value as float bits.
        const bool floatState =
            (a.kind == FxAssignKind::Render &&
             (a.type == D3DRS_FOGSTART || a.type == D3DRS_FOGEND || a.type == D3DRS_FOGDENSITY ||
              a.type == D3DRS_POINTSIZE || a.type == D3DRS_POINTSIZE_MIN || a.type == D3DRS_POINTSIZE_MAX ||
              a.type == D3DRS_POINTSCALE_A || a.type == D3DRS_POINTSCALE_B || a.type == D3DRS_POINTSCALE_C ||
              a.type == D3DRS_TWEENFACTOR || a.type == D3DRS_SLOPESCALEDEPTHBIAS ||
              a.type == D3DRS_DEPTHBIAS)) ||
            (a.kind == FxAssignKind::Sampler && a.type == D3DSAMP_MIPMAPLODBIAS);
        // Direct3D passes these states as float bits in a DWORD: an int parameter of 2 goes out as
        // 0x40000000, the bits of 2.0f.
        if (floatState)
            return FromFloat(D3DXPT_FLOAT, AsFloat(s.param->type, cell));
        // The remaining states go out as whole numbers, so a float parameter of 3.7 is sent as 3.
        return DWORD(AsInt(s.param->type, cell));
    }

    // The pass's uniforms: all of them when it begins, the changed ones
    // when changes are committed.
    void Upload(const FxPass& p, bool changedOnly)
    {
        for (int i : p.params)
        {
            Storage& s = m_storage[size_t(i)];
            if (!s.param->HasCells() || (changedOnly && !s.dirty))
                continue;
            const UINT first = m_fx.firstUniform[size_t(i)];
            if (!s.param->Struct())
            {
                m_program->SetUniform(first, s.cells.data(), UINT(s.cells.size() * 4));
                continue;
            }
            // One uniform per member of each element.
            UINT uniform = first, cell = 0;
            // Numbered straight through: with 2 elements of 3 members the uniforms are first to
            // first + 5, and cell moves along in step with the layout of AddMembers.
            for (UINT e = 0; e < (s.param->elements ? s.param->elements : 1); ++e)
                for (const FxParam& m : s.param->members)
                {
                    m_program->SetUniform(uniform++, &s.cells[cell], m.Cells() * 4);
                    cell += m.Cells();
                }
        }
        // Clears the marks of all parameters, also those this pass does not use; no change is
        // lost, as each BeginPass uploads everything its pass uses.
        for (Storage& s : m_storage)
            s.dirty = false;
    }

    void Save(DWORD flags)
    {
        // In the order the passes first touch them.
        std::vector<DWORD> render;
        std::vector<std::pair<DWORD, DWORD>> stage;
        std::vector<std::pair<DWORD, DWORD>> sampler;
        std::vector<DWORD> textures;
        // Lists each item once, so a state that several passes set is read and later restored a
        // single time.
        auto add = [](auto* list, auto item)
        {
            if (std::find(list->begin(), list->end(), item) == list->end())
                list->push_back(item);
        };
        bool vertex = false;
        bool pixel = false;
        // All passes of the technique are gathered at once, because after the first pass has run
        // the device no longer holds the caller's values.
        for (const FxPass& p : Technique().passes)
        {
            for (const FxAssignment& a : p.assignments)
                switch (a.kind)
                {
                case FxAssignKind::Render:
                    add(&render, DWORD(a.type));
                    break;
                case FxAssignKind::TextureStage:
                    add(&stage, std::make_pair(a.index, a.type));
                    break;
                case FxAssignKind::Sampler:
                    add(&sampler, std::make_pair(a.index, a.type));
                    break;
                case FxAssignKind::Texture:
                    add(&textures, a.index);
                    break;
                case FxAssignKind::VertexShader:
                    vertex = true;
                    break;
                case FxAssignKind::PixelShader:
                    pixel = true;
                    break;
                }
            // Repeats what BeginPass sends for samplers: the texture and each state of every
            // unbound one.
            for (int s : p.samplers)
            {
                const FxSampler& smp = m_fx.samplers[size_t(s)];
                if (smp.bound)
                    continue;
                add(&textures, smp.stage);
                for (const FxSamplerState& st : smp.states)
                    add(&sampler, std::make_pair(smp.stage, DWORD(st.type)));
            }
        }
        DWORD value = 0;
        // A state the device will not report is left out of m_saved, and so End does not put it
        // back.
        for (DWORD r : render)
            if (SUCCEEDED(m_device->GetRenderState(D3DRENDERSTATETYPE(r), &value)))
                m_saved.render.emplace_back(r, value);
        for (const auto& [s, t] : stage)
            if (SUCCEEDED(m_device->GetTextureStageState(s, D3DTEXTURESTAGESTATETYPE(t), &value)))
                m_saved.stage.emplace_back(s, t, value);
        // Covers the states alone: the sampler textures below are saved in any case.
        if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE))
            for (const auto& [s, t] : sampler)
                if (SUCCEEDED(m_device->GetSamplerState(s, D3DSAMPLERSTATETYPE(t), &value)))
                    m_saved.sampler.emplace_back(s, t, value);
        for (DWORD s : textures)
        {
            IDirect3DBaseTexture9* texture = nullptr;
            if (SUCCEEDED(m_device->GetTexture(s, &texture)))
                m_saved.textures.emplace_back(s, texture);
        }
        if (!(flags & D3DXFX_DONOTSAVESHADERSTATE))
        {
            // The device is asked only if some pass sets that shader; its reference stays in
            // m_saved until Clear.
            m_saved.vertexShaderSaved = vertex && SUCCEEDED(m_device->GetVertexShader(&m_saved.vertexShader));
            m_saved.pixelShaderSaved = pixel && SUCCEEDED(m_device->GetPixelShader(&m_saved.pixelShader));
        }
    }

    void Restore()
    {
        // Goes through the manager too, so one that tracks states sees them put back.
        Sink sink(m_device, m_manager);
        for (const auto& [state, value] : m_saved.render)
            sink.RenderState(state, value);
        for (const auto& [s, t, value] : m_saved.stage)
            sink.StageState(s, t, value);
        for (const auto& [s, t, value] : m_saved.sampler)
            sink.SamplerState(s, t, value);
        for (const auto& [s, texture] : m_saved.textures)
            sink.Texture(s, texture);
        if (m_saved.vertexShaderSaved)
            sink.VertexShader(m_saved.vertexShader);
        if (m_saved.pixelShaderSaved)
            sink.PixelShader(m_saved.pixelShader);
        // Last, as the sends above still need the saved textures and shaders alive.
        m_saved.Clear();
    }

    IDirect3DDevice9* m_device;
    FxEffect m_fx;
    std::unique_ptr<D3D9EffectProgram> m_program;
    std::vector<Storage> m_storage;           // one per top-level parameter
    std::vector<Storage> m_annotationStorage; // reserved whole before use
    // Complete after Build and not added to later, so Node pointers stay good from then on.
    std::vector<Node> m_nodes;
    std::vector<size_t> m_paramNodes;
    std::vector<size_t> m_techniqueNodes;
    std::vector<std::vector<size_t>> m_passNodes;
    std::vector<std::set<int>> m_used; // per technique: parameters used
    std::unique_ptr<char[]> m_handles;
    std::vector<Shaders> m_shaders; // per pass, techniques one after another
    std::vector<size_t> m_shaderBase;
    // Counted reference, or null when states go straight to the device.
    ID3DXEffectStateManager* m_manager = nullptr;
    size_t m_technique = 0;
    // Has a meaning only while m_inPass is set; CommitChanges uses it to find the running pass.
    UINT m_pass = 0;
    bool m_begun = false;
    bool m_inPass = false;
    Saved m_saved;
};
} // namespace

// On failure *effect stays null; errors, cleared at the start, then holds text only where a step
// supplied one.
HRESULT CreateEffectObject(IDirect3DDevice9* device, FxEffect read, ID3DXEffect** effect, std::string* errors)
{
    *effect = nullptr;
    errors->clear();
    ID3D9EffectDevice* host = nullptr;
    // The device must offer this extra interface, as the effect's program is made by it and not
    // here.
    if (FAILED(device->QueryInterface(IID_ID3D9EffectDevice, reinterpret_cast<void**>(&host))) || !host)
    {
        *errors = "effect: the device runs no effects\n";
        return D3DERR_INVALIDCALL;
    }
    std::unique_ptr<D3D9EffectProgram> program;
    // read.device is handed over here, before read is moved into the effect.
    HRESULT hr = host->CreateEffectProgram(read.device, errors, &program);
    // Needed only for this one call, so it is let go before the result is looked at, on every
    // path.
    host->Release();
    // Success without a program counts as failure too, since the effect relies on having one.
    if (FAILED(hr) || !program)
        return FAILED(hr) ? hr : E_FAIL;
    Effect* made = new (std::nothrow) Effect(device, std::move(read), std::move(program));
    if (!made)
        return E_OUTOFMEMORY;
    if (!made->MakeShaders(errors))
    {
        // Runs the destructor, which releases the shaders made so far, the program and the device
        // reference.
        made->Release();
        return E_FAIL;
    }
    *effect = made;
    return D3D_OK;
}
} // namespace d3dx_impl
