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
    ~ItemActive() override;

    // False when the item is already destroyed, when deleting its children
    // fails or when OnDelete refuses; otherwise unhooks it (focus, drag,
    // sharing), marks it destroyed, runs its script procedure "OnDelete",
    // reports it to the replay saver, drops its script variables and answers
    // true. Children deleted before a refusal stay deleted.
    bool del() override;

    // Operation this level adds: true unless the class refuses deletion.
    virtual bool OnDelete() { return true; }

    bool isActive() const { return _getActive() == 0; }
    bool isDestroyed() const { return _getActive() == 1; }
    void _setRelaseType(char type) { m_cRelease = type; }
    char _getRelaseType() const { return m_cRelease; }
    // Deletes every child; false when one refused.
    bool delAllChild();
    // Deletes the item ms milliseconds from now (on the item's clock);
    // negative cancels. Switches the item's update on, so the time comes up.
    // Nothing on a destroyed item.
    void delayDel(int ms);
    // The pending deletion time; -1 (or 0) when none.
    int64_t getDelTime() const { return m_delTime; }
    // The deletion-time check of every fourth update: runs a due delayed
    // deletion and answers false; otherwise whether the item is active.
    bool _updateActive()
    {
        // The clock is read only while a deletion is pending.
        if (m_delTime > 0 && m_delTime < currentTimeMillis())
        {
            del();
            return false;
        }
        return isActive();
    }

protected:
    // Deletion from the destructor: the children and the mark only. No
    // script runs on an object that is being taken apart, and no reference
    // is taken to one whose count is already 0.
    void _delInDestructor();

    // When the item deletes itself (milliseconds of its clock); 0 or
    // negative: no deletion pending.
    int64_t m_delTime = -1;

private:
    char m_cRelease = ITEMRELEASE_NONE;
};
