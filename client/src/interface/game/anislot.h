#pragma once
// AniSlot ("AniSlot"): the HUD's value bar. Its length stands for a current
// value out of a maximum; the bar is the item itself or a picture given to
// it, grows along x or upwards from its bottom edge, and a new value can
// slide the length there over a set time (the parameter timer "changing"
// calls the bar's own "changing" every frame).
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class AniSlot : public Item
{
    LUMO_SCRIPT_CLASS(AniSlot, "AniSlot", Item, Item)
    SCRIVO_MEMBER_TABLE(AniSlot, Item)

public:
    AniSlot() = default;
    ~AniSlot() override = default;

    void OnCreat() override {}
    void OnCreated() override {}
    // Lets go of the picture.
    bool OnDelete() override;

    void SetMaxSize(int width, int height);
    // Sets the values (a negative current value or a maximum of 0 or less is
    // not stored) and shows the new length, sliding when slide is set and
    // the direction's slide flag is on.
    void SetValues(int current, int maximum, bool slide);
    // Shows the length at once.
    void ApplyLength(int length);
    // The length a full bar of `full` pixels shows for current of maximum,
    // within 0 .. full.
    static int LengthOf(int current, int maximum, int full);

    int GetShowX() const;
    int GetShowY() const;
    // The picture; null once it was deleted.
    Item* GetImg() const { return m_img && !m_img->isDestroyed() ? m_img.get() : nullptr; }

    int m_iMaxValue = -1;
    int m_iCurValue = -1;
    int m_iCurLen = -1;
    int m_iMaxWidth = 1;
    int m_iMaxHeight = 1;
    int m_iAddAni = 0;
    int m_iSubAni = 0;
    int m_bResizeSelf = 1;
    int m_iAniTime = 300;
    // Held, but read through the tree's destroyed test.
    script::VREFT<Item> m_img;
    int m_iX = 0;
    int m_iY = 0;
    int m_iChangeX = 1;
};
