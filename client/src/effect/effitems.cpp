/*
 * Carries a track's fade value into an item's colour and moves the pooled items between working
 * and idle states. For models and particles, SetAlphaSrc fills and starts the track, OnUpdate
 * writes its value before the base class updates, and OutOfWork resets it. A model's colour and
 * the alpha in its materials may differ for a while: m_fAlphaTaken remembers the colour's alpha
 * they were last matched to, and ApplyAlpha settles a difference before the materials are used.
 * Touched passes changes made from elsewhere on to the sub-effect that fades the model.
 */
#include "effect/effitems.h"

#include <string>

#include "effect/efftools.h"
#include "effect/subeffect.h"
#include "k3dbladestrip.h"
#include "lm3danictrl.h"
#include "lm3ddev.h"

uint32_t EffAlphaColor(uint32_t color, float alpha)
{
    // Truncated, not rounded or clamped: 0.5 gives 127 (0x7F), 1.0 gives 255, and 2.0 gives 510,
    // of which the low byte 254 is kept.
    const uint32_t a = static_cast<uint32_t>(static_cast<int>(alpha * 255.0f)) & 0xFFu;
    return (color & 0x00FFFFFFu) | (a << 24);
}

// ---- AlphaModel ----

const script::MemberTable& AlphaModel::scriptMemberTable()
{
    using M = script::Members<AlphaModel>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<AlphaModel, LM3D_FModel>({
        M::method("SetAlphaSrc",
                  [](AlphaModel& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string path(a.text(0));
                      m.SetAlphaSrc(path.c_str());
                      return Ret::ok();
                  })
            .doc("(path) loads the model through its side-settings file (alpha stages, loop, speed, "
                 "replacement file)"),
        M::setter("CustomColor",
                  [](AlphaModel& m, MemberArgs& a)
                  {
                      // The cast keeps the bits of a negative script number: -1 becomes
                      // 0xFFFFFFFF, opaque white.
                      m.set_CustomColor(static_cast<uint32_t>(a.toLong(0)));
                      m.Touched();
                      return true;
                  })
            .doc("the colour word (ARGB), as every render-able's; the sub-effect fading the model writes "
                 "its own again at its next frame"),
    });
    return t;
}

AlphaModel::AlphaModel() = default;

AlphaModel::~AlphaModel() = default;

void AlphaModel::SetAlphaSrc(const char* path)
{
    if (!path)
        return;
    std::string model;
    float speed = 1.0f;
    EffTools::ResolveEffFile(path, model, m_bCreate, m_AlphaTrack, speed);
    m_AlphaTrack.Start();
    LM3D_FModel::setSrc(model.c_str());
    // A model without an animation control still gets its track; the speed then has no effect.
    if (LM3D_AniCtrl* control = get_AniCtrl())
    {
        // The scale is the inverse of the file's speed: 2 gives 0.5, 0.5 gives 2, and 0 or -1
        // falls back to 1.
        control->Reset();
        // A speed of 0 or below would stop or reverse the clock for good.
        control->set_Scale(speed > 0.0f ? 1.0f / speed : 1.0f);
        control->Start();
    }
}

void AlphaModel::OnUpdate(unsigned long tick)
{
    float value = 0;
    // The flag is tested first, so with a flag of 0 the track is not even read. When the track
    // gives no value, the colour stays as it is.
    if (m_bCreate && m_AlphaTrack.GetValue(&value))
    {
        // A value of 0.5 becomes 127 and so the word 0x7F7F7F7F: the colour darkens together with
        // the alpha.
        set_CustomColor(EffTrackColor(value));
        Touched();
    }
    LM3D_FModel::OnUpdate(tick);
}

// Calls the base _SetAlpha, as nothing here overrides the colour. After StoreFade(127) the
// colour's alpha is about 0.498 while the taken one may still be 1; this makes them equal, so the
// next ApplyAlpha does nothing. The exact float comparison works because one is a plain copy of
// the other.
void AlphaModel::ApplyDueAlpha()
{
    m_fAlphaTaken = m_fCustomColor[3];
    LM3D_FModel::_SetAlpha(m_fCustomColor[3]);
}

// Remembers the colour's alpha, not the argument. With a colour alpha of 1, _SetAlpha(0.3) leaves
// 1 as taken, so nothing is due and the 0.3 survives the next draw; remembering 0.3 would make the
// colour's 1 look due and overwrite it.
void AlphaModel::_SetAlpha(float alpha)
{
    // Applied now (set_CustomColor included): an earlier fade is overtaken,
    // and the materials stay as this call leaves them until the colour
    // moves again.
    m_fAlphaTaken = m_fCustomColor[3];
    LM3D_FModel::_SetAlpha(alpha);
}

int AlphaModel::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    // Must precede the base call, or this frame would be drawn with the previous alpha.
    ApplyAlpha();
    return LM3D_FModel::OnRender(device, mask, clip, lights);
}

k3d::_RenderAble* AlphaModel::GetRenderAble()
{
    ApplyAlpha();
    return LM3D_FModel::GetRenderAble();
}

// A due alpha is settled on every message, not just on saving, and the event then goes on
// unchanged.
bool AlphaModel::OnEvent(uint32_t message, Event* e)
{
    // The save-file event writes the materials.
    ApplyAlpha();
    return LM3D_FModel::OnEvent(message, e);
}

void AlphaModel::OnWork()
{
    // Before the colour is reset: once colour and taken alpha are both 1, a pending fade could no
    // longer be recognised and would never reach the materials.
    ApplyAlpha();
    setVisible(true);
    set_CustomColorValue(1, 1, 1, 1);
    m_fAlphaTaken = 1.0f;
    m_bWorking = 1;
    Touched();
}

void AlphaModel::OutOfWork()
{
    // The materials keep the last fade, as when it was applied at once.
    ApplyAlpha();
    set_Matrix(K3Matrix4::IDENTITY);
    set_Link(nullptr);
    setVisible(false);
    set_CustomColorValue(1, 1, 1, 1);
    m_fAlphaTaken = 1.0f;
    m_AlphaTrack.Reset();
    m_bWorking = 0;
    // While the fader is still set, so it hears of the reset; by now m_bWorking is already 0.
    Touched();
    m_pFader = nullptr;
}

void AlphaModel::setModel(k3d::_RenderAble* model)
{
    // The new model goes in first, so a fader that answers at once writes to it and not to the old
    // one.
    LM3D_FModel::setModel(model);
    Touched();
}

void AlphaModel::setModel(k3d::model::_FrameMesh* mesh)
{
    LM3D_FModel::setModel(mesh);
    Touched();
}

// StoreFade and WriteFade do not call this, so a fader using them is not told of its own writes.
void AlphaModel::Touched()
{
    if (m_pFader)
        m_pFader->ModelTouched();
}

void AlphaModel::SetItemAlpha(float alpha)
{
    set_CustomColor(EffAlphaColor(get_CustomColor(), alpha));
    Touched();
}

// ---- KS3DSound ----

const script::MemberTable& KS3DSound::scriptMemberTable()
{
    using M = script::Members<KS3DSound>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<KS3DSound, LM3D_Sound>({
        M::method("PrepareChangeWeapon",
                  [](KS3DSound& s, MemberArgs&)
                  {
                      s.PrepareChangeWeapon();
                      return Ret::ok();
                  })
            .doc("() a weapon-bound sound drops its link to the weapon about to be exchanged"),
    });
    return t;
}

KS3DSound::KS3DSound()
{
    // A pooled sound outlives the end of its playback.
    set_AutoDelete(0);
}

KS3DSound::~KS3DSound() = default;

void KS3DSound::update()
{
    LM3D_Sound::update();
    // Both voices must be gone, as either may still be heard. The working test keeps an idle
    // pooled sound from being stopped on each update.
    if (m_bWorking && !get_Sound() && !get_ReverbSound())
        Stop();
}

bool KS3DSound::OnDelete()
{
    Stop();
    return LM3D_Sound::OnDelete();
}

void KS3DSound::OnWork()
{
    InitAll();
    setVisible(true);
    m_bWorking = 1;
}

void KS3DSound::OutOfWork()
{
    Stop();
}

// The one way out of work: playback that ends, OutOfWork and deletion all come here and leave the
// same state.
void KS3DSound::Stop()
{
    SetOwner(nullptr);
    set_Matrix(K3Matrix4::IDENTITY);
    set_Link(nullptr);
    CloseAll();
    setVisible(false);
    m_bWorking = 0;
}

void KS3DSound::PrepareChangeWeapon()
{
    // Only the link goes; the sound stays in work with its voices open.
    if (m_bWeaponBound)
        set_Link(nullptr);
}

// ---- KSParticle ----

const script::MemberTable& KSParticle::scriptMemberTable()
{
    using M = script::Members<KSParticle>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<KSParticle, LM3D_Particle>({
        M::method("SetAlphaSrc",
                  [](KSParticle& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string path(a.text(0));
                      p.SetAlphaSrc(path.c_str());
                      return Ret::ok();
                  })
            .doc("(path) loads the particle file through its side-settings file (alpha stages, loop, replacement file)"),
        M::method("OnWork",
                  [](KSParticle& p, MemberArgs&)
                  {
                      p.OnWork();
                      return Ret::ok();
                  })
            .doc("() puts the pooled particle system to work: an engine model, shown, colour reset"),
        M::method("OutOfWork",
                  [](KSParticle& p, MemberArgs&)
                  {
                      p.OutOfWork();
                      return Ret::ok();
                  })
            .doc("() takes it out of work: unplaced, unbound, emission stopped, engine model released, hidden"),
    });
    return t;
}

KSParticle::KSParticle()
{
    set_AutoDelete(0);
}

KSParticle::~KSParticle() = default;

void KSParticle::SetAlphaSrc(const char* path)
{
    if (!path)
        return;
    std::string file;
    // Needed only to receive what ResolveEffFile gives back. OnUpdate therefore follows the track
    // without a create test, unlike AlphaModel.
    uint8_t create = 1;
    float speed = 1.0f;
    EffTools::ResolveEffFile(path, file, create, m_AlphaTrack, speed);
    m_AlphaTrack.Start();
    LM3D_Particle::setSrc(file.c_str());
}

void KSParticle::OnUpdate(unsigned long tick)
{
    float value = 0;
    if (m_AlphaTrack.GetValue(&value))
        set_CustomColor(EffTrackColor(value));
    LM3D_Particle::OnUpdate(tick);
}

void KSParticle::OnWork()
{
    // OutOfWork gave the engine model up, so one must be there again before the item is shown.
    EnsureModel();
    set_CustomColorValue(1, 1, 1, 1);
    setVisible(true);
    m_bWorking = 1;
}

void KSParticle::OutOfWork()
{
    set_Matrix(K3Matrix4::IDENTITY);
    set_Location(nullptr);
    set_Link(nullptr);
    // Emission is stopped while the engine model is still held; the next line lets it go.
    StopEmit();
    m_pModel = nullptr;
    setVisible(false);
    m_AlphaTrack.Reset();
    m_bWorking = 0;
}

void KSParticle::SetItemAlpha(float alpha)
{
    set_CustomColor(EffAlphaColor(get_CustomColor(), alpha));
}

// ---- KSBlade ----

const script::MemberTable& KSBlade::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<KSBlade, LM3D_Blade>({});
    return t;
}

KSBlade::KSBlade()
{
    set_AutoDelete(0);
}

KSBlade::~KSBlade() = default;

void KSBlade::OnWork()
{
    // Dropping the old strip makes EnsureStrip supply a new one, so no points of an earlier swing
    // show up.
    m_pStrip = nullptr;
    EnsureStrip();
    set_CustomColorValue(1, 1, 1, 1);
    setVisible(true);
    m_bWorking = 1;
}

void KSBlade::OutOfWork()
{
    set_Matrix(K3Matrix4::IDENTITY);
    m_pStrip = nullptr;
    setVisible(false);
    m_bWorking = 0;
}
