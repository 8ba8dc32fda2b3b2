// The weapon effects' CreateParticleFromInfo against the composed effects it
// makes, made directly, in the same iterations (paired.h).
//
// BM_CreateParticle: a scene with an effect group; a character model whose
// five weapon positions hold plain skin models; the weapon of the tables'
// index 5 (five positions at scale 1, no trails) and particle ids 555 and
// 556 (group 55: seven composed effects without offsets, variants 5 and 6,
// whose files each hold one element). One iteration asks for the other id:
// the 35 effects of the last one are deleted and 35 made and started. The
// direct side deletes its 35 and makes and starts 35 of the same files with
// the same binding, target and matrix through ComposeEff::Init. Reports
// weapon_over_direct (time ratio; aim <= 1.3). The weapon side also writes
// its trace line per effect to the game's trace service, with standard
// output (the trace stream) in a trace file and buffered, as the launcher
// routes it; the results go to the terminal.
//
// BM_TraceLine: those 35 trace lines alone against printf of the same lines
// to the same stream (trace_over_printf, trace_ns_per_line).
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#define KSC_EFFECT_MORE_DBS "game.mdb", "k_g_goods.mdb"

#include "actioninterface.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/weaponpeffect.h"
#include "effectworld.h"
#include "lm3dscene.h"
#include "lm3dskinmodel.h"
#include "lm3dtestwindow.h"
#include "paired.h"
#include "qfxtrace.h"
#include "../common/trace_to_file.h"
#include "tbdata.h"
#include "window.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kPositions = 5;
constexpr int kEffects = 7;

class BenchAction : public LM3D_SkinModel, public ActionInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == ActionInterface::kId && out)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return LM3D_SkinModel::QueryInterface2(id, out);
    }
    Item* GetSubModel(int32_t slot) override
    {
        return slot >= 0 && slot < kPositions ? weapons[slot] : nullptr;
    }
    std::array<Item*, kPositions> weapons{};
};

// The test window of the 3D objects' tests, opened by hand.
struct Stage : lm3dtest::DeviceWindow
{
    void TestBody() override {}
    void Open3D()
    {
        effectworld::world();
        Open();
        script::ScrivoObject::addClass("scene", new LM3D_Scene());
        script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
        script::ScrivoObject::addClass("KSParticle", new KSParticle());
        script::ScrivoObject::addClass("KSBlade", new KSBlade());
        script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
        script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
        script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
        EffectGroup::sm_nLoadData = 0;
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* table : {"weapon_p_index", "weapon_p_scale", "weapon_p_group", "weapon_p_blade"})
            set->SetRowKey("game.mdb", table, 0, DBUSETYPE_BUF);
        for (const char* table : {"ItemDisplay", "ItemExtend", "ItemQuality"})
            set->SetRowKey("k_g_goods.mdb", table, 0, DBUSETYPE_BUF);
        set->SetRowKey(effectworld::kServerDb, "role_show", 0, DBUSETYPE_BUF);
        window->scripttxt("<scene name=s><EffectGroup name=g/><item3d name=hero/></scene>", "bench.lml");
        scene = dynamic_cast<Item*>(window->find("s", 5));
        group = dynamic_cast<EffectGroup*>(window->find("g", 5));
        hero = dynamic_cast<Item*>(window->find("hero", 5));
    }
    template <class T> T* Under(Item* parent)
    {
        T* made = new T();
        made->setParent(parent, nullptr);
        made->OnCreat();
        return made;
    }
    void Close()
    {
        window->_tidyVar();
        for (int i = window->node_size(); i-- > 0;)
            if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                if (child != first.get() && child != window->getD3D())
                    child->del();
        TearDown();
    }
    Item* scene = nullptr;
    EffectGroup* group = nullptr;
    Item* hero = nullptr;
};

void BM_CreateParticle(benchmark::State& state)
{
    Stage stage;
    stage.Open3D();
    if (!stage.group || !stage.hero)
    {
        state.SkipWithError("no scene");
        return;
    }
    const std::string folder = effectworld::world().work + "weffbench/";
    for (int v : {5, 6})
        for (int i = 0; i < kEffects; ++i)
            effectworld::writeFile(folder + "b" + std::to_string(i) + "." + std::to_string(v) + ".ini",
                                   "[eff1]\nsrc=a.k3f\nlast=0\n");
    const int savedEdit = EffTools::m_iEdit;
    EffTools::m_iEdit = 0;
    auto* action = stage.Under<BenchAction>(stage.scene);
    for (int p = 0; p < kPositions; ++p)
        action->weapons[size_t(p)] = stage.Under<LM3D_SkinModel>(stage.scene);
    auto* weff = new Weapon_P_Effect();
    weff->setParent(stage.hero, nullptr);
    weff->OnCreat();
    weff->SetAction(action);
    weff->m_sResPath = folder;
    weff->PrepareChangeWeapon(3);
    weff->ChangeWeaponOk(0);
    int made = 0;
    for (const WeaponEffectSlot& slot : weff->GetSlots())
        for (ComposeEff* e : slot.pEffects)
            made += e != nullptr;
    if (made != kPositions * kEffects)
        state.SkipWithError("the weapon's effects were not made");

    // The direct side: the same files, binding, targets and matrix.
    std::vector<ComposeEff*> direct;
    SubEffBindInfo bind;
    bind.iType = 3;
    bind.bEnable = 1;
    bind.sBone = "hezi01";
    const K3Matrix4 placement = K3Matrix4::IDENTITY;
    int variant = 5;
    int id = 555;
    benchpaired::Paired(
        state, "weapon", "direct",
        [&]
        {
            id = id == 555 ? 556 : 555;
            weff->CreateParticleFromInfo(id);
        },
        [&]
        {
            for (ComposeEff* e : direct)
                delete e;
            direct.clear();
            variant = variant == 5 ? 6 : 5;
            for (int p = 0; p < kPositions; ++p)
                for (int i = 0; i < kEffects; ++i)
                {
                    auto* e = new ComposeEff(stage.group, weff);
                    const std::string file = "b" + std::to_string(i) + "." + std::to_string(variant) + ".ini";
                    e->Init(file.c_str(), folder.c_str(), nullptr, &bind,
                            static_cast<LM3D_SkinModel*>(action->weapons[size_t(p)]), &placement, 0);
                    direct.push_back(e);
                }
            benchmark::DoNotOptimize(direct.data());
        });
    benchmark::ClobberMemory();

    for (ComposeEff* e : direct)
        delete e;
    weff->del();
    EffTools::m_iEdit = savedEdit;
    stage.Close();
}
BENCHMARK(BM_CreateParticle)->Unit(benchmark::kMicrosecond);

// BM_TraceLine: the weapon's 35 trace lines of one request alone, through
// the game's trace service, against the C library's printf of the same
// lines to the same buffered trace stream. Reports trace_over_printf and
// the trace's nanoseconds per line.
void BM_TraceLine(benchmark::State& state)
{
    static const char* const kFiles[kEffects] = {"b0.5.ini", "b1.5.ini", "b2.5.ini", "b3.5.ini",
                                                 "b4.5.ini", "b5.5.ini", "b6.5.ini"};
    constexpr const char* kLine =
        "Weapon_P_Effect::CreateParticleFromInfo index %d , i %d , strOffsetIni %s , strComIni %s\n";
    ixprobe* const probe = ixprobe::getInstance();
    benchpaired::Paired(
        state, "trace", "printf",
        [&]
        {
            for (int p = 0; p < kPositions; ++p)
                for (int i = 0; i < kEffects; ++i)
                    probe->trace(kLine, p, i, "", kFiles[i]);
        },
        [&]
        {
            for (int p = 0; p < kPositions; ++p)
                for (int i = 0; i < kEffects; ++i)
                    std::printf(kLine, p, i, "", kFiles[i]);
        });
    state.counters["trace_ns_per_line"] = state.counters["trace_ns"] / (kPositions * kEffects);
}
BENCHMARK(BM_TraceLine)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksTracingToFile(argc, argv, "ksc-weffect-bench");
}
