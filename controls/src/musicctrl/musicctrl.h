#pragma once
// MusicCtrl: background music on a fixed number of channels, cross-faded
// when a channel changes its music, and short one-shot sounds. Music goes
// through the process-wide sound manager, one-shot sounds through "sound2d"
// items; the fades are driven by the control's own item timers, which call
// back into its script members. An invisible item; deleting it stops no
// music.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "scrivomembers.h"

// One music channel: the piece playing now and the one it replaces.
class LUMO2CTRL_API MusicCtrlData
{
public:
    // Milliseconds a full fade (volume 0 to 1 or 1 to 0) takes by default.
    static constexpr int MUSICCHANGETIME = 5000;

    MusicCtrlData() = default;
    MusicCtrlData(const MusicCtrlData& other) = default;
    MusicCtrlData& operator=(const MusicCtrlData& other) = default;
    ~MusicCtrlData() = default;

    // The current music (playing or fading in); -1: none.
    int64_t m_soundId = -1;
    float m_volume = 0.0f;
    std::string m_musicName;
    // The music fading out; -1: none.
    int64_t m_lastSoundId = -1;
    float m_lastVolume = 0.0f;
    std::string m_lastMusicName;
    int m_changeTime = MUSICCHANGETIME;
};

class LUMO2CTRL_API MusicCtrl : public Item
{
    LUMO_SCRIPT_CLASS(MusicCtrl, "MusicCtrl", Item, Item)
    SCRIVO_MEMBER_TABLE(MusicCtrl, Item)

public:
    static constexpr int MUSICNUM = 2;

    MusicCtrl() = default;
    // Items themselves are not copied: a copy is a fresh item with the
    // source's channel records, and starts no timer.
    MusicCtrl(const MusicCtrl& other);
    MusicCtrl& operator=(const MusicCtrl& other);
    ~MusicCtrl() override = default;

    // Gives the control its channels (the base creation is not run).
    void OnCreat() override;

    void PlaySingleMusic(const char* name, int channel);
    void StopSingleMusic(int channel);
    void StopAllMusic();

    // Fade steps and ends, as the control's timers deliver them; false when
    // the channel, its music or the sound manager is missing.
    bool StepFadeIn(int channel, long percent);
    bool StepFadeOut(int channel, long percent);
    bool EndFadeIn(int channel);
    bool EndFadeOut(int channel);

    // Starts a one-shot "sound2d" child on the file; its sound id, 0 when
    // nothing was started.
    int64_t PlaySnd(const char* file);
    void StopSnd(int64_t id);

    // The fade timer's name of a channel, and its end timer's name.
    static std::pair<std::string, std::string> GetTimerName(int channel, bool current);
    // How long a fade from volume takes: changeTime x (1 - volume) in, and
    // changeTime x volume out, cut toward zero.
    static int GetChangeTime(float volume, bool current, int changeTime);

    // One record per channel; empty before creation.
    std::vector<MusicCtrlData> m_channels;

private:
    bool validChannel(int channel) const
    {
        return channel >= 0 && channel < static_cast<int>(m_channels.size());
    }
    void SetMusicData(int channel, int64_t id, const std::string& name, float volume, bool current);
    void SetChangeMusicTimer(int channel, bool current);
    void StopMusicChangeTimer(int channel);
    // Points the sound manager's device at the runtime's main window.
    void setSoundWindow();
};
