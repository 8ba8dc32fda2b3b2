/*
 * Picks the music for the current scene and for boss fights and starts it through script calls to
 * the window's music control. SetSlefScene loads the scene's two file names and has both channels
 * evaluated, while BossFighting updates the boss records and evaluates channel 1 alone. Both paths
 * meet in ChangeFightMusic, which compares its choice with the name last sent before it plays
 * anything. The names are kept without the folder, and m_sSoundPath is put in front only when a
 * file is sent.
 */
#include "effect/globalsoundmgr.h"

#include <cstdlib>
#include <ctime>

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "soundmgr.h"
#include "tbdata.h"
#include "window.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// The music control takes channel 0 when no channel is given.
constexpr long kBackChannel = 1;
// Fight music files are "0.ogg" to "10.ogg".
constexpr int kFightMusics = 11;
} // namespace

GlobalSoundMgr::GlobalSoundMgr() = default;
GlobalSoundMgr::~GlobalSoundMgr() = default;

int GlobalSoundMgr::QueryInterface2(uint64_t id, void** out)
{
    // The cast matters because the class has two bases: the interface part need not start at the
    // address of the object, and a caller such as HeldFace::Query turns the void pointer straight
    // back into the interface type. A null out only asks whether the id is answered.
    if (id == GlobalSoundMgrInterface::kId)
    {
        if (out)
            *out = static_cast<GlobalSoundMgrInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

bool GlobalSoundMgr::OnDelete()
{
    Window* window = getWindow();
    if (Item* ctrl = window ? window->find("musicctrl", 0) : nullptr)
        ctrl->fun("StopSingleMusic", script::ARGS(kBackChannel));
    return Item::OnDelete();
}

Item* GlobalSoundMgr::MusicCtrl()
{
    if (!g_SoundMgr)
        return nullptr;
    Window* window = getWindow();
    // The handle is refreshed at each call, and without a window it is set to null, so the sound
    // manager keeps no handle from an earlier one.
    g_SoundMgr->GetSndParam()->hWnd = window ? window->getHWnd() : nullptr;
    return window ? window->find("musicctrl", 0) : nullptr;
}

void GlobalSoundMgr::ClearPlayingMusic()
{
    m_sPlaying[0].clear();
    m_sPlaying[1].clear();
}

void GlobalSoundMgr::SetSlefScene(int scene)
{
    probe()->trace("GlobalSoundMgr::SetSlefScene iScene %d \n", scene);
    // Stored before the lookup, since ChangeFightMusic matches boss records against it even when
    // the scene has no row. In that case the two file names stay as they were.
    m_iScene = scene;
    const int32_t key = scene;
    TBDATA::CDBRow row(CGameStatic::kClientDb, "music", 0, &key, 0);
    if (!row.IsValid())
        return;
    const char* sceneMusic = row.GetString(2);
    const char* backMusic = row.GetString(3);
    // A null column becomes an empty name, as a std::string must not be built from a null pointer.
    m_sSceneMusic = sceneMusic ? sceneMusic : "";
    m_sBackMusic = backMusic ? backMusic : "";
    ChangeSceneMusic();
}

void GlobalSoundMgr::ChangeSceneMusic()
{
    // Runs first so that m_bFighting already describes the new scene when it is traced below.
    ChangeFightMusic();
    Item* ctrl = MusicCtrl();
    if (!ctrl)
        return;
    probe()->trace("GlobalSoundMgr::ChangeSceneMusic当前场景的战斗状态变化 当前场景 %d 状态 %d\n", m_iScene,
                   m_bFighting ? 1 : 0);
    // Sent at every scene change, whatever plays already.
    ctrl->fun("PlaySingleMusic", script::ARGS((m_sSoundPath + m_sSceneMusic).c_str()));
    m_sPlaying[0] = m_sSceneMusic;
}

void GlobalSoundMgr::ChangeFightMusic()
{
    BossFight* fight = nullptr;
    // The first match wins. Records are only ever appended, so of two bosses fighting in one scene
    // the one recorded earlier gives the music. The pointer stays valid because nothing is added
    // to the vector in this method.
    for (BossFight& record : m_bossFights)
        if (record.scene == m_iScene && record.fighting)
        {
            fight = &record;
            break;
        }
    const bool fightingNow = fight != nullptr;
    // A fight under way keeps its music.
    if (m_bFighting && fightingNow)
        return;
    m_bFighting = fightingNow;
    probe()->trace("GlobalSoundMgr::ChangeFightMusic当前场景的战斗状态变化 当前场景 %d 状态 %d\n", m_iScene,
                   m_bFighting ? 1 : 0);
    std::string music;
    if (fight && fight->music.empty())
    {
        std::srand(unsigned(std::time(nullptr)));
        // The remainder lies in 0 to 10: a draw of 25 gives 25 % 11 = 3, hence "3.ogg". It is
        // written into the record, so the boss's next fight takes the branch below.
        fight->music = std::to_string(std::rand() % kFightMusics) + ".ogg";
        music = fight->music;
    }
    else if (fight)
        music = fight->music;
    else
        music = m_sBackMusic;
    if (music == m_sPlaying[1])
        return;
    Item* ctrl = MusicCtrl();
    if (!ctrl)
        return;
    script::ARGS args((m_sSoundPath + music).c_str());
    args.add(kBackChannel);
    ctrl->fun("PlaySingleMusic", args);
    // Noted only after the call, so the entry names the last file handed to the control and not
    // one that was merely chosen.
    m_sPlaying[1] = music;
}

void GlobalSoundMgr::BossFighting(int scene, int roleId, bool fighting)
{
    probe()->trace("GlobalSoundMgr::BossFighting iScene %d iRoleId %d, bFight %d\n", scene, roleId,
                   fighting ? 1 : 0);
    bool found = false;
    // A boss is known by its role id alone. One that turns up in another scene has its record
    // moved there and keeps its music, and an ended fight stays in the list with its flag off. The
    // end of a fight that was never recorded adds nothing.
    for (BossFight& record : m_bossFights)
        if (record.roleId == roleId)
        {
            record.scene = scene;
            record.fighting = fighting;
            found = true;
            break;
        }
    if (!found && fighting)
        m_bossFights.push_back(BossFight{scene, roleId, true, {}});
    ChangeFightMusic();
}

const script::MemberTable& GlobalSoundMgr::scriptMemberTable()
{
    using M = script::Members<GlobalSoundMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GlobalSoundMgr, Item>({
        M::method("SetSoundPath",
                  [](GlobalSoundMgr& g, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      g.SetSoundPath(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(folder) the prefix of every music file name"),
        M::method("ClearPlayingMusic",
                  [](GlobalSoundMgr& g, MemberArgs&)
                  {
                      g.ClearPlayingMusic();
                      return Ret::ok();
                  })
            .doc("() forgets what plays, so that the next change sends its music again"),
    });
    return t;
}
