#pragma once
// LiveRef: a reference to an item that reads as null once the item is
// destroyed, and lets go of it then. The count it holds only keeps the
// memory readable for the destroyed test; nothing is done with a destroyed
// item. For partners a class is handed and does not own (a menu's
// character, a tip's target, the items a map shows).
#include <cstddef>

#include "scriptobject.h"

template <class T> class LiveRef
{
public:
    LiveRef() = default;
    LiveRef& operator=(T* item)
    {
        m_item = item;
        return *this;
    }
    LiveRef& operator=(std::nullptr_t)
    {
        m_item = nullptr;
        return *this;
    }
    T* get() const
    {
        if (m_item && m_item->isDestroyed())
            m_item = nullptr;
        return m_item.get();
    }
    // Whether the two refer to the same item (a destroyed one as none).
    bool same(T* other) const { return get() == other; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }

private:
    mutable script::VREFT<T> m_item;
};
