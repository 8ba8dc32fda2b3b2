// Effects in play against a plain loop over the same value tracks, in the
// same iterations (paired.h).
//
// BM_EffectFrame: a scene with an effect group; 200 effect instances under
// one owner, each with two sub-effects showing a pooled fading model (no
// model file: the model's own drawing is not what is timed). One iteration
// is one frame: the clock moves on and the owner's UpdateUsers runs every
// instance, every sub-effect, and every sub-effect's value track into its
// model's colour. The plain side interpolates the same 400 tracks (their
// stages' start, rate and duration copied into an array, going round as
// the tracks do) at the same time and writes the colour words into an
// array. Reports effects_over_plain (time ratio; aim <= 3).
//
// Two rows: "fades", the fades effects use (0.3 to 3 s in and out, going
// round, 16 ms frames), in which nearly every colour byte moves every
// frame; "slow_fades", one fade over 10^8 ms at 1 ms frames, in which no
// byte moves and the instances pass nearly every frame.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// One track as the plain side keeps it: its current stage's start, and the
// stages it goes round (two for a fade in and out, one for a slow fade).
struct PlainTrack
{
    struct Stage
    {
        float from;
        float rate;
        int duration;
    };
    int64_t start;
    Stage stages[2];
    uint8_t count;
    uint8_t current;
    uint8_t loop;
};

// The fade in and out of piece k, as effects in play fade: 0.3 to 3 s each
// way, mixed over the pieces.
int FadeLength(int k, int salt)
{
    return 300 + int((unsigned(k) * 2654435761u + unsigned(salt)) % 2701u);
}

// fades: every piece fades in and out again and goes round (a looping
// track), so every frame has all 200 running and nearly every colour byte
// moves; the starts are staggered over 3 s and the clock steps 16 ms a
// frame. !fades: one fade from 1 to 0 over 10^8 ms with the clock stepping
// 1 ms, in which no colour byte changes while the benchmark runs.
void BM_EffectFrame(benchmark::State& state, bool fades)
{
    xsetClockSource(&Now);
    Stage stage;
    stage.Open3D();
    EffUserMgr owner;
    std::vector<PlainTrack> plain;
    const int step = fades ? 16 : 1;
    for (int e = 0; e < kEffects; ++e)
    {
        auto* effect = new CEffect(&owner, stage.mgr);
        for (int p = 0; p < kPieces; ++p)
        {
            const int k = e * kPieces + p;
            SubEffMainInfo main;
            main.iFound = 1;
            main.sFile = "fade" + std::to_string(p) + ".k3f";
            main.sKind = "fmodel";
            main.iDelay = fades ? e * 15 : 0;
            auto* sub = new SubEffect(effect, stage.mgr);
            EffTransInfo transform;
            sub->CreateByData(15000, &main, -1, -1, nullptr, "", transform, 2, HeldSoundMgr(), 1, 0, 1.0f,
                              1.0f, 1);
            ShaderControl& track = sub->AlphaTrack();
            if (fades)
            {
                track.AddStage(1, 0.0f, 1.0f, FadeLength(k, 0));
                track.AddStage(2, 1.0f, 0.0f, FadeLength(k, 977));
                track.SetLoop(true);
            }
            else
            {
                // 1 to 0 over a long time: the track never runs out here.
                track.AddStage(1, 1.0f, 0.0f, 100000000 + e);
            }
        }
    }
    // The first frames make the models and start the tracks (the last
    // piece starts 3 s in).
    const int warmFrames = fades ? 3200 / step : 1;
    for (int f = 0; f < warmFrames; ++f)
    {
        g_now += step;
        owner.UpdateUsers(1, unsigned(g_now));
    }
    for (EffUserInterface* user : owner.GetUsers())
        for (EffUserInterface* piece : static_cast<CEffect*>(user)->GetUsers())
        {
            const ShaderControl& track = static_cast<SubEffect*>(piece)->GetAlphaTrack();
            const std::vector<ShaderStage>& stages = track.Stages();
            if (track.StartTime() == 0 || stages.empty())
                continue;
            PlainTrack t{};
            t.start = track.StartTime();
            t.count = uint8_t(std::min<size_t>(stages.size(), 2));
            for (size_t s = 0; s < t.count; ++s)
                t.stages[s] = {stages[s].fStart, stages[s].fRate, stages[s].iDuration};
            t.loop = track.IsLoop() ? 1 : 0;
            plain.push_back(t);
        }
    std::vector<uint32_t> colours(plain.size());
    if (plain.size() != size_t(kEffects * kPieces))
        state.SkipWithError("the sub-effects did not start");

    benchpaired::Paired(
        state, "effects", "plain",
        [&]
        {
            g_now += step;
            owner.UpdateUsers(1, unsigned(g_now));
        },
        [&]
        {
            const int64_t now = System::currentTimeMillis();
            for (size_t i = 0; i < plain.size(); ++i)
            {
                PlainTrack& t = plain[i];
                int64_t elapsed = now - t.start;
                while (elapsed >= t.stages[t.current].duration && t.loop)
                {
                    elapsed -= t.stages[t.current].duration;
                    t.start += t.stages[t.current].duration;
                    t.current = uint8_t((t.current + 1) % t.count);
                }
                const PlainTrack::Stage& s = t.stages[t.current];
                if (elapsed < s.duration)
                    colours[i] = EffTrackColor(s.from + float(elapsed) * s.rate);
            }
            benchmark::DoNotOptimize(colours.data());
        });
    benchmark::ClobberMemory();
    // Both sides did the same frames: every model shows the colour the
    // plain loop made for its track.
    size_t k = 0;
    for (EffUserInterface* user : owner.GetUsers())
        for (EffUserInterface* piece : static_cast<CEffect*>(user)->GetUsers())
        {
            const AlphaModel* model = static_cast<SubEffect*>(piece)->GetModel();
            if (k < colours.size() && (!model || model->get_CustomColor() != colours[k]))
                state.SkipWithError("a model's colour is not its track's");
            ++k;
        }

    while (!owner.GetUsers().empty())
        delete owner.GetUsers().back();
    stage.Close();
    xsetClockSource(nullptr);
}
BENCHMARK_CAPTURE(BM_EffectFrame, fades, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EffectFrame, slow_fades, false)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
