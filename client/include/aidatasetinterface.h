#pragma once
// The data set of a character's AI proxy: the proxy hands it out through
// QueryInterface2 with kId as a new counted object, which the character
// keeps in an xref. Header-only, so that the AI plug-in includes it without
// linking the game.
#include <cstdint>

#include "ixobject.h"

class Item;

class IAIDataSet : public ixobject
{
public:
    // Low word 0xD7DF9299, high word 0x9D99AB37.
    static constexpr uint64_t kId = 0x9D99AB37D7DF9299ull;

    // 0: the scene's "AIEWorld" item.
    virtual void SetAIWorld(Item* world) = 0;
    // 1: files the NPC's engine record under a new type (leaves its world
    // and joins the same world again).
    virtual void SetNpcType(int type) = 0;
};
