#pragma once
// Buffer effects: SX_Fx is one effect kind, SX_FxEnvReverb the I3DL2 reverb,
// and SX_MgrFx applies a list of effects to sounds' buffers and forwards
// their pause, 3D and clean-up to the effects. A sound reaches its manager
// through its mgrFx link, which the sound's user sets.
#include <map>
#include <utility>
#include <vector>

#include "dsound.h"
#include "orvanesound_api.h"

class SX_Sound;
class SX_StaticSound;

class ORVANESOUND_API SX_Fx
{
public:
    virtual ~SX_Fx();
    // Takes over the reference of fx, the effect's parameter interface on
    // the sound's buffer; 1 on success.
    virtual int enableFx(SX_Sound& sound, IUnknown*& fx) = 0;
    virtual int pauseFx(SX_Sound& sound);
    virtual void disableFx(SX_Sound& sound) = 0;
    virtual void updateFx3dInfo(SX_Sound& sound, DS3DBUFFER& params);
    virtual void getIdCls(GUID& id) = 0;
    virtual void getIdIf(GUID& id) = 0;
};

// The environmental reverb. Besides configuring the buffer's effect it plays
// a copy of the sound through the device's automatic manager, which follows
// the sound's pause and 3D settings.
class ORVANESOUND_API SX_FxEnvReverb : public SX_Fx
{
public:
    SX_FxEnvReverb() : preset(0), param{} {}
    ~SX_FxEnvReverb() override;

    int enableFx(SX_Sound& sound, IUnknown*& fx) override;
    int pauseFx(SX_Sound& sound) override;
    void disableFx(SX_Sound& sound) override;
    void updateFx3dInfo(SX_Sound& sound, DS3DBUFFER& params) override;
    void getIdCls(GUID& id) override;
    void getIdIf(GUID& id) override;

    // The copy playing beside sound, or null.
    SX_StaticSound* get_Copy(SX_Sound* sound) const
    {
        auto found = m_sounds.find(sound);
        return found == m_sounds.end() ? nullptr : found->second.copy;
    }

    // An I3DL2 preset; a negative number selects the parameter record.
    int32_t preset;
    DSFXI3DL2Reverb param;

private:
    struct Applied
    {
        IDirectSoundFXI3DL2Reverb8* fx;
        SX_StaticSound* copy; // handed out by the automatic manager
    };
    std::map<SX_Sound*, Applied> m_sounds;
};

// Not reference-counted; the owner clears the effects from its sounds before
// destroying it. The effects are not owned.
class ORVANESOUND_API SX_MgrFx
{
public:
    SX_MgrFx() = default;
    ~SX_MgrFx();
    SX_MgrFx(const SX_MgrFx&) = delete;
    SX_MgrFx& operator=(const SX_MgrFx&) = delete;

    // Change the list only while no sound carries the effects.
    void addFx(SX_Fx& fx);
    void removeFx(SX_Fx& fx);

    // Sets every effect on the sound's stopped buffer; 1 on success or when
    // already applied.
    int ApplyFx(SX_Sound& sound);
    void ClearFxFor(SX_Sound& sound);
    void PauseFxFor(SX_Sound& sound);
    void Update3dFxFor(SX_Sound& sound, DS3DBUFFER& params);

    size_t GetFxCount() const { return m_fx.size(); }
    bool HasFxOn(SX_Sound* sound) const { return m_sounds.count(sound) != 0; }

private:
    std::vector<SX_Fx*> m_fx;
    std::map<SX_Sound*, IDirectSoundBuffer8*> m_sounds;
};
