#pragma once
// The "NewAIEvt" packet by which a brain publishes an AI world event: the
// event's position, radius, area, owner uid, lifetime and name, little
// endian, field by field, then two spare zero bytes.
#include <cstdint>
#include <cstring>

#include "aicontrolinterface.h"

struct AIEventPacket
{
    static constexpr int32_t kHeadSize = 32;

    // The packet's length for a name of n bytes.
    static constexpr int32_t Size(int32_t n) { return n + kHeadSize + 2; }

    // Writes the event into buffer, which holds Size(name length) bytes;
    // the lifetime is left 0 for the caller.
    static void Fill(uint8_t* buffer, const AIEventInfo& info)
    {
        const int32_t n = static_cast<int32_t>(info.name.size());
        const int32_t life = 0;
        for (int i = 0; i < 3; ++i)
            Put(buffer + 4 * i, &info.pos[i]);
        Put(buffer + 12, &info.radius);
        Put(buffer + 16, &info.area);
        Put(buffer + 20, &info.target);
        Put(buffer + 24, &life);
        Put(buffer + 28, &n);
        std::memcpy(buffer + kHeadSize, info.name.data(), size_t(n));
        buffer[kHeadSize + n] = 0;
        buffer[kHeadSize + n + 1] = 0;
    }

private:
    // Four bytes, low first (the build is little-endian, as the wire).
    template <class T> static void Put(uint8_t* at, const T* v)
    {
        static_assert(sizeof(T) == 4);
        uint32_t bits;
        std::memcpy(&bits, v, 4);
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(bits >> (8 * i));
    }
};
