// The frame-mesh and model-tree loaders on arbitrary input: the first byte
// picks the loader (frame mesh, tree, flat frame mesh), the rest is the
// stored form: an XBC file, or for the flat loader the byte stream itself.
// A loaded frame mesh is restored, drawn on both paths through a frame model
// and saved; a loaded tree is restored, queued and saved. The flat form's
// vertex streams make the buffers their counts announce: the null device
// refuses buffers beyond 16 MB in all, each taking at least a page, as a
// card out of memory would.
//
// What must hold: no read or write outside the data, no huge allocation,
// no exception out of a loader; a refused flat form leaves the mesh empty;
// what loaded saves into a form that loads again with the same counts.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// good file of each loader, made by the savers) and ends.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "model/framemodel.h"
#include "model/tree.h"
#include "modelfiles.h"

namespace k3d::model
{
struct FrameMeshAccess
{
    static int Flat(_FrameMesh& mesh, VMemoryReader& reader, DWORD options)
    {
        return mesh.__Load(reader, options);
    }
};
} // namespace k3d::model

namespace
{
using modeltest::Bytes;
using namespace k3d::model;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(16u << 20);
        k3d::_Device* d = modeltest::NullDevice("k3d_frame_fuzz");
        if (d)
            d->set_RenderPipe(REF<k3d::_RenderPipe>(new k3d::_RenderPipe(d)));
        return d;
    }();
    return device;
}

enum Loader : uint8_t
{
    kFrameNode,
    kTree,
    kFrameFlat,
    kLoaders
};

void Draw(k3d::_RenderAble* object)
{
    k3d::_RenderArgument arg;
    arg.Flags = k3d::_RenderArgument::kNoFrustumTest;
    k3d::_RenderPipe* pipe = Device()->GetStateMachine()->get_RenderPipe();
    object->PipeRender(Device(), K3Matrix4::IDENTITY, arg);
    pipe->SubmitPipe();
    arg.Flags |= k3d::_RenderArgument::kSoftVertex;
    object->ImmediateRender(Device(), K3Matrix4::IDENTITY, arg);
    pipe->Reset();
}

// Drawn, saved as XBC and loaded again with the same counts.
void DrawAndSave(REF<_FrameMesh> mesh)
{
    REF<_FrameModel> model = _HlpCreateFrameModel();
    model->set_Model(mesh);
    Draw(model);
    float out[3 * 8];
    model->CalcVertex(0, out, 0, 8, kCalcPosition, k3d::TimeTick{}, 0);
    XbcFileWrite writer;
    Check(mesh->Save(&writer) == 1);
    Bytes bytes;
    if (!modeltest::SaveBytes(writer, bytes))
        return;
    REF<XbcFile> back = modeltest::ReadBack(bytes);
    Check(back != nullptr);
    REF<_FrameMesh> again = _HlpCreateFrameMesh(Device());
    Check(again->Load(back, "again", 0) == 1 && again->RestoreResource() == 1);
    Check(again->m_Mesh.GetMaterialCount() == mesh->m_Mesh.GetMaterialCount());
    Check(again->m_Mesh.Position.VertexCount == mesh->m_Mesh.Position.VertexCount);
}

void FuzzFrame(REF<XbcFile> node)
{
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(Device());
    if (!mesh->Load(node, "fuzz", 0) || !mesh->RestoreResource())
        return;
    DrawAndSave(mesh);
}

void FuzzFlat(const uint8_t* data, size_t size)
{
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(Device());
    VMemoryReader reader(data, uint32_t(size));
    if (!FrameMeshAccess::Flat(*mesh, reader, 0))
    {
        const _Mesh& m = mesh->m_Mesh;
        Check(mesh->GetResSize() == 0 && m.VertexCount == 0 && m.IndexCount == 0);
        for (const _StreamPair* s : {&m.Position, &m.Normal, &m.Tangent})
            Check(s->GetSlotCount() == 0);
        return;
    }
    DrawAndSave(mesh);
}

uint32_t CountNodes(const _TreeNode* n)
{
    uint32_t total = 1;
    for (uint32_t i = 0; i < n->GetChildCount(); ++i)
        total += CountNodes(n->GetChild(i));
    return total;
}

void FuzzTree(REF<XbcFile> node)
{
    REF<_TreeMesh> tree(new _TreeMesh(Device()));
    if (!tree->Load(node, "fuzz", 0))
    {
        Check(!tree->GetRoot() || tree->GetRoot()->GetChildCount() == 0);
        return;
    }
    _TreeNode* root = tree->GetRoot();
    root->RestoreObjects();
    tree->RestoreResource();
    void* out = nullptr;
    Check(root->QueryInterface(k3d::IID_RenderAble, &out) == 1);
    REF<k3d::_RenderAble> renderable(static_cast<k3d::_RenderAble*>(out));
    Draw(renderable);
    XbcFileWrite writer;
    if (!root->Save(&writer))
        return;
    Bytes bytes;
    if (!modeltest::SaveBytes(writer, bytes))
        return;
    REF<XbcFile> back = modeltest::ReadBack(bytes);
    if (!back)
        return; // deeper than the file format holds once saved
    REF<_TreeMesh> again(new _TreeMesh(Device()));
    Check(again->Load(back, "again", 0) == 1);
    Check(CountNodes(again->GetRoot()) == CountNodes(root));
}

// ---- seeds ----

void WriteSeeds(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    auto add = [&](const std::string& name, Loader loader, const Bytes& body)
    {
        Bytes b{uint8_t(loader)};
        b.insert(b.end(), body.begin(), body.end());
        seeds.push_back({name, b});
    };
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(Device());
    mesh->CreateStaticMesh(2, D3DPT_TRIANGLELIST, 4, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0);
    mesh->m_Mesh.BuildBoundBox();
    const Bytes frame = modeltest::NodeBytes([&](XbcNodeWriter& w) { mesh->Save(&w); });
    add("frame_node", kFrameNode, frame);
    // The flat form: the magic, the mesh without its streams, the position,
    // normal and tangent streams, the track (its key times, then a record
    // for each).
    const Bytes flat = modeltest::FlatBytes(
        [&](VFile_Base& f)
        {
            f.Write("KMS FRAM", 8);
            const _Mesh& m = mesh->m_Mesh;
            Check(m.Save(f, 0) == 1);
            const DWORD usage = XMesh2VBUsage(mesh->GetOptions());
            for (const _StreamPair* s : {&m.Position, &m.Normal, &m.Tangent})
                Check(s->Save(f, usage) == 1);
            const uint32_t track[] = {100, 2, 2, 0, 100};
            f.Write(track, sizeof track);
            TrackNode key{};
            key.Scale = D3DXVECTOR3(1, 1, 1);
            D3DXMatrixIdentity(&key.Matrix);
            for (int i = 0; i < 2; ++i)
                f.Write(&key, sizeof key);
        });
    {
        REF<_FrameMesh> check = _HlpCreateFrameMesh(Device());
        VMemoryReader reader(flat.data(), uint32_t(flat.size()));
        Check(FrameMeshAccess::Flat(*check, reader, 0) == 1);
    }
    add("frame_flat", kFrameFlat, flat);
    REF<_TreeFrameNode> root(new _TreeFrameNode());
    root->set_Model(mesh);
    for (int i = 0; i < 2; ++i)
    {
        auto* child = new _TreeFrameNode();
        child->set_Model(mesh);
        root->m_Children.push_back(child);
    }
    add("tree", kTree, modeltest::NodeBytes([&](XbcNodeWriter& w) { root->Save(&w); }));
    modeltest::WriteSeedFiles(folder, seeds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || !Device())
        return 0;
    const Loader loader = Loader(data[0] % kLoaders);
    if (loader == kFrameFlat)
    {
        FuzzFlat(data + 1, size - 1);
        return 0;
    }
    REF<XbcFile> node = modeltest::ReadBack(Bytes(data + 1, data + size));
    if (!node)
        return 0;
    if (loader == kFrameNode)
        FuzzFrame(node);
    else
        FuzzTree(node);
    return 0;
}
