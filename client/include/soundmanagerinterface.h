#pragma once
// The per-body sound manager as the effects, the state machine and the hit
// rule reach it: the sound manager item hands it out through QueryInterface2
// with SoundManagerInterface::kId. Operations in slot order (kept for the
// reader; nothing relies on it). The pointer is borrowed: the holder must
// not outlive the item. Header-only, so that plug-ins include it without
// linking the game.
#include <cstdint>

class LM3D_RenderAble;
class SubEffectInterface;

class SoundManagerInterface
{
public:
    // High word 0xBB010D65, low word 0x46694CC0.
    static constexpr uint64_t kId = 0xBB010D6546694CC0ull;

    // 0: the waist gear folder.
    virtual bool SetBags(const char* folder) = 0;
    // 1: the shoe gear folder.
    virtual bool SetShoe(const char* folder) = 0;
    // 2: the weapon sub-folder.
    virtual bool SetSubWeapon(const char* folder) = 0;
    // 3
    virtual bool SetBindObj(LM3D_RenderAble* object) = 0;
    // 4: a sound of that kind and name, on a bone (null or empty: none) or a
    // part, following the body or left where it starts, at the offset.
    virtual void PlaySound(int kind, const char* name, const char* bone, int part, bool follow, float x,
                           float y, float z) = 0;
    // 5: the sounds of an effect file that a sub-effect shows.
    virtual void PlayEffSound(const char* itemKind, const char* effectFile,
                              SubEffectInterface* subEffect) = 0;
    // 6: does nothing.
    virtual void DelSound(int id, const char* name) = 0;
    // 7
    virtual void SetScene(int sceneId) = 0;
    // 8
    virtual int GetScene() = 0;
    // 9
    virtual int GetTest() = 0;
    // 10
    virtual void BossFighting(int roleId, bool fighting) = 0;
    // 11
    virtual void PrepareChangeWeapon() = 0;
    // 12
    virtual bool SetEnvironment(unsigned code) = 0;
    // An NPC's fight state, for the window's music; ignored by default.
    virtual void SetFightSound(int roleId, bool on)
    {
        (void)roleId;
        (void)on;
    }

protected:
    ~SoundManagerInterface() = default;
};
