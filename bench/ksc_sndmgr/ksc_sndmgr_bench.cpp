// The body's sound manager beside the runtime's sound manager, on the null
// sound output, in the same iterations (paired.h).
//
// SetSound: a scene with an effect group and a body model; the body's
// SoundManager starts a short wave following the model with the reverb of
// preset 5 (SetSound: a pooled 3D sound, its link, the reverb, the start),
// and the sound is stopped and goes back to the pool. The peer starts the
// same file with the same reverb through the runtime's sound manager
// (PlaySnd) and stops it: direct_voices 1 starts only the reverb voice;
// direct_voices 2 also the dry voice, as the 3D sound object does with a
// reverb set (the same two starts of the sound library the game makes).
// Reports sndmgr_over_direct (time ratio; aim <= 1.5). Traces and time spans go to the game's trace service,
// as in the game (the test programs' service keeps every span, which the runtime's sound manager opens around
// each start).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "effect/wavefile.h"
#include "dsoutput.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/soundmanager.h"
#include "lm3drenderable.h"
#include "lm3dscene.h"
#include "lm3dtestwindow.h"
#include "paired.h"
#include "soundmgr.h"
#include "tbdata.h"
#include "window.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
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
        window->scripttxt("<scene name=s><item3d name=body/><EffectGroup name=g/></scene>", "bench.lml");
        body = dynamic_cast<Item*>(window->find("body", 5));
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
    HWND Handle() const { return hwnd; }
    Item* body = nullptr;
};

void SetSound(benchmark::State& state)
{
    const DSOUND_OUTPUT oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
    Stage stage;
    stage.Open3D();
    LM3D_SoundMgr& sounds = LM3D_SoundMgr::instance();
    sounds.FinalCleanup();
    *sounds.GetSndParam() = LM3D_SndParam{};
    sounds.GetSndParam()->hWnd = stage.Handle();
    sounds.InitializeSound();
    g_SoundMgr = &sounds;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ksc-sndmgr-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "swing.wav").string();
    std::ofstream(file, std::ios::binary) << wavefile::Wave(2205);

    script::VREFT<LM3D_RenderAble> model(new LM3D_RenderAble());
    model->setParent(stage.body, nullptr);
    script::VREFT<SoundManager> manager(new SoundManager());
    manager->setParent(stage.body, nullptr);
    manager->OnCreat();
    manager->SetBindObj(model.get());
    manager->SetFX(5);

    auto ours = [&]
    {
        if (!manager->SetSound(file.c_str(), "", -1, true, 0, 0, 0))
            return false;
        auto* sound = dynamic_cast<KS3DSound*>(manager->GetUsers().back());
        const bool started = sound && sound->get_Sound();
        if (sound)
            sound->Stop();
        return started;
    };
    // Warm the file and the pool, and check that both sides start a sound.
    const bool oursStarts = ours();
    const int64_t first = sounds.PlaySnd(file.c_str(), nullptr, &manager->Reverb());
    sounds.StopSnd(first, nullptr);
    if (!oursStarts || first == 0)
        state.SkipWithError("a side started no sound");
    else
    {
        size_t started = 0;
        const bool dryVoice = state.range(0) == 2;
        benchpaired::Paired(
            state, "sndmgr", "direct", [&] { started += ours(); },
            [&]
            {
                // With the reverb on, a 3D sound object starts the file
                // twice: dry, then through the reverb.
                const int64_t dry = dryVoice ? sounds.PlaySnd(file.c_str(), nullptr, nullptr) : 0;
                const int64_t id = sounds.PlaySnd(file.c_str(), nullptr, &manager->Reverb());
                started += id != 0;
                sounds.StopSnd(id, nullptr);
                if (dry)
                    sounds.StopSnd(dry, nullptr);
            });
        benchmark::DoNotOptimize(started);
    }

    manager->del();
    model->del();
    manager = nullptr;
    model = nullptr;
    stage.Close();
    sounds.FinalCleanup();
    DSoundSetOutput(oldOutput);
    std::filesystem::remove_all(folder);
}
BENCHMARK(SetSound)->ArgName("direct_voices")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
