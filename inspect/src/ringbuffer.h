#pragma once
// RingBuffer<T>: a fixed number of slots holding the newest elements of a
// series, oldest first. A push into a full ring overwrites the oldest.
//
// A ring of no slots holds nothing: a push is dropped (there is no slot to
// take it), so At is never reached. Changing the capacity keeps the newest
// elements that fit, in their order, from slot 0 on.
#include <algorithm>
#include <utility>
#include <vector>

template <class T> class RingBuffer
{
public:
    int Count() const { return m_count; }
    int Capacity() const { return static_cast<int>(m_store.size()); }

    // Element i, 0 the oldest and Count() - 1 the newest; i must be in that
    // range.
    const T& At(int i) const { return m_store[(static_cast<size_t>(i) + m_start) % m_store.size()]; }

    void Push(T x)
    {
        const size_t capacity = m_store.size();
        if (capacity == 0)
            return;
        m_store[(static_cast<size_t>(m_count) + m_start) % capacity] = std::move(x);
        if (static_cast<size_t>(++m_count) > capacity)
        {
            m_count = static_cast<int>(capacity);
            m_start = static_cast<unsigned>((m_start + 1) % capacity);
        }
    }

    // n slots (a negative n is 0); new slots value-initialised. Of the
    // elements held, the newest n stay, oldest first.
    void SetCapacity(int n)
    {
        const size_t capacity = n > 0 ? static_cast<size_t>(n) : 0;
        const int kept = std::min(m_count, static_cast<int>(capacity));
        std::vector<T> store(capacity);
        for (int i = 0; i < kept; ++i)
            store[static_cast<size_t>(i)] =
                std::move(m_store[(static_cast<size_t>(m_count - kept + i) + m_start) % m_store.size()]);
        m_store = std::move(store);
        m_start = 0;
        m_count = kept;
    }

private:
    std::vector<T> m_store;
    unsigned m_start = 0;
    int m_count = 0;
};
