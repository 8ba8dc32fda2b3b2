#pragma once
// HeldFace: an interface of another item (a body's sound manager, position
// manager, state machine, ground information) as an effect object keeps it:
// the interface pointer together with a counted reference to the item that
// implements it. Once a script deletes that item the interface counts as
// absent (get() answers null), so the calls that would use it do nothing
// instead of reaching a deleted object; the reference keeps the item's
// memory readable for the test. Main thread only.
#include <cstdint>

#include "item.h"

template <class Face> class HeldFace
{
public:
    HeldFace() = default;
    // Both or neither: a face without its item is not held.
    HeldFace(Item* item, Face* face) { Set(item, face); }

    // The item's interface of id Face::kId (QueryInterface2); empty when
    // the item is null or does not answer that id.
    static HeldFace Query(Item* item)
    {
        void* out = nullptr;
        if (!item || !item->QueryInterface2(Face::kId, &out) || !out)
            return {};
        return HeldFace(item, static_cast<Face*>(out));
    }

    void Set(Item* item, Face* face)
    {
        if (item && face)
        {
            m_item = item;
            m_face = face;
        }
        else
            Clear();
    }
    void Clear()
    {
        m_item = nullptr;
        m_face = nullptr;
    }

    // The interface while its item lives, else null.
    Face* get() const { return m_face && m_item && !m_item->isDestroyed() ? m_face : nullptr; }
    Item* GetItem() const { return m_item.get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    script::VREFT<Item> m_item;
    Face* m_face = nullptr;
};
