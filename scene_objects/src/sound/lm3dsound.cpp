// The 3D and 2D sound items, the circling test sound and the media test
// item. Every sound is a handle of the process-wide manager, resolved each
// time it is used.
#include "lm3dsound.h"

#include <cmath>

#include "d3dx9math.h"
#include "k3dboxrender.h"
#include "k3ddevice.h"
#include "lm3ddev.h"
#include "qfxhelper.h"
#include "soundmgr.h"
#include "sxsound.h"
#include "sxsoundfx.h"
#include "system.h"
#include "window.h"
#include "winwindow.h"

// One switch for all 3D sounds, set through any item's IsRender; OnRender draws the box only for
// exactly 1.
int32_t LM3D_Sound::ISRENDER = 0;
float LM3D_Sound::CHECKUPDATEDIS_POW = 0.25f;

namespace
{
// DirectSound's mute-at-maximum-distance buffer flag.
constexpr uint32_t kMuteAtMaxDistance = 0x20000;
constexpr D3DCOLOR kBoxColour = 0xFF00FFFF;

// Starting 3D parameters of a sound. Both cones are a full 360 degrees, so it radiates equally in
// all directions and the outside volume has no effect. Normal mode takes positions as world
// coordinates, not relative to the listener. DirectSound checks dwSize, so it has to be set. With
// the mute flag that setSrc passes, the sound is silent beyond 10 units.
DS3DBUFFER Default3DParam()
{
    DS3DBUFFER p{};
    p.dwSize = sizeof(DS3DBUFFER);
    p.vPosition = {0, 0, 0};
    p.vVelocity = {0, 0, 0};
    p.dwInsideConeAngle = 360;
    p.dwOutsideConeAngle = 360;
    p.vConeOrientation = {0, 0, 1};
    p.lConeOutsideVolume = -10000;
    p.flMinDistance = 4.0f;
    p.flMaxDistance = 10.0f;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

// A null sound counts as not playing, so callers can pass the result of Resolve directly.
bool Playing(SX_Sound* sound)
{
    return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
}

// The native parent of the window that shows the item: the owner of the
// sounds it plays.
HWND OwnerWindow(Item* item)
{
    Window* window = item->getWindow();
    HWND hwnd = window ? window->getHWnd() : nullptr;
    return hwnd ? GetParent(hwnd) : nullptr;
}
} // namespace

// ---- the 3D sound ----

LM3D_Sound::LM3D_Sound()
{
    InitAll();
}

LM3D_Sound::~LM3D_Sound()
{
    CloseAll();
}

// Turns a handle into its sound, or null. The handle is taken by reference because one the manager
// no longer knows is set to 0 here; later tests of the bare handle then see that the sound is
// gone.
SX_Sound* LM3D_Sound::Resolve(int64_t& handle)
{
    if (!handle)
        return nullptr;
    // Handles belong to the process's manager; another one (or none) knows
    // none of them.
    auto* mgr = dynamic_cast<LM3D_SoundMgr*>(g_SoundMgr);
    SX_Sound* sound = mgr ? mgr->FindSnd(handle) : nullptr;
    if (!sound)
        handle = 0;
    return sound;
}

// Resets the parameters but leaves the sound handles alone, so it stops nothing. The check time
// starts at now, which keeps the first elapsed time small.
void LM3D_Sound::InitAll()
{
    m_nLastCheck = currentTimeMillis();
    m_3DParam = Default3DParam();
    m_nLoopCount = 0;
    m_pReverb = nullptr;
}

// Stops the sound and forgets it, but does not free it: the sound belongs to the manager. A handle
// that is 0 or stale is simply cleared, so calling this twice does no harm.
void LM3D_Sound::Close(int64_t& sound)
{
    if (SX_Sound* s = Resolve(sound))
        s->Stop();
    sound = 0;
}

void LM3D_Sound::CloseAll()
{
    Close(m_hSound);
    Close(m_hReverb);
}

float LM3D_Sound::get_Volume()
{
    SX_Sound* sound = Resolve(m_hSound);
    if (!sound)
        return 0.0f;
    // DirectSound counts volume from -10000 (silence) to 0 (full) in hundredths of a decibel, so
    // -2000 reads as 0.8.
    return static_cast<float>((static_cast<double>(sound->get_Volume()) + 10000.0) / 10000.0);
}

// The inverse of get_Volume: 0.5 becomes -5000, which is -50 dB and much quieter than half as
// loud. The value goes to the main sound only and is not stored, so without a sound it is lost and
// the next source does not inherit it. Truncation can lose one unit: 0.8 as a float gives -1999.
float LM3D_Sound::set_Volume(float v)
{
    if (SX_Sound* sound = Resolve(m_hSound))
        sound->SetVolume(static_cast<LONG>(std::trunc(static_cast<double>(v) * 10000.0 - 10000.0)));
    return v;
}

// Gives a newly started sound its place at once. DS3D_IMMEDIATE is used so that it is not heard
// from a default position until the next commit. Position and check time are recorded too, so
// CheckSnd continues from here. Without a 3D buffer nothing is recorded.
void LM3D_Sound::PushNow(int64_t& handle)
{
    SX_Sound* sound = Resolve(handle);
    IDirectSound3DBuffer* buffer = sound ? sound->get_3DBuffer() : nullptr;
    if (!buffer)
        return;
    const K3Matrix4& world = get_WorldMatrix();
    m_3DParam.vPosition = {world._41, world._42, world._43};
    buffer->SetAllParameters(&m_3DParam, DS3D_IMMEDIATE);
    m_nLastCheck = currentTimeMillis();
}

void LM3D_Sound::setSrc(const char* file)
{
    // Without a manager the call ends before CloseAll, so the handles stay as they are.
    if (!g_SoundMgr)
        return;
    // A new source replaces the sounds held: they stop and are forgotten
    // rather than left playing without an owner.
    CloseAll();
    // The description is filled in before PlaySnd, which uses it. The loop count is read here, so
    // a later change to it waits for the next source.
    LM3D_SndParam* param = g_SoundMgr->GetSndParam();
    param->hWnd = OwnerWindow(this);
    param->b3D = 1;
    param->nLoop = m_nLoopCount;
    param->dwBufferFlags = kMuteAtMaxDistance;
    const qfx_singlebyte::XString path = _qfxFileFixupPathKeepCase(file ? file : "");
    m_hSound = g_SoundMgr->PlaySnd(path, this, nullptr);
    PushNow(m_hSound);
    // The manager resets its description after each play, so this one
    // plays with the defaults.
    if (m_pReverb)
    {
        m_hReverb = g_SoundMgr->PlaySnd(path, this, m_pReverb);
        PushNow(m_hReverb);
    }
}

void LM3D_Sound::update()
{
    // CheckSnd runs the base class's update itself; calling it here as well would run it twice.
    CheckSnd(false);
}

// Keeps the sounds at the item's place and drops those that have ended. It passes through a series
// of early exits, and the later ones also put off the test for ended sounds. Force skips the time
// and distance tests, but not the one for an inactive item.
void LM3D_Sound::CheckSnd(bool force)
{
    // With no sound left the item either deletes itself or waits for a new source. It returns
    // before the base update in both cases.
    if (!m_hSound && !m_hReverb)
    {
        if (m_bAutoDelete)
            del();
        return;
    }
    // Must come before the world matrix is read, so that the position is taken after this update's
    // movement.
    LM3D_Movable::update();
    if (!isActive())
        return;
    const int64_t now = currentTimeMillis();
    const int64_t elapsed = now - m_nLastCheck;
    const K3Matrix4& world = get_WorldMatrix();
    const D3DVECTOR p{world._41, world._42, world._43};
    // Nothing to do within the same millisecond, or if the clock has gone back.
    if (elapsed <= 0 && !force)
        return;

    const D3DXVECTOR3 d(p.x - m_3DParam.vPosition.x, p.y - m_3DParam.vPosition.y, p.z - m_3DParam.vPosition.z);
    m_3DParam.vPosition = p;
    // A forced check in the millisecond of the last push has no time to
    // divide by: the velocity stays as it was.
    if (elapsed > 0)
    {
        const float seconds = static_cast<float>(static_cast<double>(elapsed) * 0.001);
        D3DVECTOR& v = m_3DParam.vVelocity;
        // Smoothed, so that one uneven frame does not make the Doppler pitch jump: a new reading
        // counts for a tenth. From 0, a reading of 2 gives 0.2, and the same reading again gives
        // 0.38.
        v.x = 0.9f * v.x + 0.1f * (d.x / seconds);
        v.y = 0.9f * v.y + 0.1f * (d.y / seconds);
        v.z = 0.9f * v.z + 0.1f * (d.z / seconds);
    }

    // How far the item must move before it is pushed again; 1.0 applies when there is no listener.
    float threshold = 1.0f;
    if (const DS3DLISTENER* listener = g_SoundMgr ? g_SoundMgr->GetListener() : nullptr)
    {
        const D3DXVECTOR3 toListener(listener->vPosition.x - p.x, listener->vPosition.y - p.y,
                                     listener->vPosition.z - p.z);
        int n = static_cast<int>(std::fabs(D3DXVec3Length(&toListener)));
        // The distance is a whole number by now, so only two results occur: up to 5 (5.9 included)
        // n is 0 and the threshold 0.02; from 6 on, 0.52 or more is capped to 0.5. Near sounds
        // therefore follow small moves and distant ones do not.
        n = (n < 5 ? 5 : n) - 5;
        threshold = std::fmin(static_cast<float>(n) * 0.5f + 0.02f, 0.5f);
    }
    // Squares are compared to save a root. The limit of one second makes sure that a sound that
    // stands still is also tested for its end.
    if (!(D3DXVec3LengthSq(&d) > threshold * threshold || elapsed > 1000 || force))
        return;
    m_nLastCheck = now;

    bool soundPlaying = false;
    if (SX_Sound* sound = Resolve(m_hSound))
    {
        if (Playing(sound))
        {
            soundPlaying = true;
            // Deferred settings take effect together when the listener's are committed, which
            // spares DirectSound a recalculation for each sound.
            if (IDirectSound3DBuffer* buffer = sound->get_3DBuffer())
                buffer->SetAllParameters(&m_3DParam, DS3D_DEFERRED);
        }
        else
        {
            Close(m_hSound);
        }
    }
    if (SX_Sound* reverb = Resolve(m_hReverb))
    {
        if (Playing(reverb))
        {
            if (IDirectSound3DBuffer* buffer = reverb->get_3DBuffer())
                buffer->SetAllParameters(&m_3DParam, DS3D_DEFERRED);
        }
        else
        {
            Close(m_hReverb);
        }
    }
    // Only the main sound decides: the item goes once that has ended, even if the reverb copy is
    // still playing.
    if (!soundPlaying && m_bAutoDelete)
        del();
}

void LM3D_Sound::DrawBox(k3d::_Device* device)
{
    k3d::_BoxRender* boxes = device ? device->GetBoxRender() : nullptr;
    if (!boxes)
        return;
    InvalidateWorld();
    boxes->Render(K3Box3::IDENTITY, get_WorldMatrix(), kBoxColour);
}

// Returns 0 only for an inactive or hidden item; the return value does not tell whether a box was
// drawn.
int LM3D_Sound::OnRender(k3d::_Device* device, unsigned long, int, k3d::_LightList&)
{
    if (!isActive() || !isVisible())
        return 0;
    if (ISRENDER == 1 && (m_hSound || m_hReverb))
        DrawBox(device);
    return 1;
}

bool LM3D_Sound::OnDelete()
{
    // The sounds stop before the base class takes the item down. The destructor's own CloseAll
    // then finds both handles at 0.
    CloseAll();
    return LM3D_Movable::OnDelete();
}

const script::MemberTable& LM3D_Sound::scriptMemberTable()
{
    using M = script::Members<LM3D_Sound>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Sound, LM3D_Movable>({
        M::method("NoticeFreeSnd",
                  [](LM3D_Sound& s, MemberArgs&)
                  {
                      // Forced, because an ended sound has to be let go now, even if the item has
                      // not moved and the second is not over.
                      s.CheckSnd(true);
                      return Ret::ok();
                  })
            .doc("drops the sounds that have ended (the sound manager sends it before it frees them)"),
        M::getter("volume", [](LM3D_Sound& s) -> double { return s.get_Volume(); })
            .doc("the sound's volume, 0 (silence) to 1 (full), linear in hundredths of a decibel; 0 without a "
                 "sound"),
        M::getter("loopcount", [](LM3D_Sound& s) -> long { return s.get_LoopCount(); })
            .doc("how often the next source plays (0 once)"),
        M::getter("MinDistance", [](LM3D_Sound& s) -> double { return s.get_MinDistance(); })
            .doc("the distance within which the sound is at full volume"),
        M::getter("MaxDistance", [](LM3D_Sound& s) -> double { return s.get_MaxDistance(); })
            .doc("the distance beyond which the sound is muted"),
        M::getter("AutoDelete", [](LM3D_Sound& s) -> long { return s.get_AutoDelete(); })
            .doc("1: the item deletes itself once its sound has ended"),
        M::setter("volume",
                  [](LM3D_Sound& s, MemberArgs& a)
                  {
                      s.set_Volume(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("(volume) 0 to 1, on the sound playing"),
        M::setter("loopcount",
                  [](LM3D_Sound& s, MemberArgs& a)
                  {
                      s.set_LoopCount(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("(count) 0 plays the next source once; above 0 it loops and OnSoundLoopEnd runs after the count"),
        M::setter("MinDistance",
                  [](LM3D_Sound& s, MemberArgs& a)
                  {
                      s.set_MinDistance(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("(distance) reaches the sound at the next push of its 3D parameters"),
        M::setter("MaxDistance",
                  [](LM3D_Sound& s, MemberArgs& a)
                  {
                      s.set_MaxDistance(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("(distance) reaches the sound at the next push of its 3D parameters"),
        M::setter("AutoDelete",
                  [](LM3D_Sound& s, MemberArgs& a)
                  {
                      s.set_AutoDelete(static_cast<int>(a.toLong(0)));
                      return true;
                  })
            .doc("(flag) 0 keeps the item silent after its sound, for a new src"),
        M::setter("IsRender",
                  [](LM3D_Sound&, MemberArgs& a)
                  {
                      // The setter ignores the item it is called on and changes the value shared
                      // by the class.
                      LM3D_Sound::ISRENDER = static_cast<int32_t>(a.toLong(0));
                      return true;
                  })
            .doc("(flag) 1: every 3D sound holding a sound draws a cyan unit box (for all of them)"),
        M::setter("CheckUpdateDis",
                  [](LM3D_Sound&, MemberArgs& a)
                  {
                      const double v = a.toDouble(0);
                      LM3D_Sound::CHECKUPDATEDIS_POW = static_cast<float>(v * v);
                      return true;
                  })
            .doc("(distance) kept as its square for every 3D sound; not used"),
    });
    return t;
}

// ---- the 2D sound ----

LM3D_Sound2D::LM3D_Sound2D() = default;

LM3D_Sound2D::~LM3D_Sound2D() = default;

// Fills in no description, so the sound plays with the manager's defaults. The start time recorded
// here begins the second in which CheckSnd leaves the sound alone.
void LM3D_Sound2D::setSrc(const char* file)
{
    if (!g_SoundMgr)
        return;
    const qfx_singlebyte::XString path = _qfxFileFixupPathKeepCase(file ? file : "");
    m_hSound = g_SoundMgr->PlaySnd(path, this, nullptr);
    m_nStart = System::currentTimeMillis();
}

void LM3D_Sound2D::OnUpdate(unsigned long)
{
    CheckSnd(false);
}

// Ties the item's life to its sound: without a handle it deletes itself at the next check. Unless
// forced, the status is not read in the first second; a sound started at 5000 ms is first tested
// at 6001.
void LM3D_Sound2D::CheckSnd(bool force)
{
    if (!m_hSound)
    {
        del();
        return;
    }
    if (!(System::currentTimeMillis() - m_nStart > 1000 || force))
        return;
    // Resolve clears a handle the manager has dropped and returns null, which counts as ended, so
    // the item goes in that case too.
    SX_Sound* sound = LM3D_Sound::Resolve(m_hSound);
    if (Playing(sound))
        return;
    if (sound)
        sound->Stop();
    m_hSound = 0;
    del();
}

const script::MemberTable& LM3D_Sound2D::scriptMemberTable()
{
    using M = script::Members<LM3D_Sound2D>;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Sound2D, Item>({
        M::method("NoticeFreeSnd",
                  [](LM3D_Sound2D& s, script::MemberArgs&)
                  {
                      s.CheckSnd(true);
                      return script::Ret::ok();
                  })
            .doc("drops an ended sound, and the item with it, without waiting for its first second"),
    });
    return t;
}

// ---- the circling test sound ----

LM3D_TestSound::LM3D_TestSound() = default;

LM3D_TestSound::~LM3D_TestSound() = default;

// Moves the item round the origin in the xz plane, at radius 5 and one radian per second, so a
// round takes about 6.28 seconds. Without a device or timer it stays at (5, 0, 0). The position is
// set first so that CheckSnd measures the new place.
void LM3D_TestSound::update()
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    k3d::SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    const double t = timer ? static_cast<double>(timer->GetTime()) * 0.001 : 0.0;
    set_Pos(K3Vector3(static_cast<float>(5.0 * std::cos(t)), 0.0f, static_cast<float>(5.0 * std::sin(t))));
    CheckSnd(false);
}

int LM3D_TestSound::OnRender(k3d::_Device* device, unsigned long, int, k3d::_LightList&)
{
    if (!isActive() || !isVisible())
        return 0;
    // Drawn whatever ISRENDER says and even without a sound, unlike in the base class.
    DrawBox(device);
    return 1;
}

const script::MemberTable& LM3D_TestSound::scriptMemberTable()
{
    // Adds no members of its own; scripts use those of LM3D_Sound.
    static const script::MemberTable t = script::MemberTable::make<LM3D_TestSound, LM3D_Sound>({});
    return t;
}

// ---- the media test item ----

LM3D_TestSnd::LM3D_TestSnd() : m_pReverb(new SX_FxEnvReverb()), m_pMgrFx(new SX_MgrFx())
{
    for (uint8_t& b : m_reserved)
        b = 0xFF;
    m_pReverb->preset = 9;
    m_pMgrFx->addFx(*m_pReverb);
}

LM3D_TestSnd::~LM3D_TestSnd()
{
    // The effect is taken out while both objects still exist, so the effect manager does not hold
    // a deleted effect when it goes. The item owns both and deletes them here.
    m_pMgrFx->removeFx(*m_pReverb);
    delete m_pMgrFx;
    delete m_pReverb;
}

const script::MemberTable& LM3D_TestSnd::scriptMemberTable()
{
    using M = script::Members<LM3D_TestSnd>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_TestSnd, Item>({
        M::method("ErPlay", [](LM3D_TestSnd&, MemberArgs&) { return Ret::ok(); }).doc("does nothing"),
        M::method("MmPlay",
                  [](LM3D_TestSnd& s, MemberArgs& a)
                  {
                      if (!g_SoundMgr)
                          return Ret::integer(-1);
                      const int64_t id = g_SoundMgr->PlayMedia(a.count() > 0 ? a.cstr(0) : "", &s, 1,
                                                               LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
                      return Ret::integer(static_cast<int32_t>(id));
                  })
            .doc("(file) loads and plays a media (music) file; its media id, negative on failure"),
        M::method("MmStop",
                  [](LM3D_TestSnd& s, MemberArgs& a)
                  {
                      if (!g_SoundMgr)
                          return Ret::ok();
                      const long id = a.toLong(0);
                      // A failed MmPlay returns a negative id, and passing that on unchecked stops
                      // every media, not none.
                      if (id >= 0)
                          g_SoundMgr->StopMedia(id, &s);
                      else
                          g_SoundMgr->StopAllMedia();
                      return Ret::ok();
                  })
            .doc("(id) stops that media; a negative id stops every media"),
        M::method("MmSetVol",
                  [](LM3D_TestSnd&, MemberArgs& a)
                  {
                      if (g_SoundMgr)
                          g_SoundMgr->SetMediaVolume(a.toLong(0), static_cast<float>(a.toDouble(1)));
                      return Ret::ok();
                  })
            .doc("(id, volume) that media's volume, relative to the music master volume"),
        M::method("MmSetVolGlobal",
                  [](LM3D_TestSnd&, MemberArgs& a)
                  {
                      // Goes to the process-wide manager, so it reaches beyond the media this item
                      // has started.
                      if (g_SoundMgr)
                          g_SoundMgr->SetMaxVolume(static_cast<float>(a.toDouble(0)), 0);
                      return Ret::ok();
                  })
            .doc("(volume) the music master volume, 0 to 1"),
    });
    return t;
}
