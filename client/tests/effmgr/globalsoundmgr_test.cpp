// The music manager through the runtime: a page's window holds the music
// control "musicctrl" (a script item that writes down every call it gets)
// and the group's "_globalsndmgr"; the characters' sound managers forward
// the own character's scene and the bosses' fights to it. Deleting the
// effect, sound and music managers by script, one at a time, while a
// character plays sounds leaves no call reaching a deleted item.
#include <gtest/gtest.h>

#include "sndmgrfixture.h"

using namespace sndtest;

namespace
{
class Music : public SndTest
{
protected:
    void SetUp() override
    {
        SndTest::SetUp();
        window->scripttxt("<Item name=musicctrl/>", "music.lml");
        ctrl = window->find("musicctrl", 0);
        ASSERT_NE(ctrl, nullptr);
        ctrl->scripttxt(
            "var calls = \"\";\n"
            "function PlaySingleMusic(file, channel) {\n"
            "  if (channel == null) channel = 0;\n"
            "  calls = calls + \"play \" + channel + \" \" + file + \";\";\n"
            "}\n"
            "function StopSingleMusic(channel) { calls = calls + \"stop \" + channel + \";\"; }\n");
        window->scripttxt("var _globalsndmgr = new GlobalSoundMgr;\n_globalsndmgr.SetSoundPath(\"M/\");\n");
        music = dynamic_cast<GlobalSoundMgr*>(window->getOwnVar("_globalsndmgr").get());
        ASSERT_NE(music, nullptr);
    }
    // The calls the control got since the last look.
    std::string Calls()
    {
        VREF v = ctrl->getOwnVar("calls");
        const char* calls = v ? static_cast<const char*>(v->to_string()) : nullptr;
        std::string text = calls ? calls : "";
        ctrl->scripttxt("calls = \"\";");
        return text;
    }

    Item* ctrl = nullptr;
    GlobalSoundMgr* music = nullptr;
};
} // namespace

TEST_F(Music, TheSceneMusicGoesEveryTimeTheBackgroundOnlyWhenItChanges)
{
    music->SetSlefScene(1);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;play 0 M/scene1.ogg;");
    EXPECT_EQ(Mgr().GetSndParam()->hWnd, hwnd);
    music->SetSlefScene(3);
    EXPECT_EQ(Calls(), "play 0 M/scene3.ogg;");
    music->SetSlefScene(3);
    EXPECT_EQ(Calls(), "play 0 M/scene3.ogg;");
    // Forgetting what plays sends both again.
    window->scripttxt("_globalsndmgr.ClearPlayingMusic();");
    music->SetSlefScene(1);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;play 0 M/scene1.ogg;");
    // A scene without a row changes only the current scene.
    music->SetSlefScene(9);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(music->GetScene(), 9);
    EXPECT_EQ(music->GetSceneMusic(), "scene1.ogg");
    // A scene without background music sends the bare path.
    music->SetSlefScene(2);
    EXPECT_EQ(Calls(), "play 1 M/;play 0 M/scene2.ogg;");
    // Without the process sound manager nothing is sent.
    g_SoundMgr = nullptr;
    music->SetSlefScene(1);
    EXPECT_EQ(Calls(), "");
    g_SoundMgr = &Mgr();
}

TEST_F(Music, BossFightsChooseTheFightMusicAndKeepIt)
{
    music->SetSlefScene(1);
    Calls();
    music->BossFighting(1, 500, true);
    ASSERT_EQ(music->GetBossFights().size(), 1u);
    const std::string first = music->GetBossFights()[0].music;
    ASSERT_FALSE(first.empty());
    const int number = std::stoi(first);
    EXPECT_TRUE(number >= 0 && number <= 10) << first;
    EXPECT_EQ(first, std::to_string(number) + ".ogg");
    EXPECT_EQ(Calls(), "play 1 M/" + first + ";");
    EXPECT_TRUE(music->IsFighting());
    // A second boss of the scene: the earlier record decides.
    music->BossFighting(1, 600, true);
    EXPECT_EQ(Calls(), "");
    ASSERT_EQ(music->GetBossFights().size(), 2u);
    EXPECT_TRUE(music->GetBossFights()[1].music.empty()) << "not drawn while the first one fights";
    music->BossFighting(1, 500, true);
    EXPECT_EQ(Calls(), "") << "a repeated start restarts nothing";
    // The first stops: the later one still fights, the music stays.
    music->BossFighting(1, 500, false);
    EXPECT_EQ(Calls(), "");
    music->BossFighting(1, 600, false);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;");
    EXPECT_FALSE(music->IsFighting());
    // Fighting again: the same music as before.
    music->BossFighting(1, 500, true);
    EXPECT_EQ(Calls(), "play 1 M/" + first + ";");
    // A stop for an unknown role adds nothing and evaluates again.
    music->BossFighting(1, 500, false);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;");
    music->BossFighting(1, 777, false);
    EXPECT_EQ(music->GetBossFights().size(), 2u);
    // A boss of another scene does not count.
    music->BossFighting(4, 800, true);
    EXPECT_EQ(Calls(), "");
    // Deleting the manager stops channel 1 only.
    window->scripttxt("_globalsndmgr.del();");
    EXPECT_EQ(Calls(), "stop 1;");
}

TEST_F(Music, TheOwnCharactersManagerForwardsItsSceneAndEveryManagerItsBosses)
{
    Under<Item>(hero, "selfcharacter");
    SoundManager* own = Make();
    ASSERT_NE(own, nullptr);
    Hero("bodysndmgr.SetScene(1);");
    EXPECT_EQ(own->GetSelf(), 1);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;play 0 M/scene1.ogg;");
    EXPECT_EQ(own->GetReverb().preset, -1) << "the scene's reverb row 1200";
    EXPECT_EQ(own->GetLastReverbId(), 1200);

    // Another character: its scene changes no music, but its boss reports
    // reach the manager with its scene.
    Item* other = Under<Item>(window.get(), "other");
    other->scripttxt("var made = new SoundManager; made.name = \"bodysndmgr\";");
    auto* theirs = dynamic_cast<SoundManager*>(other->getOwnVar("bodysndmgr").get());
    ASSERT_NE(theirs, nullptr);
    other->scripttxt("bodysndmgr.SetScene(3);");
    EXPECT_EQ(theirs->GetSelf(), 2);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(theirs->GetLastReverbId(), 5);
    theirs->BossFighting(900, true);
    ASSERT_EQ(music->GetBossFights().size(), 1u);
    EXPECT_EQ(music->GetBossFights()[0].scene, 3);
    EXPECT_EQ(Calls(), "") << "scene 3 is not the player's";
    own->BossFighting(901, true);
    EXPECT_NE(Calls().find("play 1 M/"), std::string::npos);
    own->BossFighting(901, false);
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;");
    // A manager deleted reports its own role's fight as over.
    ASSERT_TRUE(own->SETBODYID(1));
    own->BossFighting(1, true);
    EXPECT_NE(Calls().find("play 1 M/"), std::string::npos);
    Hero("bodysndmgr.del();");
    EXPECT_EQ(Calls(), "play 1 M/back1.ogg;");
}

TEST_F(Music, DeletedManagersAreNotCalledWhileACharacterPlays)
{
    Under<Item>(hero, "selfcharacter");
    SoundManager* own = Make();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->SETBODYID(1));
    // The effect manager of the fixture's body, wired both ways.
    Run("eff.SETBODYID(1);");
    eff->SetSndMgr(own);
    own->SetEffMgr(eff);
    ASSERT_EQ(own->GetEffMgr(), static_cast<EffectManagerInterface*>(eff));
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\"); bodysndmgr.SetScene(1);");
    ASSERT_EQ(WorkingSounds().size(), 1u);

    Run("eff.del();");
    EXPECT_EQ(own->GetEffMgr(), nullptr);
    Hero("bodysndmgr.SetScene(3); bodysndmgr.PlaySound(1, \"jump.wav\"); bodysndmgr.PrepareChangeWeapon();");
    EXPECT_EQ(WorkingSounds().size(), 2u);

    window->scripttxt("_globalsndmgr.del();");
    Calls();
    Hero("bodysndmgr.SetScene(1); bodysndmgr.PlaySound(2, \"swing.wav\");");
    own->BossFighting(500, true);
    EXPECT_EQ(Calls(), "") << "the music manager is gone";
    EXPECT_EQ(WorkingSounds().size(), 3u);

    // A new effect manager holds the sound manager; deleting the sound
    // manager while its sounds play takes them back and leaves the effect
    // manager without a listener.
    body->scripttxt("var made2 = new EffectManager; made2.name = \"eff2\";");
    auto* eff2 = dynamic_cast<EffectManager*>(body->getOwnVar("eff2").get());
    ASSERT_NE(eff2, nullptr);
    eff2->SetSndMgr(own);
    ASSERT_NE(eff2->GetSndMgr(), nullptr);
    Hero("bodysndmgr.del();");
    EXPECT_EQ(eff2->GetSndMgr(), nullptr);
    EXPECT_TRUE(WorkingSounds().empty());
    eff2->SetEnvironment(2);
    Later(16);
}
