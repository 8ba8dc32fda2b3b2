#pragma once
// A sub-effect as the composed effects it creates and the sound manager see
// it. It has no interface id: the sub-effect passes itself. Operations in
// slot order; no destructor slot, nobody deletes through it.
class LM3D_Movable;

class SubEffectInterface
{
public:
    // 0: the sub-effect (or one of its elements) has just made an item of
    // that kind from that file.
    virtual void NotifyCreated(const char* itemKind, const char* fileName) = 0;
    // 1: binds the item as the sub-effect binds its own; 1 when it was
    // placed or bound, 0 when not.
    virtual int BindItem(LM3D_Movable* item, bool particle) = 0;

protected:
    ~SubEffectInterface() = default;
};
