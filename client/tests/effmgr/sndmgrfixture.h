#pragma once
// The sound managers' tests: the effect manager's world (its databases
// carry the sound tables too; k_g_goods.mdb and game.mdb are this
// program's own), a page with a 3D scene holding an effect group and a
// character "hero" with a model, the runtime's sound manager on the null
// sound output, and a tree of .wav files written by the test under the
// sound root. The process clock is under the test's hand.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "effect/wavefile.h"
#include "dsoutput.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/globalsoundmgr.h"
#include "effect/soundmanager.h"
#include "effmgrfixture.h"
#include "effplayworld.h"
#include "lm3dscene.h"
#include "soundmgr.h"
#include "sxsound.h"

namespace sndtest
{
using wavefile::Wave;

inline LM3D_SoundMgr& Mgr()
{
    return LM3D_SoundMgr::instance();
}

// A seed for each draw value 0..99: after srand(seed), rand() % 100 is
// that value.
inline const std::map<int, unsigned>& SeedsOfDraws()
{
    static const std::map<int, unsigned> seeds = []
    {
        std::map<int, unsigned> found;
        for (unsigned s = 1; found.size() < 100 && s < 1000000; ++s)
        {
            std::srand(s);
            found.emplace(std::rand() % 100, s);
        }
        return found;
    }();
    return seeds;
}
inline void SeedForDraw(int x)
{
    std::srand(SeedsOfDraws().at(x));
}

// An item that keeps the source it is given, as text items do.
class SrcItem : public Item
{
public:
    void setSrc(const char* text) override { src = text ? text : ""; }
    const char* getSrc() override { return src.c_str(); }
    std::string src;
};

class SndTest : public effmgrtest::EffMgrTest
{
protected:
    void SetUp() override
    {
        EffMgrTest::SetUp();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("scene", new LM3D_Scene());
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            script::ScrivoObject::addClass("SoundManager", new SoundManager());
            script::ScrivoObject::addClass("GlobalSoundMgr", new GlobalSoundMgr());
            const effectworld::World& w = effectworld::world();
            for (const char* db : {"k_g_goods.mdb", "game.mdb"})
            {
                std::filesystem::copy_file(std::string(KSC_EFFECT_FIXTURES) + db, w.data + db,
                                           std::filesystem::copy_options::overwrite_existing);
                tbdatafixture::defineDatabase(db);
            }
            CDBSetInterface* set = TBDATA::GetDBSetInterface();
            for (const char* table :
                 {"snd_rand", "snd_distance", "snd_notskin", "snd_fx", "snd_goodstype", "music"})
                set->SetRowKey(effectworld::kClientDb, table, 0, DBUSETYPE_BUF);
            set->SetRowKey(effectworld::kServerDb, "rolesvp", 0, DBUSETYPE_BUF);
            set->SetRowKey(effectworld::kServerDb, "role_show", 0, DBUSETYPE_BUF);
            set->SetRowKey("k_g_goods.mdb", "ItemDisplay", 1, DBUSETYPE_BUF);
            set->SetRowKey("k_g_goods.mdb", "ItemExtend", 0, DBUSETYPE_BUF);
            set->SetRowKey("game.mdb", "RoleInfoPos", 0, DBUSETYPE_BUF);
            set->SetRelation("rolesvp", effectworld::kServerDb, "rolescp", 0, effectworld::kServerDb,
                             "rolesvp", 0, false);
            return true;
        }();
        (void)registered;
        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        Mgr().GetSndParam()->hWnd = hwnd;
        Mgr().InitializeSound();
        g_SoundMgr = &Mgr();
        root = effectworld::world().work + "snd";
        for (const char* file : {"/act/jump.wav", "/guaiwu/205/roar.wav", "/arm/shuangdao/weapon1/swing.wav",
                                 "/arm/shuangdao/attack/1.wav", "/bags/pidai/1.wav", "/effectsnd/step.wav",
                                 "/effectsnd/body.wav"})
            effectworld::writeFile(root + file, Wave(2205));
        // One second each: the NPC chat waits for it.
        for (const char* file : {"/npc/10205/hi/0.wav", "/npc/10205/hi/1.wav", "/npc/10205/hi/2.wav"})
            effectworld::writeFile(root + file, Wave(22050));
        EffectGroup::sm_nLoadData = 0;
        window->scripttxt("<scene name=s><EffectGroup name=g/><Item name=hero/></scene>", "sndworld.lml");
        group = dynamic_cast<EffectGroup*>(window->find("g", 5));
        hero = window->find("hero", 5);
        ASSERT_TRUE(group && hero);
        for (int i = 0; i < 45; ++i)
            Under<Item>(hero, ("part" + std::to_string(i)).c_str());
        model = Under<effplay::TestAction>(hero, "model");
    }
    void TearDown() override
    {
        EffectGroup::sm_nLoadData = 1;
        EffMgrTest::TearDown();
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        g_SoundMgr = &Mgr();
        DSoundSetOutput(m_oldOutput);
    }
    template <class T> T* Under(Item* parent, const char* name)
    {
        auto* made = new T();
        made->setParent(parent, nullptr);
        made->OnCreat();
        made->setName(name);
        parent->setVar(name, made);
        return made;
    }
    void Hero(const std::string& text) { hero->scripttxt(text.c_str()); }
    long HeroLong(const std::string& expression)
    {
        Hero("var r = " + expression + ";");
        VREF r = hero->getOwnVar("r");
        return r ? r->to_long() : -12345;
    }
    // The character's manager made, named and wired by script.
    SoundManager* Make()
    {
        Hero("var made = new SoundManager;\n"
             "made.name = \"bodysndmgr\";\n"
             "bodysndmgr.SetSoundPath(\"" +
             root +
             "\");\n"
             "bodysndmgr.SetBindObj(model);\n"
             "bodysndmgr.ShouldCreate(1);\n");
        return dynamic_cast<SoundManager*>(hero->getOwnVar("bodysndmgr").get());
    }
    // The paths the manager was asked to play since the traces were
    // cleared, from its traces.
    static std::vector<std::string> Played()
    {
        std::vector<std::string> paths;
        for (const std::string& line : effmgrtest::TracedLines("音效：iType"))
        {
            const size_t at = line.find("strSnd ");
            const size_t end = line.find("  environment");
            if (at != std::string::npos && end != std::string::npos)
                paths.push_back(line.substr(at + 7, end - at - 7));
        }
        return paths;
    }
    std::vector<KS3DSound*> WorkingSounds() const
    {
        std::vector<KS3DSound*> found;
        for (EffItemInterface* item : group->GetPool(EffectGroup::kSound)->Items())
            if (item->IsWorking())
                found.push_back(dynamic_cast<KS3DSound*>(item));
        return found;
    }
    static bool Playing(int64_t handle)
    {
        SX_Sound* sound = Mgr().FindSnd(handle);
        return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
    }
    static bool WaitPlaying(int64_t handle)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Playing(handle) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Playing(handle);
    }
    // Mixes the null output until nothing plays (bounded).
    static void PlayOut()
    {
        IDirectSound8* ds = Mgr().GetAutoSndMgr()->get_DirectSound();
        for (int i = 0; i < 4000; ++i)
            DSoundNullAdvance(ds, 2048, nullptr);
    }
    // One frame of the window a while later on both clocks, so that the
    // sounds run their check.
    void Later(int64_t ms)
    {
        clock.advance(ms);
        Window::CURTIME += ms;
        window->update();
    }

    effectworld::FakeClock clock{700000};
    std::string root;
    EffectGroup* group = nullptr;
    Item* hero = nullptr;
    effplay::TestAction* model = nullptr;

private:
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
};
} // namespace sndtest
