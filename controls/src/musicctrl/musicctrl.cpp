/*
 * Plays looping music on numbered channels with cross-fades, and one-shot sounds beside it. A
 * channel's record has two slots, the current music fading in and the last music fading out, each
 * with a sound id, a name and the volume reached. PlaySingleMusic and StopSingleMusic kill the
 * channel's timers, move music between the slots through SetMusicData and so start new timers,
 * which come back through the script member table into the step and end methods. Those set the
 * volumes in the global sound manager, write them back to the record and empty the last slot when
 * its fade is over. The channels exist once OnCreat has filled the vector.
 */
#include "musicctrl.h"

#include <cstring>
#include <string_view>

#include "ixprobe.h"
#include "soundmgr.h"
#include "system.h"
#include "window.h"

using script::MemberArgs;
using script::Ret;

namespace
{
// The member names the control dispatches on, the fade steps and fade ends
// its own timers deliver included, interned when the plug-in loads.
const char* const kNames[] = {"PlaySingleMusic", "StopSingleMusic",       "StopAllMusic",
                              "SetChangeTime",   "GetChangeTime",         "PlaySnd",
                              "StopSnd",         "timer_MusicChange_Now", "timer_MusicChange_Pre",
                              "EndMCNow0_c",     "EndMCNow1_c",           "EndMCPre0_c",
                              "EndMCPre1_c"};
// Nothing reads the value: initialising it is what runs the loop while the library's statics are
// set up. A member that a timer calls by name belongs in this list as well as in the member table.
const bool g_interned = []
{
    for (const char* name : kNames)
        System::hascord(name, -1);
    return true;
}();

// Marks a slot that holds no sound. The fade steps and fade ends test for it, so a timer that
// fires for an empty slot changes nothing and answers false.
constexpr int64_t kNone = -1;

// Sound names come from scripts: they stay inside the game's folders, so an
// absolute name or one that climbs out with ".." is refused (as is an empty
// one, which names no file). Every '\\' counts as a separator here, even a
// trail byte of a double-byte character: that can only refuse more.
bool soundNameAllowed(const char* name, const char* method)
{
    const std::string_view n(name);
    // The colon test catches drive names such as "C:x.wav", which do not begin with a separator.
    bool allowed = !n.empty() && n[0] != '/' && n[0] != '\\' && !(n.size() > 1 && n[1] == ':');
    size_t start = 0;
    // The bound includes n.size() so that a name ending in a separator gives one last empty part;
    // after the final part start is n.size() + 1 and the loop ends.
    while (allowed && start <= n.size())
    {
        size_t end = n.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = n.size();
        // Whole parts are compared, so "bgm/../a.ogg" is refused at its second part while
        // "a..b.ogg" passes.
        if (n.substr(start, end - start) == "..")
            allowed = false;
        start = end + 1;
    }
    if (!allowed)
        ixprobe::getInstance()->trace(
            "MusicCtrl::%s refused the file name [%s]: empty, absolute or outside the game folder\n", method,
            name);
    return allowed;
}

// Copies the argument, so that the c_str() handed on stays valid for the whole call whatever
// happens to the script's value.
std::string textArg(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// A step's volume from its percentage.
float volumeOf(long percent)
{
    return static_cast<float>(percent) / 100.0f;
}

Ret okOrErr(bool ok)
{
    return ok ? Ret::ok() : Ret::err();
}
} // namespace

// Only the channel records are taken over; the Item part is built afresh. Both objects then hold
// the same sound ids, and no fade timer is started for the copy here.
MusicCtrl::MusicCtrl(const MusicCtrl& other) : Item(), m_channels(other.m_channels) {}

// As in the copy constructor only the channel records are taken; the target keeps its own Item
// state, its timers included.
MusicCtrl& MusicCtrl::operator=(const MusicCtrl& other)
{
    if (this != &other)
        m_channels = other.m_channels;
    return *this;
}

// Replaces every record with a default one, so sound ids held before the call are forgotten
// without being stopped.
void MusicCtrl::OnCreat()
{
    m_channels.assign(MUSICNUM, MusicCtrlData());
}

void MusicCtrl::setSoundWindow()
{
    if (!g_SoundMgr)
        return;
    // A control without a window leaves the handle that the manager already has.
    if (Window* window = getWindow())
        g_SoundMgr->GetSndParam()->hWnd = window->getHWnd();
}

// The names identify a fade's two timers, so starting and killing must both take them from here.
// Channel 0 fading in gives "MCNow0" and "EndMCNow0"; channel 1 fading out gives "MCPre1" and
// "EndMCPre1".
std::pair<std::string, std::string> MusicCtrl::GetTimerName(int channel, bool current)
{
    std::string fade = std::string("MC") + (current ? "Now" : "Pre") + std::to_string(channel);
    std::string end = "End" + fade;
    return {std::move(fade), std::move(end)};
}

// Scales the change time by the distance still to go, so a fade that starts midway keeps the pace
// of a full one. With 1000 ms and a volume of 0.25, fading in takes 750 ms and fading out 250 ms.
int MusicCtrl::GetChangeTime(float volume, bool current, int changeTime)
{
    // In single precision, so a volume of 0.4 fades in over exactly 3/5 of
    // the change time.
    const float share = current ? 1.0f - volume : volume;
    return static_cast<int>(static_cast<float>(changeTime) * share);
}

// Kills four timers, the step and end timer of both directions. It has to come before the slots
// change: the end methods act on whatever their slot holds when they fire, so a leftover
// "EndMCPre0" would stop music that had only just begun to fade out.
void MusicCtrl::StopMusicChangeTimer(int channel)
{
    for (bool current : {true, false})
    {
        const auto names = GetTimerName(channel, current);
        killtimer(names.first.c_str());
        killtimer(names.second.c_str());
    }
}

// Starts the fade from the volume stored in the slot, so the record must be filled in first.
// Channel 1 fading out from 0.5 with a change time of 1000 goes from "1,50" to "1,0" in 500 ms.
void MusicCtrl::SetChangeMusicTimer(int channel, bool current)
{
    if (!validChannel(channel))
        return;
    const MusicCtrlData& d = m_channels[channel];
    const float volume = current ? d.m_volume : d.m_lastVolume;
    const std::string c = std::to_string(channel);
    // Both texts are the argument list of the step member, channel then percent. The channel is
    // the same in both, so only the percent differs between start and end.
    const std::string from = c + "," + std::to_string(static_cast<int>(volume * 100.0f));
    const std::string to = c + (current ? ",100" : ",0");
    const int duration = GetChangeTime(volume, current, d.m_changeTime);
    const auto names = GetTimerName(channel, current);
    setParamTimer(current ? "timer_MusicChange_Now" : "timer_MusicChange_Pre", from.c_str(), to.c_str(),
                  duration, 0, "", names.first.c_str(), 1);
    // The end timer runs as a statement on the control, so it reaches the
    // native member of its name ("EndMCNow0_c" for the timer "EndMCNow0");
    // a bare procedure name would look for a script procedure only.
    const std::string statement = names.second + "_c()";
    // The name built here must exist in the member table, which has end members for channels 0 and
    // 1 only; a further channel needs its own pair there and in kNames.
    setTimer(duration, statement.c_str(), names.second.c_str(), 1);
}

// Overwrites one slot and starts its fade. The sound that was in the slot is neither stopped nor
// remembered, so the caller has to keep a copy of the record and deal with it.
void MusicCtrl::SetMusicData(int channel, int64_t id, const std::string& name, float volume, bool current)
{
    if (!validChannel(channel))
        return;
    MusicCtrlData& d = m_channels[channel];
    if (current)
    {
        d.m_soundId = id;
        d.m_musicName = name;
        d.m_volume = volume;
    }
    else
    {
        d.m_lastSoundId = id;
        d.m_lastMusicName = name;
        d.m_lastVolume = volume;
    }
    SetChangeMusicTimer(channel, current);
}

// Makes the named music the channel's current one. There are three cases: it is current already
// and nothing changes, it is still fading out and the two slots swap, or it is loaded anew and the
// current music moves to the last slot.
void MusicCtrl::PlaySingleMusic(const char* name, int channel)
{
    if (!name || !validChannel(channel))
        return;
    if (!soundNameAllowed(name, "PlaySingleMusic"))
        return;
    ixprobe::getInstance()->trace("GlobalSoundMgr:: pMusic %s , iIndex %d\n", name, channel);
    if (!g_SoundMgr)
        return;
    // A copy, not a reference: the SetMusicData calls below overwrite the record while its old
    // values are still needed.
    const MusicCtrlData d = m_channels[channel];
    if (d.m_musicName == name)
        return;
    // An emptied slot has a cleared name, and empty requests were refused above, so this matches
    // only music that is still fading out.
    if (d.m_lastMusicName == name)
    {
        // The music fading out comes back from where it got to, and the one
        // fading in goes out from where it got to.
        StopMusicChangeTimer(channel);
        // With a change time of 1000, a last music at 0.75 and a current one at 0.25, the first
        // returns from 75 to 100 percent and the second goes from 25 to 0, both in 250 ms.
        SetMusicData(channel, d.m_lastSoundId, d.m_lastMusicName, d.m_lastVolume, true);
        SetMusicData(channel, d.m_soundId, d.m_musicName, d.m_volume, false);
        return;
    }
    StopMusicChangeTimer(channel);
    setSoundWindow();
    // The window and the loop count are fields of the manager's parameters, not arguments of
    // PlayMedia, so they are written before it is called.
    g_SoundMgr->GetSndParam()->nLoop = 100000;
    const int64_t id = g_SoundMgr->PlayMedia(name, this, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
    // The music starts silent, in step with the 0.0 recorded next, so its fade in lasts the full
    // change time.
    g_SoundMgr->SetMediaVolume(id, 0.0f);
    SetMusicData(channel, id, name, 0.0f, true);
    SetMusicData(channel, d.m_soundId, d.m_musicName, d.m_volume, false);
    // A channel has room for one fading music only. If A is fading out under B when C is asked
    // for, C fades in, B fades out from the volume it had reached and A is cut off here.
    if (d.m_lastSoundId != kNone)
        g_SoundMgr->StopMedia(d.m_lastSoundId, this);
}

// The current music is not cut but moved to the last slot to fade out; music that was already
// fading out there is stopped at once.
void MusicCtrl::StopSingleMusic(int channel)
{
    ixprobe::getInstance()->trace("GlobalSoundMgr:: StopSingleMusic iIndex %d\n", channel);
    if (!validChannel(channel))
        return;
    const MusicCtrlData d = m_channels[channel];
    StopMusicChangeTimer(channel);
    // Empties the current slot too, so asking for the same music again is not taken for music
    // already playing. The values the fade out needs survive in d.
    m_channels[channel] = MusicCtrlData();
    SetMusicData(channel, d.m_soundId, d.m_musicName, d.m_volume, false);
    if (d.m_lastSoundId != kNone && g_SoundMgr)
        g_SoundMgr->StopMedia(d.m_lastSoundId, this);
}

void MusicCtrl::StopAllMusic()
{
    ixprobe::getInstance()->trace("GlobalSoundMgr:: StopAllMusic \n");
    for (int channel = 0; channel < MUSICNUM; ++channel)
        StopSingleMusic(channel);
}

bool MusicCtrl::StepFadeIn(int channel, long percent)
{
    if (!validChannel(channel) || !g_SoundMgr)
        return false;
    MusicCtrlData& d = m_channels[channel];
    if (d.m_soundId == kNone)
        return false;
    const float volume = volumeOf(percent);
    g_SoundMgr->SetMediaVolume(d.m_soundId, volume);
    // Recording each step is what lets an interrupted fade go on from the volume it had reached.
    d.m_volume = volume;
    return true;
}

bool MusicCtrl::StepFadeOut(int channel, long percent)
{
    if (!validChannel(channel) || !g_SoundMgr)
        return false;
    MusicCtrlData& d = m_channels[channel];
    if (d.m_lastSoundId == kNone)
        return false;
    const float volume = volumeOf(percent);
    g_SoundMgr->SetMediaVolume(d.m_lastSoundId, volume);
    // Below 5 percent the sound is stopped early: step 5 still plays, step 4 stops it. The end
    // timer then finds the slot empty and does nothing.
    if (volume < 0.05f)
    {
        g_SoundMgr->StopMedia(d.m_lastSoundId, this);
        d.m_lastSoundId = kNone;
        // With the name cleared, a later request for this music loads it again instead of trying
        // to bring back a stopped sound.
        d.m_lastMusicName.clear();
    }
    d.m_lastVolume = volume;
    return true;
}

// Sets full volume outright, so the fade in ends at 1.0 whatever percent the last step delivered.
bool MusicCtrl::EndFadeIn(int channel)
{
    if (!validChannel(channel) || !g_SoundMgr)
        return false;
    MusicCtrlData& d = m_channels[channel];
    if (d.m_soundId == kNone)
        return false;
    ixprobe::getInstance()->trace(channel == 1 ? "MusicCtrl::script_callfunc FUN_EndMcNow1\n"
                                               : "MusicCtrl::script_callfunc FUN_EndMcNow2\n");
    g_SoundMgr->SetMediaVolume(d.m_soundId, 1.0f);
    d.m_volume = 1.0f;
    return true;
}

// Stops the music if no step has brought it below the threshold in StepFadeOut; otherwise the slot
// is already empty and this returns false.
bool MusicCtrl::EndFadeOut(int channel)
{
    if (!validChannel(channel) || !g_SoundMgr)
        return false;
    MusicCtrlData& d = m_channels[channel];
    if (d.m_lastSoundId == kNone)
        return false;
    ixprobe::getInstance()->trace(channel == 1 ? "MusicCtrl::script_callfunc FUN_EndMcPre1\n"
                                               : "MusicCtrl::script_callfunc FUN_EndMcPre2\n");
    g_SoundMgr->StopMedia(d.m_lastSoundId, this);
    d.m_lastSoundId = kNone;
    d.m_lastMusicName.clear();
    return true;
}

int64_t MusicCtrl::PlaySnd(const char* file)
{
    if (!file || !soundNameAllowed(file, "PlaySnd"))
        return 0;
    // A child of the control, which holds it until it deletes itself.
    Item* item = __NEW(__FILE__, __LINE__, "sound2d", this, true);
    if (!item)
        return 0;
    // The one-shot sound item belongs to another plug-in: it is reached
    // through its interface name and its script member "GetId".
    if (!item->QueryInterface(qfx_singlebyte::XString("LM3D_Sound2D")))
    {
        // The item was created as a child of the control, so it has to be deleted explicitly and
        // not merely dropped.
        item->del();
        return 0;
    }
    item->setSrc(file);
    // The file is set before the id is asked for. An answer without a value becomes 0, the same
    // result as for a refused name or a missing item.
    const script::CFUNRESULT id = item->fun("GetId", script::ARGS());
    return id.hasValue() ? static_cast<int64_t>(id.value()->to_long()) : 0;
}

void MusicCtrl::StopSnd(int64_t id)
{
    if (!g_SoundMgr)
        return;
    setSoundWindow();
    g_SoundMgr->StopSnd(id, nullptr);
}

const script::MemberTable& MusicCtrl::scriptMemberTable()
{
    using M = script::Members<MusicCtrl>;
    // Built on the first call and shared by all controls of the class. The timer members' names
    // must match the texts that SetChangeMusicTimer builds.
    static const script::MemberTable t = script::MemberTable::make<MusicCtrl, Item>({
        M::method("PlaySingleMusic",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name = textArg(a, 0);
                      m.PlaySingleMusic(name.c_str(), a.count() > 1 ? static_cast<int>(a.toLong(1)) : 0);
                      return Ret::ok();
                  }).doc("(file, channel) plays the music on the channel (0 when left out), fading out what played there"),
        M::method("StopSingleMusic",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.StopSingleMusic(static_cast<int>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(channel) stops the channel's music"),
        M::method("StopAllMusic",
                  [](MusicCtrl& m, MemberArgs&)
                  {
                      m.StopAllMusic();
                      return Ret::ok();
                  }).doc("() stops the music of every channel"),
        M::method("SetChangeTime",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const int channel = static_cast<int>(a.toLong(0));
                      if (!m.validChannel(channel))
                          return Ret::err();
                      // Read only when a fade starts, so a fade already running keeps the duration
                      // it was given.
                      m.m_channels[channel].m_changeTime = static_cast<int>(a.toLong(1));
                      return Ret::ok();
                  }).doc("(channel, ms) how long a full fade takes on the channel"),
        M::method("GetChangeTime",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      // A missing argument becomes -1, which is no channel, so the answer is 0 and
                      // not an error.
                      const int channel = a.count() < 1 ? -1 : static_cast<int>(a.toLong(0));
                      return Ret::integer(m.validChannel(channel) ? m.m_channels[channel].m_changeTime : 0);
                  }).doc("(channel) how long a full fade takes on the channel, in ms (0 for no such channel)"),
        M::method("PlaySnd",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::integer(0);
                      const std::string file = textArg(a, 0);
                      return Ret::integer(static_cast<long>(m.PlaySnd(file.c_str())));
                  }).doc("(file) plays a short sound once; its sound id (0 when nothing played)"),
        M::method("StopSnd",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.StopSnd(static_cast<int64_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(id) stops the sound of that id"),
        M::method("timer_MusicChange_Now",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return okOrErr(m.StepFadeIn(static_cast<int>(a.toLong(0)), a.toLong(1)));
                  }).doc("(channel, step) one step of the channel's fade in (run by the control's own timer)"),
        M::method("timer_MusicChange_Pre",
                  [](MusicCtrl& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return okOrErr(m.StepFadeOut(static_cast<int>(a.toLong(0)), a.toLong(1)));
                  }).doc("(channel, step) one step of the channel's fade out (run by the control's own timer)"),
        M::method("EndMCNow0_c", [](MusicCtrl& m, MemberArgs&) { return okOrErr(m.EndFadeIn(0)); }).doc("() ends channel 0's fade in (run by the control's own timer)"),
        M::method("EndMCNow1_c", [](MusicCtrl& m, MemberArgs&) { return okOrErr(m.EndFadeIn(1)); }).doc("() ends channel 1's fade in (run by the control's own timer)"),
        M::method("EndMCPre0_c", [](MusicCtrl& m, MemberArgs&) { return okOrErr(m.EndFadeOut(0)); }).doc("() ends channel 0's fade out (run by the control's own timer)"),
        M::method("EndMCPre1_c", [](MusicCtrl& m, MemberArgs&) { return okOrErr(m.EndFadeOut(1)); }).doc("() ends channel 1's fade out (run by the control's own timer)"),
    });
    return t;
}
