#pragma once
// The music manager of a group of characters as the per-body sound managers
// reach it: the "GlobalSoundMgr" item hands it out through QueryInterface2
// with GlobalSoundMgrInterface::kId. Operations in slot order (kept for the
// reader; nothing relies on it). Header-only, so that plug-ins include it
// without linking the game.
#include <cstdint>

class GlobalSoundMgrInterface
{
public:
    // High word 0x451EAE33, low word 0xC8394507.
    static constexpr uint64_t kId = 0x451EAE33C8394507ull;

    // 0: the player's own character has entered the scene.
    virtual void SetSlefScene(int scene) = 0;
    // 1: a boss role started or stopped fighting in a scene.
    virtual void BossFighting(int scene, int roleId, bool fighting) = 0;

protected:
    ~GlobalSoundMgrInterface() = default;
};
