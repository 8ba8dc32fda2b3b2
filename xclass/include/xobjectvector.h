#pragma once
// A growable array of object pointers whose freed slots are reused, oldest
// freed first. Holds plain pointers: it owns nothing and takes no
// references. Not synchronised.
#include <cstddef>
#include <deque>
#include <vector>

#include "xassert.h"

template <class T>
class xobjectvector
{
public:
    // unique: nothing when the object is already held. A freed slot is taken
    // when one is queued; a queued index that lies outside the array or whose
    // slot is in use (a caller wrote it directly) is traced and dropped, and
    // the object is appended instead, so nothing is written out of place.
    void add(T* object, bool unique)
    {
        if (unique && find(object) >= 0)
            return;
        while (!m_freed.empty())
        {
            const size_t index = m_freed.front();
            m_freed.pop_front();
            const bool bad = m_objects.size() <= index || m_objects[index] != nullptr;
            xassert(!bad, "!(m_objects.size()<index|| m_objects[index]!=NULL)", "xobjectvector.h", 29);
            if (bad)
                break;
            m_objects[index] = object;
            return;
        }
        m_objects.push_back(object);
    }

    // The index of the object's first slot; -1 when absent.
    int find(const T* object) const
    {
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_objects[i] == object)
                return static_cast<int>(i);
        return -1;
    }

    // True when the object was held (its first slot is freed).
    bool remove(const T* object)
    {
        const int index = find(object);
        if (index < 0)
            return false;
        removeAt(static_cast<size_t>(index));
        return true;
    }

    // Frees the slot and queues its index; an index beyond the end is ignored.
    void removeAt(size_t index)
    {
        if (index >= m_objects.size())
            return;
        m_objects[index] = nullptr;
        m_freed.push_back(index);
    }

    // Null for a free slot or an index at or beyond the end.
    T* get(size_t index) const { return index < m_objects.size() ? m_objects[index] : nullptr; }
    // The number of slots, free ones included.
    size_t size() const { return m_objects.size(); }

private:
    std::vector<T*> m_objects;
    std::deque<size_t> m_freed;
};
