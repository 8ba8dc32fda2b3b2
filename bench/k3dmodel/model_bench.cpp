// The model resources' hot paths:
//
// - BM_LoadFrameMesh: a frame mesh of 100,000 vertices (positions and
//   normals) and 200,000 triangles, stored as our model file, read as XBC,
//   loaded (Load) and its buffers made (RestoreResource) on the null
//   device. The peer: Assimp importing the same mesh written as binary PLY
//   by the writer below, from memory, with no post-processing. Counters:
//   ours_ns, assimp_ns, ours_over_assimp (below 1: ours is faster).
// - BM_PipeRender: 10,000 frame models of one mesh queued in the render
//   pipe, then the pipe reset; counter ns_per_entry.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "d3dx9mesh.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "model/framemodel.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
using namespace k3d::model;
using modeltest::Bytes;

constexpr uint32_t kVertices = 100000;
constexpr uint32_t kTriangles = 200000;

// The null device is made on the first call and kept in a static, so both benchmarks share it and
// whatever one sets on it stays for the next.
k3d::_Device* Device()
{
    static k3d::_Device* device = modeltest::NullDevice("k3dmodel_bench");
    return device;
}

struct Mesh
{
    std::vector<float> positions, normals;
    std::vector<uint32_t> indices;
};

// Built once from a fixed seed, so the two files written from it hold the same vertices and
// triangles in the same order.
const Mesh& Source()
{
    static const Mesh mesh = []
    {
        Mesh m;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            m.positions.insert(m.positions.end(), {u(rng), u(rng), u(rng)});
            m.normals.insert(m.normals.end(), {0.0f, 1.0f, 0.0f});
        }
        // The upper bound is inclusive, hence kVertices - 1: indices run from 0 to 99,999 and stay
        // inside the vertex lists. The 600,000 picks are independent, so neighbouring triangles
        // seldom share vertices.
        std::uniform_int_distribution<uint32_t> pick(0, kVertices - 1);
        for (uint32_t i = 0; i < kTriangles * 3; ++i)
            m.indices.push_back(pick(rng));
        return m;
    }();
    return mesh;
}

// A template because vertex and index buffers are separate Direct3D interfaces whose Lock and
// Unlock take the same arguments. The caller must keep bytes within the buffer's size.
template <class B> void Fill(B* buffer, const void* data, size_t bytes)
{
    void* to = nullptr;
    if (SUCCEEDED(buffer->Lock(0, UINT(bytes), &to, 0)) && to)
    {
        std::memcpy(to, data, bytes);
        buffer->Unlock();
    }
}

// Our model file of the mesh.
const Bytes& FrameFile()
{
    static const Bytes bytes = []
    {
        const Mesh& s = Source();
        _FrameMesh mesh(Device());
        // D3DXMESH_32BIT is needed because indices reach 99,999, beyond the 65,535 a 16-bit index
        // can hold. Positions and normals land in separate buffers, so each is filled on its own
        // below.
        mesh.CreateStaticMesh(kTriangles, D3DPT_TRIANGLELIST, kVertices, D3DFVF_XYZ | D3DFVF_NORMAL,
                              D3DXMESH_32BIT | D3DXMESH_VB_MANAGED | D3DXMESH_IB_MANAGED);
        Fill(mesh.m_Mesh.Position.Slots[0].p, s.positions.data(), s.positions.size() * 4);
        Fill(mesh.m_Mesh.Normal.Slots[0].p, s.normals.data(), s.normals.size() * 4);
        Fill(mesh.m_Mesh.Index.IndexBuffer.p, s.indices.data(), s.indices.size() * 4);
        mesh.m_Mesh.BuildBoundBox();
        XbcFileWrite writer;
        mesh.Save(&writer);
        Bytes out;
        modeltest::SaveBytes(writer, out);
        return out;
    }();
    return bytes;
}

// The same mesh as binary little-endian PLY.
const std::string& PlyFile()
{
    static const std::string ply = []
    {
        const Mesh& s = Source();
        // The header fixes the layout of the body: six floats make 24 bytes per vertex, and a
        // count byte with three ints makes 13 bytes per face. The body is therefore 2,400,000 +
        // 2,600,000 = 5,000,000 bytes, and a change to the properties must be matched in the loops
        // below.
        std::string out =
            "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kVertices) +
            "\nproperty float x\nproperty float y\nproperty float z\n"
            "property float nx\nproperty float ny\nproperty float nz\n"
            "element face " +
            std::to_string(kTriangles) + "\nproperty list uchar int vertex_indices\nend_header\n";
        // PLY keeps a vertex's properties together, so position and normal are interleaved here,
        // 12 bytes each.
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            out.append(reinterpret_cast<const char*>(&s.positions[v * 3]), 12);
            out.append(reinterpret_cast<const char*>(&s.normals[v * 3]), 12);
        }
        for (uint32_t f = 0; f < kTriangles; ++f)
        {
            out.push_back(char(3));
            out.append(reinterpret_cast<const char*>(&s.indices[f * 3]), 12);
        }
        return out;
    }();
    return ply;
}

void BM_LoadFrameMesh(benchmark::State& state)
{
    // Both files are built by these calls, before any timing; later runs get the stored copies.
    const Bytes& frame = FrameFile();
    const std::string& ply = PlyFile();
    // Both sides must read the whole mesh.
    {
        // The trial load has a scope of its own, so its objects are gone before the measured loads
        // start.
        REF<XbcFile> node = modeltest::ReadBack(frame);
        _FrameMesh check(Device());
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(ply.data(), ply.size(), 0, "ply");
        // The order of the tests matters: node is checked before Load uses it, and scene and its
        // mesh count before mMeshes[0] is read.
        if (!node || !check.Load(node, "bench", D3DXMESH_32BIT) || !check.RestoreResource() ||
            check.m_Mesh.Position.VertexCount != kVertices || !scene || scene->mNumMeshes != 1 ||
            scene->mMeshes[0]->mNumFaces != kTriangles)
        {
            state.SkipWithError("the two files do not hold the same mesh");
            return;
        }
    }
    benchpaired::Paired(
        state, "ours", "assimp",
        [&]
        {
            // Node and mesh are local to the lambda, as the importer, which owns its scene, is on
            // the other side. Both sides thus start afresh and release their results within the
            // call.
            REF<XbcFile> node = modeltest::ReadBack(frame);
            REF<_FrameMesh> mesh(new _FrameMesh(Device()));
            mesh->Load(node, "bench", D3DXMESH_32BIT);
            benchmark::DoNotOptimize(mesh->RestoreResource());
        },
        [&]
        {
            Assimp::Importer importer;
            benchmark::DoNotOptimize(importer.ReadFileFromMemory(ply.data(), ply.size(), 0, "ply"));
        });
}
BENCHMARK(BM_LoadFrameMesh)->Unit(benchmark::kMillisecond);

void BM_PipeRender(benchmark::State& state)
{
    constexpr int kModels = 10000;
    k3d::_Device* device = Device();
    // PipeRender below is handed the device and not the pipe, so the pipe is set on the device
    // first.
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(device));
    device->set_RenderPipe(pipe);
    REF<_FrameMesh> mesh(new _FrameMesh(device));
    // One mesh of two triangles serves all the models, which keeps the figure about queueing and
    // not geometry.
    mesh->CreateStaticMesh(2, D3DPT_TRIANGLELIST, 4, D3DFVF_XYZ, 0);
    mesh->m_Mesh.BuildBoundBox();
    std::vector<REF<_FrameModel>> models;
    for (int i = 0; i < kModels; ++i)
    {
        models.push_back(_HlpCreateFrameModel());
        models.back()->set_Model(mesh);
    }
    k3d::_RenderArgument arg;
    arg.Flags = k3d::_RenderArgument::kNoFrustumTest;
    size_t entries = 0;
    double ns = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& m : models)
            m->PipeRender(device, K3Matrix4::IDENTITY, arg);
        // Only the PipeRender loop enters ns; counting the atoms and resetting the pipe come after
        // the clock is read.
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // Entries are counted from the pipe, before Reset, and not assumed to be one per model.
        // With 10,000 entries queued in 2,000,000 ns the counter would show 200.
        entries += pipe->GetAtoms().size();
        pipe->Reset();
    }
    state.counters["ns_per_entry"] = entries ? ns / double(entries) : 0;
    // The static device outlives this function, so the pipe is taken off it before the local
    // reference goes.
    device->set_RenderPipe(nullptr);
}
BENCHMARK(BM_PipeRender)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
