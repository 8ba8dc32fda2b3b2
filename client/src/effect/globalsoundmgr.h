#pragma once
// GlobalSoundMgr ("GlobalSoundMgr"): the music of the scene the player's own
// character stands in. One per group of characters, published by the
// scripts as the group's variable "_globalsndmgr". It plays the scene music
// on channel 0 of the window's music control ("musicctrl") at every scene
// change, and on channel 1 the background music, or while a boss of the
// scene fights, that boss's fight music (drawn once per boss and kept).
// Channel 1 is sent only when its music changes. It owns no sound device;
// before each play it hands the window's handle to the process-wide sound
// manager. Every missing piece (no "music" row, no sound manager, no music
// control) ends the step quietly. Main thread only.
#include <string>
#include <vector>

#include "globalsoundmgrinterface.h"
#include "item.h"
#include "scrivomembers.h"

class GlobalSoundMgr : public Item, public GlobalSoundMgrInterface
{
    LUMO_SCRIPT_CLASS(GlobalSoundMgr, "GlobalSoundMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(GlobalSoundMgr, Item)

public:
    struct BossFight
    {
        int scene = -1;
        int roleId = -1;
        bool fighting = false;
        // Relative to the sound path; drawn on the first fight and kept.
        std::string music;
    };

    GlobalSoundMgr();
    ~GlobalSoundMgr() override;

    // Only GlobalSoundMgrInterface::kId is answered.
    int QueryInterface2(uint64_t id, void** out) override;
    // Stops channel 1 (background and fight music); channel 0 plays on.
    bool OnDelete() override;

    // GlobalSoundMgrInterface
    void SetSlefScene(int scene) override;
    void BossFighting(int scene, int roleId, bool fighting) override;

    void SetSoundPath(const char* path) { m_sSoundPath = path ? path : ""; }
    // The next evaluation sends its music again.
    void ClearPlayingMusic();

    void ChangeSceneMusic();
    void ChangeFightMusic();

    int GetScene() const { return m_iScene; }
    bool IsFighting() const { return m_bFighting; }
    const std::string& GetSoundPath() const { return m_sSoundPath; }
    const std::string& GetSceneMusic() const { return m_sSceneMusic; }
    const std::string& GetBackMusic() const { return m_sBackMusic; }
    const std::string& GetPlaying(int channel) const { return m_sPlaying[channel ? 1 : 0]; }
    const std::vector<BossFight>& GetBossFights() const { return m_bossFights; }

private:
    // The window's music control after handing the window to the sound
    // manager; null without either.
    Item* MusicCtrl();

    int m_iScene = -1;
    std::string m_sSoundPath;
    std::string m_sSceneMusic;
    std::string m_sBackMusic;
    std::string m_sPlaying[2];
    std::vector<BossFight> m_bossFights;
    bool m_bFighting = false;
};
