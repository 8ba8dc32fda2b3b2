#pragma once
// The radix sort of the database's orderings (index builds, sorted selects).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Orders values by the bits [low, low + bits) of key(value), stably: each
// value is handed to put(position, value) with its place in that order,
// the places coming in no particular sequence. A least-significant-digit
// radix sort over only those bits, in one pass up to 11 bits, else in
// 8-bit digits (fewer places written at once, which the caches take
// better); a digit every value shares costs no pass, and the last pass
// hands its values over instead of storing them.
// The n values are left in no particular order.
template <class T, class KeyOf, class Put>
void DbRadixSort(T* values, size_t n, int low, int bits, KeyOf key, Put put)
{
    if (bits <= 0 || n < 256)
    {
        if (bits > 0)
        {
            const uint64_t mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
            std::stable_sort(values, values + n,
                             [&](const T& a, const T& b)
                             { return (key(a) >> low & mask) < (key(b) >> low & mask); });
        }
        for (size_t i = 0; i < n; ++i)
            put(i, values[i]);
        return;
    }
    const int passes = bits <= 11 ? 1 : (bits + 7) / 8;
    const int digitBits = (bits + passes - 1) / passes;
    const size_t buckets = size_t(1) << digitBits;
    const uint64_t digitMask = buckets - 1;
    // Every pass's counts from one read.
    std::vector<size_t> counts(size_t(passes) * buckets, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const uint64_t k = key(values[i]) >> low;
        for (int p = 0; p < passes; ++p)
            ++counts[size_t(p) * buckets + (k >> (p * digitBits) & digitMask)];
    }
    std::vector<int> needed;
    for (int p = 0; p < passes; ++p)
    {
        const size_t* count = &counts[size_t(p) * buckets];
        if (std::count(count, count + buckets, n) != 1)
            needed.push_back(p);
    }
    T* from = values;
    std::unique_ptr<T[]> scratch;
    T* to = nullptr;
    for (size_t i = 0; i < needed.size(); ++i)
    {
        const int p = needed[i];
        size_t* count = &counts[size_t(p) * buckets];
        const int shift = low + p * digitBits;
        size_t start = 0;
        for (size_t d = 0; d < buckets; ++d)
        {
            const size_t c = count[d];
            count[d] = start;
            start += c;
        }
        if (i + 1 == needed.size())
        {
            for (size_t j = 0; j < n; ++j)
                put(count[key(from[j]) >> shift & digitMask]++, from[j]);
            return;
        }
        if (!to)
        {
            // Left unset: every place is written by the pass.
            scratch.reset(new T[n]);
            to = scratch.get();
        }
        for (size_t j = 0; j < n; ++j)
            to[count[key(from[j]) >> shift & digitMask]++] = from[j];
        std::swap(from, to);
    }
    for (size_t j = 0; j < n; ++j)
        put(j, from[j]);
}
