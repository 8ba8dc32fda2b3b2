// The effect manager's hit effect beside the table lookups it makes.
//
// HitEffect: a player (role 1, class 4, attribute 3) hits the body of a
// player (role 2) bound to the manager. Every iteration calls
// CreateAttackedEff, which makes the attribute effect (5, 103) and the
// hit-part effect (3, 7), each an instance with one sub-effect still
// waiting for its delay, and deletes both again (DelEff). Caches are warm
// before timing. The peer makes the same EffTools lookups from their caches
// alone: the attacker's definition, the blood record, two effect
// definitions, two relation lists, two sub-effect main records and the
// blunt-weapon row. Reports ours_over_lookups (aim: at most 4), once with the
// effect reports traced (trace threshold 0: every request formats and writes
// its lines) and once quiet: the threshold above the effect reports' level
// and the manager's trace switch (SetPrint) off.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "effect/effectmanager.h"
#include "effect/efftools.h"
#include "gamelib/config/myconfig.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamestatic.h"
#include "paired.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kAttacker = 1;
constexpr int kBody = 2;
constexpr int kAttributeId = 5 + 103 * 512; // type 5, attribute 3 + 100
constexpr int kHitId = 3 + 7 * 512;         // type 3, a player hits a player

void world()
{
    using tbdatafixture::TableBuilder;
    TableBuilder defs({{"id", DBTYPE_INTEGER, 4, true},
                       {"note", DBTYPE_VARCHAR, 32, false},
                       {"duration", DBTYPE_INTEGER, 4, true},
                       {"endmode", DBTYPE_INTEGER, 4, true}});
    TableBuilder relations({{"id", DBTYPE_INTEGER, 4, true},
                            {"effectid", DBTYPE_INTEGER, 4, true},
                            {"mainid", DBTYPE_INTEGER, 4, true},
                            {"transid", DBTYPE_INTEGER, 4, true},
                            {"shaderid", DBTYPE_INTEGER, 4, true},
                            {"bindid", DBTYPE_INTEGER, 4, true}});
    TableBuilder mains({{"id", DBTYPE_INTEGER, 4, true},
                        {"filename", DBTYPE_VARCHAR, 64, false},
                        {"kind", DBTYPE_VARCHAR, 32, false},
                        {"shader", DBTYPE_VARCHAR, 32, false},
                        {"scale", DBTYPE_SINGLE, 4, true},
                        {"flag", DBTYPE_INTEGER, 4, true},
                        {"delay", DBTYPE_INTEGER, 4, true},
                        {"life", DBTYPE_INTEGER, 4, true},
                        {"note", DBTYPE_VARCHAR, 32, false}});
    TableBuilder blood({{"bloodkey", DBTYPE_INTEGER, 4, true},
                        {"filename", DBTYPE_VARCHAR, 64, false},
                        {"life", DBTYPE_INTEGER, 4, true}});
    TableBuilder blunt({{"roleclass", DBTYPE_INTEGER, 4, true}});
    TableBuilder areas({{"area", DBTYPE_INTEGER, 4, true}, {"envnum", DBTYPE_INTEGER, 4, true}});
    TableBuilder roles({{"id", DBTYPE_INTEGER, 4, true},
                        {"c1", DBTYPE_INTEGER, 4, true},
                        {"c2", DBTYPE_INTEGER, 4, true},
                        {"c3", DBTYPE_INTEGER, 4, true},
                        {"c4", DBTYPE_INTEGER, 4, true},
                        {"rdefid", DBTYPE_INTEGER, 4, true},
                        {"c6", DBTYPE_INTEGER, 4, true},
                        {"anger", DBTYPE_INTEGER, 4, true},
                        {"c8", DBTYPE_INTEGER, 4, true},
                        {"c9", DBTYPE_INTEGER, 4, true},
                        {"c10", DBTYPE_INTEGER, 4, true},
                        {"c11", DBTYPE_INTEGER, 4, true},
                        {"attribute", DBTYPE_INTEGER, 4, true}});
    int relation = 0;
    for (int id : {kAttributeId, kHitId})
    {
        defs.row().set(0, int32_t(id)).text(1, "").set(2, int32_t(0)).set(3, int32_t(1));
        relations.row()
            .set(0, int32_t(++relation))
            .set(1, int32_t(id))
            .set(2, int32_t(relation))
            .set(3, int32_t(-1))
            .set(4, int32_t(-1))
            .set(5, int32_t(-1));
        mains.row()
            .set(0, int32_t(relation))
            .text(1, "hit.k3f")
            .text(2, "fmodel")
            .text(3, "")
            .set(4, 1.0f)
            .set(5, int32_t(0))
            .set(6, int32_t(100000))
            .set(7, int32_t(0))
            .text(8, "");
    }
    for (int32_t role : {kAttacker, kBody})
    {
        auto& r = roles.row().set(0, role);
        for (int c = 1; c < 13; ++c)
            r.set(c, int32_t(c == 5 ? 4 : c == 12 && role == kAttacker ? 3 : 0));
    }
    blunt.row().set(0, int32_t(3));
    // Another class's blood (an empty table would be read again on every
    // lookup).
    blood.row().set(0, int32_t(70002)).text(1, "blood.ini").set(2, int32_t(800));
    tbdatafixture::addTestDatabase(CGameStatic::kClientDb, {{"effectdef", defs, 0},
                                                            {"effect_relation", relations, 0},
                                                            {"subeffect_main", mains, 0},
                                                            {"eff_blood", blood, 0},
                                                            {"eff_weapon_dunqi", blunt, 0},
                                                            {"eff_environeff", areas, 0}});
    tbdatafixture::addTestDatabase(CGameStatic::kServerDb, {{"rolescp", roles, 0}});
    // The store hands a memory row out while some wrapper holds it, as the
    // server's rows stay held in the game.
    static std::vector<xref<TBDATA::CDBRow>> held;
    for (int32_t role : {kAttacker, kBody})
        held.push_back(
            xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &role, 0)));
}

void HitEffect(benchmark::State& state)
{
    ixprobe::getInstance()->setTraceLevel(unsigned(state.range(0)));
    Myconfig* config = Myconfig::GetInstance();
    if (!config)
    {
        state.SkipWithError("no client settings record");
        return;
    }
    config->m_iEffectLv = 1;
    EffectManager::sm_nPeace = 0;
    EffectManager::sm_pScreenPos = nullptr;
    script::VREFT<EffectManager> manager(new EffectManager());
    manager->OnCreat();
    manager->m_bCreate = 1;
    // Quiet: the script's trace switch off as well.
    manager->m_bPrint = state.range(0) > 0 ? 0 : 1;
    if (!manager->SETBODYID(kBody))
    {
        state.SkipWithError("the body has no rolescp row");
        return;
    }
    manager->SetWeapon(0);
    const K3Vector3 pos(1, 2, 3), target(0, 0, 1);
    EffectManagerInterface* face = manager.get();
    auto hit = [&]
    {
        face->CreateAttackedEff(kAttacker, 0, 0, 0, &pos, &target, 0, 1);
        const size_t made = manager->GetUsers().size();
        face->DelEff(103, 5);
        face->DelEff(7, 3);
        return made;
    };
    // Warm every cache, and check that the hit makes what it should.
    const size_t first = hit();
    if (first != 2)
    {
        state.SkipWithError("the hit did not make its two effects");
        return;
    }
    const int ownerKey = manager->OwnerKey();
    const int32_t roleClass = 4;
    size_t sink = 0;
    benchpaired::Paired(
        state, "ours", "lookups", [&] { sink += hit(); },
        [&]
        {
            const int d = EffTools::GetRDefId(kAttacker);
            sink += EffTools::FindEffBlood((d % 50) * 10000 + 1) != nullptr;
            for (int id : {kAttributeId, kHitId})
            {
                sink += size_t(EffTools::FindEffDef(ownerKey, id, CGameStatic::kClientDb, 0)->iDuration);
                for (const EffRelationInfo& r :
                     *EffTools::FindEff_RelationVec(ownerKey, id, CGameStatic::kClientDb))
                    sink += size_t(EffTools::FindSubEffMain(ownerKey, r.iMainId)->iDelay);
            }
            xref<TBDATA::CDBRow> row;
            CDBTablePtr::eff_weapon_dunqi.GetRowPtr(row, 0, 0, &roleClass, CGameStatic::kClientDb);
            sink += row ? 1 : 0;
        });
    benchmark::DoNotOptimize(sink);
    manager->OnDelete();
}
BENCHMARK(HitEffect)->ArgName("trace_threshold")->Arg(0)->Arg(kEffectTraceLevel + 1);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
