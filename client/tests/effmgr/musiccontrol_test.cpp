// The music manager with the real music control of the UI controls: the
// window's "musicctrl" plays the scene, background and fight music (Ogg
// files encoded here) through the runtime's sound manager on the null
// output. The control drops a request for the music its channel already
// plays; the manager's requests are read from the control's trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "musicctrl/musicctrl.h"
#include "oggencode.h"
#include "sndmgrfixture.h"

using namespace sndtest;

namespace
{
class RealMusic : public SndTest
{
protected:
    void SetUp() override
    {
        SndTest::SetUp();
        // The control takes names relative to the program's folder only.
        folder = "sndmgr-music-" + std::to_string(getpid()) + "/";
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> ogg = soundtest::EncodeVorbis(
            1, 22050, 4410, 0.1f, 7, 1024,
            [](uint32_t frame, int) { return 0.25 * std::sin(double(frame) * 0.05); });
        ASSERT_FALSE(ogg.empty());
        std::vector<std::string> names = {"scene1.ogg", "back1.ogg", "scene3.ogg"};
        for (int i = 0; i <= 10; ++i)
            names.push_back(std::to_string(i) + ".ogg");
        for (const std::string& name : names)
            effectworld::writeFile(folder + name, std::string(ogg.begin(), ogg.end()));
        ctrl = new MusicCtrl();
        ctrl->setParent(window.get(), nullptr);
        ctrl->OnCreat();
        ctrl->setName("musicctrl");
        window->scripttxt(
            ("var _globalsndmgr = new GlobalSoundMgr;\n_globalsndmgr.SetSoundPath(\"" + folder + "\");\n")
                .c_str());
        music = dynamic_cast<GlobalSoundMgr*>(window->getOwnVar("_globalsndmgr").get());
        ASSERT_NE(music, nullptr);
        Under<Item>(hero, "selfcharacter");
        own = Make();
        ASSERT_NE(own, nullptr);
    }
    void TearDown() override
    {
        SndTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    const MusicCtrlData& Channel(int i) const { return ctrl->m_channels[size_t(i)]; }
    static size_t Requests(const std::string& file, int channel)
    {
        return effmgrtest::TracedLines("GlobalSoundMgr:: pMusic " + file + " , iIndex " +
                                       std::to_string(channel))
            .size();
    }

    std::string folder;
    MusicCtrl* ctrl = nullptr;
    GlobalSoundMgr* music = nullptr;
    SoundManager* own = nullptr;
};
} // namespace

TEST_F(RealMusic, TheOwnCharactersScenesAndABossFightReachTheControl)
{
    effmgrtest::ClearTraces();
    Hero("bodysndmgr.SetScene(1);");
    EXPECT_EQ(Channel(0).m_musicName, folder + "scene1.ogg");
    EXPECT_EQ(Channel(1).m_musicName, folder + "back1.ogg");
    EXPECT_GE(Channel(0).m_soundId, 0) << "the media manager plays it";
    EXPECT_GE(Channel(1).m_soundId, 0);
    // Scene 3 has the same background music: only channel 0 is asked, and
    // asked again on the next change to the same scene.
    Hero("bodysndmgr.SetScene(3);");
    Hero("bodysndmgr.SetScene(3);");
    EXPECT_EQ(Requests(folder + "scene3.ogg", 0), 2u);
    EXPECT_EQ(Requests(folder + "back1.ogg", 1), 1u);
    EXPECT_EQ(Channel(0).m_musicName, folder + "scene3.ogg");

    // A boss of the scene fights: its music on channel 1, kept for its
    // next fight.
    own->BossFighting(500, true);
    ASSERT_EQ(music->GetBossFights().size(), 1u);
    const std::string fight = folder + music->GetBossFights()[0].music;
    EXPECT_EQ(Channel(1).m_musicName, fight);
    EXPECT_GE(Channel(1).m_soundId, 0);
    own->BossFighting(500, false);
    EXPECT_EQ(Channel(1).m_musicName, folder + "back1.ogg");
    own->BossFighting(500, true);
    EXPECT_EQ(Channel(1).m_musicName, fight);

    // Deleting the music manager stops channel 1; channel 0 plays on.
    window->scripttxt("_globalsndmgr.del();");
    EXPECT_EQ(Channel(1).m_musicName, "");
    EXPECT_EQ(Channel(1).m_soundId, -1);
    EXPECT_EQ(Channel(0).m_musicName, folder + "scene3.ogg");
}
