// The grass loaders on arbitrary input: the first byte picks the loader
// (a grass part node, an instance node, a grass model node, an XML
// placement file), the rest is its stored form. What loaded is drawn on
// both instancing paths' device (hardware here), saved and loaded again.
//
// What must hold: no read or write outside the data, no huge allocation
// (instance and part counts from the input are checked against what backs
// them), no exception out of a loader but the typed reads' bad cast; what
// loaded saves into a form that loads again with the same counts.
//
// The XML file is read from disk beside a good frame mesh file
// "tuft.k3fram" (in /tmp/k3d_grass_fuzz), so that its parts load.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// good input of each loader, made by the savers) and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "model/framemesh.h"
#include "model/framemodel.h"
#include "model/grassmodel.h"
#include "modelfiles.h"
#include "qfxdiskname.h"

namespace
{
using fuzzprogram::Check;
using k3d::_GrassMeshEx;
using k3d::_GrassModel;
using modeltest::Bytes;

k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(16u << 20);
        k3d::_Device* d = modeltest::NullDevice("k3d_grass_fuzz");
        if (d)
            d->set_RenderPipe(REF<k3d::_RenderPipe>(new k3d::_RenderPipe(d)));
        return d;
    }();
    return device;
}

enum Loader : uint8_t
{
    kPartNode,
    kInstanceNode,
    kModelNode,
    kXml,
    kLoaders
};

REF<k3d::model::_FrameMesh> GoodFrame()
{
    REF<k3d::model::_FrameMesh> mesh = k3d::model::_HlpCreateFrameMesh(Device());
    mesh->CreateStaticMesh(2, D3DPT_TRIANGLELIST, 4, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0);
    mesh->m_Mesh.BuildBoundBox();
    return mesh;
}

// The folder of the frame mesh file the placement files name, shared by
// the processes of a run: the file is written aside and renamed into
// place, and each process writes its placement files under its own name.
const std::string& Folder()
{
    static const std::string folder = []
    {
        const std::string f = "/tmp/k3d_grass_fuzz";
        qfx::disk::MakeDir(f.c_str(), 0700);
        const std::string aside = f + "/tuft." + std::to_string(::getpid());
        const Bytes frame = modeltest::NodeBytes([](XbcNodeWriter& w) { GoodFrame()->Save(&w); });
        if (FILE* out = qfx::disk::FOpen(aside.c_str(), "wb"))
        {
            std::fwrite(frame.data(), 1, frame.size(), out);
            std::fclose(out);
            qfx::disk::Rename(aside.c_str(), (f + "/tuft.k3fram").c_str());
        }
        return f;
    }();
    return folder;
}

void Draw(_GrassModel& model)
{
    k3d::_RenderArgument arg;
    arg.Flags = k3d::_RenderArgument::kNoFrustumTest;
    k3d::_RenderPipe* pipe = Device()->GetStateMachine()->get_RenderPipe();
    model.PipeRender(Device(), K3Matrix4::IDENTITY, arg);
    pipe->SubmitPipe();
    model.ImmediateRender(Device(), K3Matrix4::IDENTITY, arg);
    pipe->Reset();
}

void FuzzPart(const REF<XbcFile>& node)
{
    REF<_GrassMeshEx> part(new _GrassMeshEx(Device()));
    const uint32_t body = node->m_data.Length();
    if (!part->Load(node, 0))
    {
        Check(part->GetInstanceCount() == 0 || part->frameMesh);
        return;
    }
    Check(uint64_t(part->GetInstanceCount()) * sizeof(_GrassMeshEx::InstanceVertex) <= body);
    if (!part->BuildData())
        return;
    part->Render(k3d::TimeTick{}, 0, 0x7FFFFFFF);
    XbcFileWrite writer;
    if (!part->Save(&writer))
        return;
    REF<XbcFile> back = modeltest::ReadBack(writer);
    Check(back != nullptr);
    REF<_GrassMeshEx> again(new _GrassMeshEx(Device()));
    Check(again->Load(back, 0) == 1);
    Check(again->GetInstanceCount() == part->GetInstanceCount());
}

void FuzzInstances(const REF<XbcFile>& node)
{
    _GrassModel model;
    if (!model.LoadInstance(Device(), node, 0.5f))
        return;
    for (size_t i = 0; i < model.parts.size(); ++i)
        if (model.parts[i])
            Check(i < node->m_children.size() &&
                  uint64_t(model.parts[i]->GetInstanceCount()) <=
                      (uint64_t(node->m_children[i]->m_data.Length()) + 2) / 3);
    Draw(model);
    XbcFileWrite writer;
    Check(model.SaveInstance(&writer, 2.0f) == 1);
    REF<XbcFile> back = modeltest::ReadBack(writer);
    Check(back != nullptr);
    _GrassModel again;
    Check(again.LoadInstance(Device(), back, 0.5f) == 1);
    Check(again.get_PartCount() == model.get_PartCount());
}

void FuzzModel(const REF<XbcFile>& node)
{
    _GrassModel model;
    if (!model.Load(Device(), node, 0))
        return;
    Draw(model);
    model.RandomPosition();
    _GrassModel copy(model);
    Draw(copy);
    XbcFileWrite writer;
    Check(model.Save(&writer) == 1);
    REF<XbcFile> back = modeltest::ReadBack(writer);
    Check(back != nullptr);
    _GrassModel again;
    Check(again.Load(Device(), back, 0) == 1);
    Check(again.get_PartCount() == model.get_PartCount());
}

void FuzzXml(const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/field_" + std::to_string(::getpid()) + ".xml";
    FILE* out = qfx::disk::FOpen(path.c_str(), "wb");
    if (!out)
        return;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    REF<_GrassModel> model = k3d::_HlpLoadGrassModelFromXml(Device(), path.c_str(), 0);
    qfx::disk::Remove(path.c_str());
    if (!model)
        return;
    Draw(*model);
    XbcFileWrite writer;
    Check(model->Save(&writer) == 1);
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
    REF<k3d::model::_FrameMesh> frame = GoodFrame();
    _GrassModel model;
    for (int p = 0; p < 2; ++p)
    {
        REF<_GrassMeshEx> part(new _GrassMeshEx(Device()));
        part->InitObjects(frame, 3);
        part->name = "tuft";
        for (uint32_t i = 0; i < 3; ++i)
            part->instances[i] = _GrassMeshEx::InstanceVertex{float(i), 0, float(p), 7, 255, 64, 64};
        part->FlushInstance();
        model.parts.push_back(part);
    }
    model.parts.push_back(REF<_GrassMeshEx>());
    model.UpdateBoundBox();
    add("part_node", kPartNode, modeltest::NodeBytes([&](XbcNodeWriter& w) { model.parts[0]->Save(&w); }));
    add("instance_node", kInstanceNode,
        modeltest::NodeBytes([&](XbcNodeWriter& w) { model.SaveInstance(&w, 1.0f); }));
    add("model_node", kModelNode, modeltest::NodeBytes([&](XbcNodeWriter& w) { model.Save(&w); }));
    const std::string xml = "<grass version=\"1\">\n"
                            " <part file=\"tuft.k3fram\">\n"
                            "  <i pos=\"1,0,2\" rotate=\"0.25\" scale=\"1\"/>\n"
                            "  <i pos=\"3,0,4\" rotate=\"1.5\" scale=\"0.5\"/>\n"
                            " </part>\n"
                            " <part file=\"Tuft.K3FRAM\"><i pos=\"0,0,0\"/></part>\n"
                            "</grass>\n";
    add("placement.xml", kXml, Bytes(xml.begin(), xml.end()));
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
    try
    {
        if (loader == kXml)
        {
            FuzzXml(data + 1, size - 1);
            return 0;
        }
        REF<XbcFile> node = modeltest::ReadBack(Bytes(data + 1, data + size));
        if (!node)
            return 0;
        if (loader == kPartNode)
            FuzzPart(node);
        else if (loader == kInstanceNode)
            FuzzInstances(node);
        else
            FuzzModel(node);
    }
    catch (const std::bad_cast&)
    {
        // A value of the wrong kind: the typed reads' refusal.
    }
    return 0;
}
