// Effects in play against a plain loop over the same value tracks, in the
// same iterations (paired.h).
//
// BM_EffectFrame: a scene with an effect group; 200 effect instances under
// one owner, each with two sub-effects showing a pooled fading model (no
// model file: the model's own drawing is not what is timed). One iteration
// is one frame: the clock moves on by a millisecond and the owner's
// UpdateUsers runs every instance, every sub-effect, and every sub-effect's
// value track into its model's colour. The plain side interpolates the same
// 400 tracks (their stage's start, rate and duration copied into an array)
// at the same time and writes the colour words into an array. Reports
// effects_over_plain (time ratio; aim <= 3).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "effect/ceffect.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/subeffect.h"
#include "lm3dscene.h"
#include "lm3dtestwindow.h"
#include "paired.h"
#include "system.h"
#include "window.h"

namespace
{
constexpr int kEffects = 200;
constexpr int kPieces = 2;

int64_t g_now = 1000000;
int64_t Now()
{
    return g_now;
}

// The test window of the 3D objects' tests, opened by hand.
struct Stage : lm3dtest::DeviceWindow
{
    void TestBody() override {}
    void Open3D()
    {
        Open();
        script::ScrivoObject::addClass("scene", new LM3D_Scene());
        script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
        script::ScrivoObject::addClass("KSParticle", new KSParticle());
        script::ScrivoObject::addClass("KSBlade", new KSBlade());
        script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
        script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
        script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
        EffectGroup::sm_nLoadData = 0;
        window->scripttxt("<scene name=s><item3d name=mgr/><EffectGroup name=g/></scene>", "bench.lml");
        mgr = dynamic_cast<Item*>(window->find("mgr", 5));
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
    Item* mgr = nullptr;
};

struct PlainTrack
{
    int64_t start;
    float from;
    float rate;
    int duration;
};

void BM_EffectFrame(benchmark::State& state)
{
    xsetClockSource(&Now);
    Stage stage;
    stage.Open3D();
    EffUserMgr owner;
    std::vector<PlainTrack> plain;
    for (int e = 0; e < kEffects; ++e)
    {
        auto* effect = new CEffect(&owner, stage.mgr);
        for (int p = 0; p < kPieces; ++p)
        {
            SubEffMainInfo main;
            main.iFound = 1;
            main.sFile = "fade" + std::to_string(p) + ".k3f";
            main.sKind = "fmodel";
            auto* sub = new SubEffect(effect, stage.mgr);
            EffTransInfo transform;
            sub->CreateByData(15000, &main, -1, -1, nullptr, "", transform, 2, HeldSoundMgr(), 1, 0, 1.0f,
                              1.0f, 1);
            // 1 to 0 over a long time: the track never runs out here.
            sub->AlphaTrack().AddStage(1, 1.0f, 0.0f, 100000000 + e);
        }
    }
    // The first frame makes the models and starts the tracks.
    ++g_now;
    owner.UpdateUsers(1, unsigned(g_now));
    for (EffUserInterface* user : owner.GetUsers())
        for (EffUserInterface* piece : static_cast<CEffect*>(user)->GetUsers())
        {
            auto* sub = static_cast<SubEffect*>(piece);
            const ShaderStage& s = sub->AlphaTrack().Stages().front();
            plain.push_back({sub->AlphaTrack().StartTime(), s.fStart, s.fRate, s.iDuration});
        }
    std::vector<uint32_t> colours(plain.size());
    if (plain.size() != size_t(kEffects * kPieces))
        state.SkipWithError("the sub-effects did not start");

    benchpaired::Paired(
        state, "effects", "plain",
        [&]
        {
            ++g_now;
            owner.UpdateUsers(1, unsigned(g_now));
        },
        [&]
        {
            const int64_t now = System::currentTimeMillis();
            for (size_t i = 0; i < plain.size(); ++i)
            {
                const PlainTrack& t = plain[i];
                const int64_t elapsed = now - t.start;
                if (elapsed < t.duration)
                    colours[i] = EffTrackColor(t.from + float(elapsed) * t.rate);
            }
            benchmark::DoNotOptimize(colours.data());
        });
    benchmark::ClobberMemory();

    while (!owner.GetUsers().empty())
        delete owner.GetUsers().back();
    stage.Close();
    xsetClockSource(nullptr);
}
BENCHMARK(BM_EffectFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
