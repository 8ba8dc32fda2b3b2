/*
 * Gives picking tests geometry whose vertices they know exactly, reachable both by asking the
 * model and by reading its vertex and index buffers. A test describes parts, the model's
 * constructor builds static meshes from the descriptions on the device, and later vertex requests
 * are answered from the stored descriptions. Descriptions and meshes sit in two vectors with the
 * same part numbers, so a part without buffers still takes a mesh slot. Requests are recorded as
 * they come in, which lets a test check what the code under test asked for.
 */
#pragma once
// A render-able for the picking tests whose parts are meshes built in
// code: CalcVertex answers the part's known positions, normals and
// texture coordinates, and the mesh's own streams and index buffer hold
// the same data (what the selector draws).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "d3dx9mesh.h"
#include "k3ddevice.h"
#include "k3drenderable.h"
#include "model/mesh.h"

namespace k3dtest
{
// The number of positions sets the vertex count. Normals and texture coordinates reach the mesh
// only when there are as many of them as positions; otherwise Build does not fill those streams.
struct PickPart
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;
    std::vector<D3DXVECTOR2> uvs;
    // Empty: drawn without indices.
    std::vector<uint32_t> indices;
    bool index32 = false;
    // Draw ranges of the subsets (first index, count); empty: one subset
    // over everything.
    std::vector<std::pair<uint32_t, uint32_t>> subsets;
    // get_Mesh then answers null, while the vertex count and CalcVertex still work from the
    // positions.
    bool noMesh = false;
};

class PickModel : public AuxIUnknown<PickModel, k3d::_RenderAble>
{
public:
    PickModel(k3d::_Device& device, std::vector<PickPart> parts) : m_Parts(std::move(parts))
    {
        for (PickPart& p : m_Parts)
        {
            auto mesh = std::make_unique<k3d::model::_Mesh>();
            if (!p.noMesh)
                Build(device, p, *mesh);
            // Pushed for a noMesh part too, as an empty mesh, so that indices into both vectors
            // stay equal and get_MtlCount has an object to ask.
            m_Meshes.push_back(std::move(mesh));
        }
    }
    ~PickModel() override
    {
        for (auto& m : m_Meshes)
            m->FinalCleanup();
    }

    unsigned get_PartCount() const override { return unsigned(m_Parts.size()); }
    k3d::model::_Mesh* get_Mesh(unsigned part) const override
    {
        return part < m_Parts.size() && !m_Parts[part].noMesh ? m_Meshes[part].get() : nullptr;
    }
    unsigned get_VertexCount(unsigned part) const override
    {
        return part < m_Parts.size() ? unsigned(m_Parts[part].positions.size()) : 0;
    }
    unsigned get_MtlCount(unsigned part) const override
    {
        return part < m_Parts.size() ? m_Meshes[part]->GetMaterialCount() : 0;
    }
    int RestoreObjects() override
    {
        ++restores;
        return 1;
    }
    int PrepareForMesh(unsigned, unsigned long what, const k3d::TimeTick&, unsigned long) override
    {
        prepared.push_back(what);
        return 1;
    }
    // Copies vertices from first up to but not including end to the start of out: first 2 and end
    // 4 write two positions, 24 bytes. The format must be exactly one of the three; a combination
    // returns 0, as does a range past the data. Refused requests are recorded as well.
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick& tick, unsigned long flags) override
    {
        calls.push_back({part, what, tick.m_AniTime, flags});
        if (part >= m_Parts.size() || first >= end || !out)
            return 0;
        const PickPart& p = m_Parts[part];
        if (end > p.positions.size())
            return 0;
        const size_t n = end - first;
        if (what == D3DFVF_XYZ)
            std::memcpy(out, p.positions.data() + first, n * 12);
        else if (what == D3DFVF_NORMAL && p.normals.size() >= end)
            std::memcpy(out, p.normals.data() + first, n * 12);
        else if (what == D3DFVF_TEX1 && p.uvs.size() >= end)
            std::memcpy(out, p.uvs.data() + first, n * 8);
        else
            return 0;
        return 1;
    }

    struct Call
    {
        unsigned long part, what;
        int64_t time;
        unsigned long flags;
    };
    std::vector<Call> calls;
    std::vector<unsigned long> prepared;
    int restores = 0;
    std::vector<PickPart> m_Parts;
    std::vector<std::unique_ptr<k3d::model::_Mesh>> m_Meshes;

private:
    static void Build(k3d::_Device& device, PickPart& p, k3d::model::_Mesh& m)
    {
        const uint32_t n = uint32_t(p.positions.size());
        // Without indices the mesh is still created for n of them, giving n / 3 triangles;
        // IndexCount is set to 0 afterwards so that it counts as unindexed.
        const uint32_t indexCount = p.indices.empty() ? n : uint32_t(p.indices.size());
        // Positions, normals and two-float texture coordinates.
        ASSERT_EQ(m.CreateStaticMesh(&device, indexCount / 3, D3DPT_TRIANGLELIST, n, 0x212,
                                     p.index32 ? D3DXMESH_32BIT : 0),
                  1);
        Fill(m.Position.Slots[0].p, p.positions.data(), n * 12);
        if (p.normals.size() == n)
            Fill(m.Normal.Slots[0].p, p.normals.data(), n * 12);
        if (p.uvs.size() == n)
            Fill(m.Texture0.Slots[0].p, p.uvs.data(), n * 8);
        if (p.indices.empty())
            m.IndexCount = 0;
        else
        {
            void* to = nullptr;
            ASSERT_EQ(m.Index.IndexBuffer->Lock(0, 0, &to, 0), D3D_OK);
            for (size_t i = 0; i < p.indices.size(); ++i)
                if (p.index32)
                    static_cast<uint32_t*>(to)[i] = p.indices[i];
                else
                    static_cast<uint16_t*>(to)[i] = uint16_t(p.indices[i]);
            m.Index.IndexBuffer->Unlock();
        }
        if (!p.subsets.empty())
        {
            m.Materials.resize(p.subsets.size());
            for (size_t s = 0; s < p.subsets.size(); ++s)
                k3d::model::SetSubsetRange(m.Materials[s], p.subsets[s].first, p.subsets[s].second);
        }
    }
    static void Fill(IDirect3DVertexBuffer9* buffer, const void* data, size_t bytes)
    {
        void* to = nullptr;
        // A failed ASSERT returns from Fill alone, so Build and the constructor carry on.
        ASSERT_EQ(buffer->Lock(0, UINT(bytes), &to, 0), D3D_OK);
        std::memcpy(to, data, bytes);
        buffer->Unlock();
    }
};

// A quad in the plane z, from (x0, y0) to (x1, y1): four corners, two
// triangles (0 1 2, 0 2 3), normals toward -z, texture coordinates 0..1.
inline PickPart Quad(float x0, float y0, float x1, float y1, float z, bool index32 = false)
{
    PickPart p;
    // Quad(0, 0, 2, 1, 5) has corners (0, 1, 5), (2, 1, 5), (2, 0, 5), (0, 0, 5): clockwise as
    // seen from -z, the side the normals face.
    p.positions = {{x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}};
    p.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    p.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.index32 = index32;
    return p;
}
} // namespace k3dtest
