#pragma once
// ItemActive: an item's life: deletion marks it destroyed (the engine's
// active mark) and unhooks it; the tidy pass of its parent's child list
// drops it later, and its memory goes with the last counted reference.
#include <cstdint>

#include "itemmethod.h"

class LUMO2_API ItemActive : public ItemMethod
{
public:
    // How an item is held: by the tree (may not be destroyed), or released
    // by a child list.
    static constexpr char ITEMRELEASE_NONE = 0;
    static constexpr char ITEMRELEASE_INSYSTEM = 1;
    static constexpr char ITEMRELEASE_RELEASED = 2;

    ItemActive() = default;
    ~ItemActive() override = default;

    // False when the item is already destroyed, when deleting its children
    // fails or when OnDelete refuses; otherwise marks it destroyed, runs its
    // script procedure "OnDelete" and answers true.
    bool del() override;

    // Operation this level adds: true unless the class refuses deletion.
    virtual bool OnDelete() { return true; }

    bool isActive() const { return _getActive() == 0; }
    bool isDestroyed() const { return _getActive() == 1; }
    void _setRelaseType(char type) { m_cRelease = type; }
    char _getRelaseType() const { return m_cRelease; }
    // Deletes every child; false when one refused.
    bool delAllChild();

protected:
    // Deletion from the destructor: the children and the mark only. No
    // script runs on an object that is being taken apart, and no reference
    // is taken to one whose count is already 0.
    void _delInDestructor();

    // When a delayed deletion is due (the delayed deletion fills it in).
    int32_t m_delayDelTime = 0;

private:
    char m_cRelease = ITEMRELEASE_NONE;
};
