#pragma once
// ScrEffectMgr ("ScrEffectMgr"): a timed full-screen flash on a 3D scene.
// "StartFlash" turns the picture negative; after "NegativeTime" ms the
// exposure rises for "ChgFlashTime" ms to the level of "SetExp", then falls
// back to nothing over "FlashTime" ms. Each phase consumes its length (sets
// it to 0), so every flash needs its times set again; a phase reached with
// length 0 never ends until "Reset". The screen factors belong to the 3D
// device, so they stay as last set when the flash stops. Main thread only.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class LM3D_Scene;

class ScrEffectMgr : public Item
{
    LUMO_SCRIPT_CLASS(ScrEffectMgr, "ScrEffectMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(ScrEffectMgr, Item)

public:
    ScrEffectMgr();
    ~ScrEffectMgr() override;

    // The flash's phases; the base item update is not run.
    void update() override;

    void SetScene(LM3D_Scene* target) { scene = target; }
    void StartFlash();
    void Reset();
    // "SetFlashDValue" / "SetFlashLValue": the time and |to - from| / time
    // in single precision; a time of 0 gives a rate of 0.
    void SetFlashDValue(int time, float from, float to);
    void SetFlashLValue(int time, float from, float to);

    LM3D_Scene* Scene() const { return scene.get(); }
    bool Active() const { return active; }
    int Phase() const { return phase; }
    float DarkRate() const { return darkRate; }
    float LightRate() const { return lightRate; }
    float Exposure() const { return exposure; }
    int NegativeTime() const { return negativeTime; }
    int FlashTime() const { return flashTime; }
    int ChgFlashTime() const { return chgFlashTime; }
    int FlashDis() const { return flashDis; }
    float FlashClamp() const { return flashClamp; }

private:
    friend struct ScrEffectMembers;

    script::VREFT<LM3D_Scene> scene;
    bool active = false;
    int64_t startTime = 0;
    int32_t flashDis = 0;
    int32_t negativeTime = 0;
    int32_t flashTime = 0;
    int32_t chgFlashTime = 0;
    float flashClamp = 0;
    float darkRate = 0;
    float lightRate = 0;
    float exposure = 1.0f;
    int32_t phase = 0;
};
