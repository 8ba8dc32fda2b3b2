#pragma once
// IdDispatch: the index of a name id in a fixed list of ids, in constant
// time, with the table built by the compiler. The slot is the id times a
// multiplier, top bits; the multiplier is searched at compile time so that
// no two ids of the list share a slot. A lookup is one multiply, one load
// and one compare, whatever the id: a message handler's dispatch costs the
// same for its own ids and for the ids it hands on.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ksc
{
template <size_t N, unsigned Bits = 7> class IdDispatch
{
    static_assert(N > 0 && N < (size_t(1) << Bits), "more ids than slots");
    static constexpr size_t kSlots = size_t(1) << Bits;

public:
    static constexpr int kNone = -1;

    // Fails to compile when the ids repeat or no multiplier separates them.
    constexpr explicit IdDispatch(const std::array<int, N>& ids)
    {
        for (size_t i = 0; i < N; ++i)
            for (size_t j = i + 1; j < N; ++j)
                if (ids[i] == ids[j])
                    throw "an id is listed twice";
        uint32_t candidate = 0x9E3779B9u;
        for (int attempt = 0; attempt < 100000; ++attempt)
        {
            candidate = candidate * 1664525u + 1013904223u;
            const uint32_t multiplier = candidate | 1u;
            if (tryMultiplier(ids, multiplier))
                return;
        }
        throw "no multiplier separates the ids";
    }

    // The id's index in the list, or kNone.
    constexpr int indexOf(int id) const
    {
        const size_t slot = slotOf(id, m_multiplier);
        return m_keys[slot] == id ? m_index[slot] : kNone;
    }
    constexpr uint32_t multiplier() const { return m_multiplier; }

private:
    static constexpr size_t slotOf(int id, uint32_t multiplier)
    {
        return size_t((uint32_t(id) * multiplier) >> (32 - Bits));
    }
    constexpr bool tryMultiplier(const std::array<int, N>& ids, uint32_t multiplier)
    {
        std::array<bool, kSlots> used{};
        for (size_t i = 0; i < N; ++i)
        {
            const size_t slot = slotOf(ids[i], multiplier);
            if (used[slot])
                return false;
            used[slot] = true;
        }
        m_multiplier = multiplier;
        for (size_t s = 0; s < kSlots; ++s)
        {
            // An empty slot answers kNone even for the id its key holds.
            m_keys[s] = 0;
            m_index[s] = kNone;
        }
        for (size_t i = 0; i < N; ++i)
        {
            const size_t slot = slotOf(ids[i], multiplier);
            m_keys[slot] = ids[i];
            m_index[slot] = int(i);
        }
        return true;
    }

    uint32_t m_multiplier = 0;
    std::array<int, kSlots> m_keys{};
    std::array<int, kSlots> m_index{};
};
} // namespace ksc
