// The particle file loader on arbitrary XBC documents: the system's keys,
// the emitter's child and the model's keys and material. What loaded is
// run for a few frames (expiry, batches, the budget), drawn on the null
// device by both paths, saved and loaded again.
//
// What must hold: no read or write outside the data, no huge allocation
// (the ring is capped whatever the interval, batch size and detail level
// say), no endless emission loop, no exception out of a load but the typed
// reads' bad cast; a load that throws leaves the model as it was; what
// loaded saves into a file that loads again with the same keys.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// file of each emitter type, made by the savers) and ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "k3dparticlemodel.h"
#include "modelfiles.h"

namespace
{
using fuzzprogram::Check;
using modeltest::Bytes;

class Clock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 0;
};

Clock* g_clock = nullptr;

k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(64u << 20);
        k3d::_Device* d = modeltest::NullDevice("k3d_particle_fuzz");
        if (d)
        {
            g_clock = new Clock();
            d->set_MgrTimer(g_clock);
        }
        return d;
    }();
    return device;
}

void Run(k3d::_ParticleModel& model, uint8_t steps)
{
    k3d::_Particle& p = model.m_Model;
    for (uint8_t i = 0; i < steps % 8; ++i)
    {
        g_clock->now += 16 + 400 * (i & 1);
        Check(p.Update(1) == 1);
        Check(p.LiveCount() < p.PoolSize());
        Check(p.PoolSize() <= k3d::kParticleMaxPool);
        k3d::_RenderArgument arg;
        model.DrawSubset(Device(), K3Matrix4::IDENTITY, arg);
    }
    // The other path on the same particles.
    const DWORD version = Device()->m_Caps.VertexShaderVersion;
    Device()->m_Caps.VertexShaderVersion = 0xFFFE0200u;
    p.DeleteObjects();
    p.Render(K3Matrix4::IDENTITY);
    Device()->m_Caps.VertexShaderVersion = version;
    p.DeleteObjects();
    D3D9NullClearLog(Device()->GetD3DDevice());
}

void Fuzz(const REF<XbcFile>& node, uint8_t steps)
{
    REF<k3d::_ParticleModel> model(new k3d::_ParticleModel(Device()));
    model->set_TextureFile(qfx_singlebyte::XString("kept.dds"));
    int loaded = 0;
    try
    {
        loaded = model->Load(node);
    }
    catch (const std::bad_cast&)
    {
        // Refused before anything of the model changed.
        Check(std::strcmp(model->get_TextureFile(), "kept.dds") == 0);
        return;
    }
    if (!loaded)
        return;
    Run(*model, steps);
    XbcFileWrite writer;
    Check(model->Save(&writer) == 1);
    REF<XbcFile> back = modeltest::ReadBack(writer);
    Check(back != nullptr);
    REF<k3d::_ParticleModel> again(new k3d::_ParticleModel(Device()));
    Check(again->Load(back) == 1);
    Check(again->m_Model.m_dwAniXCount == model->m_Model.m_dwAniXCount);
    Check(again->m_Model.m_dwMatrixType == model->m_Model.m_dwMatrixType);
    Check((again->m_Model.m_pEmitter != nullptr) == (model->m_Model.m_pEmitter != nullptr));
    Check(again->m_Mtl.Mtl.dwOrder == model->m_Mtl.Mtl.dwOrder);
}

// ---- seeds ----

void WriteSeeds(const std::string& folder)
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    const std::pair<const char*, uint64_t> types[] = {{"point", k3d::kEmitIdPoint},
                                                      {"sphere", k3d::kEmitIdSphere},
                                                      {"box", k3d::kEmitIdBox},
                                                      {"ring", k3d::kEmitIdRing},
                                                      {"none", 0}};
    uint8_t steps = 3;
    for (const auto& [name, id] : types)
    {
        REF<k3d::_ParticleModel> model(new k3d::_ParticleModel(Device()));
        model->set_EmitId(id);
        model->m_Model.m_vMaxCount = {3, 1, 0};
        model->m_Model.m_dwDetailLevel = 2;
        model->m_Model.m_bSaveVertex = id == k3d::kEmitIdRing;
        model->m_Model.m_dwMatrixType = steps % 3;
        model->m_bUseGroundColor = id == k3d::kEmitIdBox;
        model->m_Model.InitObjects();
        model->set_ShaderFile(qfx_singlebyte::XString("particle.fx"));
        Bytes bytes(1, steps++);
        const Bytes file = modeltest::NodeBytes([&](XbcNodeWriter& w) { model->Save(&w); });
        bytes.insert(bytes.end(), file.begin(), file.end());
        seeds.emplace_back(name, bytes);
    }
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
    try
    {
        REF<XbcFile> node = modeltest::ReadBack(Bytes(data + 1, data + size));
        if (node)
            Fuzz(node, data[0]);
    }
    catch (const std::bad_cast&)
    {
    }
    return 0;
}
