#pragma once
// The four pooled effect items in which every visible or audible piece of an
// effect is shown: a frame model that fades (AlphaModel), a particle system
// that fades (KSParticle), a weapon trail (KSBlade) and a positional sound
// (KS3DSound). Each is an ordinary 3D script object with the item side of
// the pools (EffItemInterface): an effect group makes them once, hands a
// free one to a sub-effect, which configures it and puts it to work, and
// takes it out of work again, invisible, unbound and reset for the next
// user. The particles, trails and sounds survive the end of their show (no
// deletion when finished); a sound that has played out leaves its owner and
// work by itself.
//
// The fading items take their alpha track from the model's side-settings
// file when given a source (SetAlphaSrc) and write the track's value into
// all four bytes of their custom colour each frame. A sub-effect's fade
// stores the colour in its model at once and leaves the materials' alpha
// to the model's next use (drawing, picking, its engine model handed out,
// saving, another colour or alpha set, going out of work): a fade moves
// every frame, and the materials need it only when they are used. Main
// thread only.
#include <cstdint>

#include "effect/effuser.h"
#include "effect/shadercontrol.h"
#include "lm3dblade.h"
#include "lm3dfmodel.h"
#include "lm3dparticle.h"
#include "lm3dsound.h"
#include "scrivomembers.h"

// The colour word of a track value v: the low byte of v × 255 (truncated)
// in every byte. Inline: every fading item and sub-effect asks once a frame.
inline uint32_t EffTrackColor(float value)
{
    const uint32_t a = static_cast<uint32_t>(static_cast<int>(value * 255.0f)) & 0xFFu;
    return a * 0x01010101u;
}
// The colour with its alpha byte replaced by the low byte of a × 255.
uint32_t EffAlphaColor(uint32_t color, float alpha);

// What fades a pooled model (a sub-effect): told whenever the model's
// colour or model is changed by something else, so it writes it again.
class EffModelFader
{
public:
    virtual void ModelTouched() = 0;

protected:
    ~EffModelFader() = default;
};

class AlphaModel : public LM3D_FModel, public EffItemInterface
{
    LUMO_SCRIPT_CLASS(AlphaModel, "AlphaModel", LM3D_FModel, LM3D_FModel)
    SCRIVO_MEMBER_TABLE(AlphaModel, LM3D_FModel)

public:
    AlphaModel();
    ~AlphaModel() override;

    // Resolves the path through the model's side-settings (replacement
    // file, alpha stages, loop, speed), starts the track, loads the model
    // and plays its animation at 1 / speed. Nothing for a null path.
    virtual void SetAlphaSrc(const char* path);
    void OnUpdate(unsigned long tick) override;
    void OnWork() override;
    void OutOfWork() override;
    // A new model, or a new mesh in it, is told to the fader.
    void setModel(k3d::_RenderAble* model) override;
    void setModel(k3d::model::_FrameMesh* mesh) override;

    // The sub-effects' alpha on a working item: the alpha byte only.
    void SetItemAlpha(float alpha);

    // What set_CustomColor of the word with byte in all four bytes stores,
    // with the materials' alpha made at the model's next use instead of
    // now (ApplyAlpha): the sub-effects' fade.
    void StoreFade(uint8_t byte)
    {
        const float a = float(byte) * (1.0f / 255.0f);
        m_fCustomColor[0] = a;
        m_fCustomColor[1] = a;
        m_fCustomColor[2] = a;
        m_fCustomColor[3] = a;
    }
    // The same with the materials' alpha made at once (SubEffect::WriteAlpha).
    void WriteFade(uint8_t byte)
    {
        const float a = float(byte) * (1.0f / 255.0f);
        set_CustomColorValue(a, a, a, a);
        _SetAlpha(a);
    }
    // The stored colour's alpha into the materials, when a fade left it due.
    void ApplyAlpha()
    {
        if (IsAlphaDue())
            ApplyDueAlpha();
    }
    // A fade's alpha is not in the materials yet: the colour's alpha is not
    // the one they took last. A fade writes only the colour, in one place
    // of the model, as it may do every frame for hundreds of models.
    bool IsAlphaDue() const { return m_fCustomColor[3] != m_fAlphaTaken; }

    // Each use of the materials makes a due alpha first.
    void _SetAlpha(float alpha) override;
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    k3d::_RenderAble* GetRenderAble() override;
    bool OnEvent(uint32_t message, Event* e) override;
    // The engine model, its materials as they are drawn.
    k3d::_RenderAble* get_Model()
    {
        ApplyAlpha();
        return LM3D_FModel::get_Model();
    }
    k3d::model::_FrameModel* get_FrameModel()
    {
        ApplyAlpha();
        return LM3D_FModel::get_FrameModel();
    }
    const ShaderControl& GetAlphaTrack() const { return m_AlphaTrack; }
    ShaderControl& AlphaTrack() { return m_AlphaTrack; }
    uint8_t GetCreateFlag() const { return m_bCreate; }

    // The sub-effect that fades the model by its track while it works, told
    // of every change to the model or to its colour made by anything else
    // (it writes the model only when its own value changes); null for none.
    void SetFader(EffModelFader* fader) { m_pFader = fader; }
    EffModelFader* GetFader() const { return m_pFader; }
    // The model or its colour changed under the fader.
    void Touched();

private:
    ShaderControl m_AlphaTrack;
    EffModelFader* m_pFader = nullptr;
    // 0 when the model file is "no": the track never touches the colour.
    uint8_t m_bCreate = 0;
    // The colour's alpha when the materials last took an alpha (set at
    // once, or made due), or when the colour was set without them (going to
    // or out of work).
    float m_fAlphaTaken = 1.0f;

    void ApplyDueAlpha();
};

class KS3DSound : public LM3D_Sound, public EffUserInterface, public EffItemInterface
{
    LUMO_SCRIPT_CLASS(KS3DSound, "KS3DSound", LM3D_Sound, LM3D_Sound)
    SCRIVO_MEMBER_TABLE(KS3DSound, LM3D_Sound)

public:
    KS3DSound();
    ~KS3DSound() override;

    // The sound's check; a sound that holds neither voice any more stops.
    void update() override;
    bool OnDelete() override;
    void OnWork() override;
    void OutOfWork() override;

    // Leaves the owner, unplaces and unbinds, closes both voices, hides.
    void Stop() override;
    void SetAlpha(float) override {}

    // Set by the body's sound manager for sounds that follow a weapon.
    void SetWeaponBound(int bound) { m_bWeaponBound = bound; }
    int GetWeaponBound() const { return m_bWeaponBound; }
    // The weapon is about to be exchanged: a weapon-bound sound drops its
    // link to the old weapon model.
    void PrepareChangeWeapon();

private:
    int32_t m_bWeaponBound = 0;
};

class KSParticle : public LM3D_Particle, public EffItemInterface
{
    LUMO_SCRIPT_CLASS(KSParticle, "KSParticle", LM3D_Particle, LM3D_Particle)
    SCRIVO_MEMBER_TABLE(KSParticle, LM3D_Particle)

public:
    KSParticle();
    ~KSParticle() override;

    // Resolves the path as AlphaModel does (the create flag and the speed
    // are not used), starts the track and loads the particle file.
    virtual void SetAlphaSrc(const char* path);
    void OnUpdate(unsigned long tick) override;
    void OnWork() override;
    void OutOfWork() override;

    void SetItemAlpha(float alpha);
    const ShaderControl& GetAlphaTrack() const { return m_AlphaTrack; }
    ShaderControl& AlphaTrack() { return m_AlphaTrack; }

private:
    ShaderControl m_AlphaTrack;
};

class KSBlade : public LM3D_Blade, public EffItemInterface
{
    LUMO_SCRIPT_CLASS(KSBlade, "KSBlade", LM3D_Blade, LM3D_Blade)
    SCRIVO_MEMBER_TABLE(KSBlade, LM3D_Blade)

public:
    KSBlade();
    ~KSBlade() override;

    // A fresh engine trail each time it goes to work.
    void OnWork() override;
    // Unplaced, trail released, hidden; its colour and link stay.
    void OutOfWork() override;
    // A trail shows no alpha.
    void SetItemAlpha(float) {}
};
