#pragma once
// What the meshes that draw one subset through an effect technique share:
// the subset's material and its textures, the variant and technique, the
// world matrix and declaration, the stream bindings by the technique's
// vertex inputs, and the passes over the subset's index range.
//
// Key indices come from the mesh's key-time table and slots from the
// streams; a file may hold fewer slots than keys, so a key past the last
// slot takes the last one rather than a buffer that is not there.
#include <algorithm>
#include <cstdint>

#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "model/mesh.h"

namespace k3d::model::draw
{
inline bool Reads(const _Technique* t, D3DDECLUSAGE usage, UINT index)
{
    return (t->m_dwUsageIndexMask[usage] & (1u << index)) != 0;
}

inline void Bind(IDirect3DDevice9* d3d, const _Technique* t, D3DDECLUSAGE usage, UINT index,
                 IDirect3DVertexBuffer9* buffer, uint32_t stride)
{
    if (Reads(t, usage, index))
        d3d->SetStreamSource(t->m_byStream[usage][index], buffer, 0, stride);
}

inline IDirect3DVertexBuffer9* Slot(const _StreamPair& stream, uint32_t key)
{
    if (stream.Slots.empty())
        return nullptr;
    return stream.Slots[std::min<size_t>(key, stream.Slots.size() - 1)].p;
}

// Key from to index 0 and key to to index 1 with several slots; slot 0 to
// index 0 with one.
inline void BindKeys(IDirect3DDevice9* d3d, const _Technique* t, D3DDECLUSAGE usage, const _StreamPair& stream,
                     const TweenParam& tween)
{
    if (stream.Slots.size() > 1)
    {
        Bind(d3d, t, usage, 0, Slot(stream, tween.from), stream.Stride);
        Bind(d3d, t, usage, 1, Slot(stream, tween.to), stream.Stride);
    }
    else if (stream.Slots.size() == 1)
        Bind(d3d, t, usage, 0, stream.Slots[0].p, stream.Stride);
}

inline void BindColours(IDirect3DDevice9* d3d, const _Technique* t, const _Mesh& mesh)
{
    if (mesh.Diffuse.VertexCount)
        Bind(d3d, t, D3DDECLUSAGE_COLOR, 0, Slot(mesh.Diffuse, 0), mesh.Diffuse.Stride);
    if (mesh.Specular.VertexCount)
        Bind(d3d, t, D3DDECLUSAGE_COLOR, 1, Slot(mesh.Specular, 0), mesh.Specular.Stride);
}

// The argument's subset's atom, from the caller's set when one is given;
// null for a subset past the mesh's materials or the set.
inline _MtlAtom* SubsetAtom(_Mesh& mesh, const _RenderArgument& argument, _MtlSet* materials)
{
    if (argument.Subset >= mesh.GetMaterialCount())
        return nullptr;
    if (materials && argument.Subset >= materials->GetCount())
        return nullptr;
    return materials ? &(*materials)[argument.Subset] : &mesh.Materials[argument.Subset];
}

// The atom's textures and settings: false when a texture still loads in the
// background (the subset is drawn once it came).
inline bool ApplySubsetMaterial(_Device* device, _MtlAtom& atom, const _RenderArgument& argument)
{
    if (!(argument.Flags & _RenderArgument::kNoTextures))
    {
        device->m_dwTexturePending = 0;
        atom.ApplyMaterial(device);
        if (device->m_dwBackgroundLoading && device->m_dwTexturePending)
            return false;
    }
    atom.ApplySetting(device);
    return true;
}

// The compiled variant for the draw, with the effect and technique the
// argument or (kMaterialShader) the material names; null when it did not
// compile. technique receives the technique index.
inline _Shader* FindShader(_Device* device, const _MtlAtom& atom, const _RenderArgument& argument,
                           E_MODEL_TYPE type, DWORD modelFlags, uint32_t bones, uint32_t& technique)
{
    const bool own = (argument.Flags & _RenderArgument::kMaterialShader) != 0;
    const uint32_t effect = own ? atom.m_uShader : argument.Shader;
    technique = own ? atom.m_uTechnique : argument.Technique;
    _ShaderMgr* shaders = device->GetShaderMgr();
    _Shader* shader = shaders ? shaders->GetServer(type, E_MODEL_FLAG(modelFlags), bones, effect,
                                                   (argument.Flags & _RenderArgument::kSpecularOff) ? 0 : 1)
                              : nullptr;
    return shader && shader->m_pEffect ? shader : nullptr;
}

inline void PlaceAndDeclare(_Device* device, const _Mesh& mesh, const D3DXMATRIX& world, _Technique* technique,
                            float tween)
{
    device->set_WorldMatrix(K3Matrix4(world));
    device->set_VertexDeclaration(technique->m_pVertexDecl);
    _StateMachine* sm = device->GetStateMachine();
    sm->m_fTweenFactor = tween;
    sm->m_bUseDiffuse = mesh.Diffuse.VertexCount;
}

// Every pass of the technique over the argument's subset (or over all
// vertices without indices): 1, or 0 for a range past the index buffer.
// beforeIndexed runs inside the first pass that draws indexed.
template <class BeforeIndexed>
int DrawPasses(_Device* device, _Mesh& mesh, _Technique* technique, const _RenderArgument& argument,
               BeforeIndexed beforeIndexed)
{
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    const D3DPRIMITIVETYPE type = mesh.PrimitiveType;
    uint32_t start = 0, count = 0;
    IDirect3DIndexBuffer9* indices = nullptr;
    if (mesh.IndexCount != 0)
    {
        indices = (argument.Flags & _RenderArgument::kFloatLOD)
                      ? mesh.GetPLODIndexBufferF(argument.Subset, argument.LOD.Detail, start, count)
                      : mesh.GetPLODIndexBuffer(argument.Subset, argument.LOD.Level, start, count);
        D3DINDEXBUFFER_DESC desc{};
        // A range past the buffer would draw what is not there.
        if (!indices || FAILED(indices->GetDesc(&desc)) ||
            uint64_t(start) + count > desc.Size / (desc.Format == D3DFMT_INDEX32 ? 4u : 2u))
            return 0;
        d3d->SetIndices(indices);
    }
    const UINT passes = technique->Begin(device, 0);
    ID3DXEffect* effect = technique->m_pEffect;
    for (UINT pass = 0; pass < passes; ++pass)
    {
        effect->BeginPass(pass);
        if (!indices)
            device->DrawPrimitive(type, PrimitiveCount(type, mesh.VertexCount), 0);
        else
        {
            beforeIndexed();
            device->DrawIndexedPrimitive(type, PrimitiveCount(type, count), 0, 0, mesh.VertexCount, start);
        }
        effect->EndPass();
    }
    if (passes)
        technique->End(device);
    return 1;
}
} // namespace k3d::model::draw
