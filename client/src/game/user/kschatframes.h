#pragma once
// The position frames another player's client sends for its character:
// "M0" when its state machine switches state, "M1" when its body moves or
// turns. Positions and rotations travel as half floats, integers
// little-endian:
//   M0  0-1 serial (uint16), 2-3 state (int16), 4-9 x, y, z, then a
//       rotation and two speed factors the receiver does not use
//   M1  0-5 x, y, z, 6-7 rotation 1, 8-9 rotation 2 (0 when the frame is
//       shorter than 10 bytes)
// The frames come from other clients, so a reader takes only the bytes the
// payload holds and refuses a frame whose values are not finite: no body is
// ever glided or placed to a NaN or an infinity.
#include <cstddef>
#include <cstdint>

#include "d3dx9math.h"

namespace chatframes
{
enum class Read
{
    Ok,
    Short,     // fewer bytes than the fields need
    NonFinite, // a position or rotation is NaN or infinite
};

struct M0Frame
{
    uint16_t serial = 0;
    int16_t state = 0;
    float pos[3] = {0, 0, 0};
};

struct M1Frame
{
    float pos[3] = {0, 0, 0};
    float rote1 = 0;
    float rote2 = 0;
};

inline constexpr size_t kM0Size = 10;
inline constexpr size_t kM1Size = 8;
inline constexpr size_t kM1FullSize = 10;

// The head of the server's "ChatInit" record: map type (uint8), two peer
// address records of 8 bytes (4 address bytes, a 16-bit port, a 16-bit
// number), the inburst flag (uint8) on map type 3 only; the share record
// behind it begins with the int32 user id.
struct ChatInitHead
{
    uint8_t mapType = 0;
    uint8_t inburst = 0;
    uint8_t address[2][4] = {};
    uint16_t port[2] = {};
    uint16_t number[2] = {};
    size_t shareAt = 0; // where the share record begins
    int32_t userId = 0;
};
inline constexpr uint8_t kInburstMapType = 3;
// False when the record is too short for its head and the user id.
bool ReadChatInitHead(const char* data, size_t size, ChatInitHead& out);

namespace detail
{
inline uint16_t u16(const char* at)
{
    return uint16_t(uint8_t(at[0]) | uint16_t(uint8_t(at[1])) << 8);
}

// n half floats from at into out, with the layer's conversion; false when
// one of them is an infinity or a NaN (exponent 31).
inline bool halves(const char* at, float* out, unsigned n)
{
    uint16_t special = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        const uint16_t h = u16(at + 2 * i);
        special |= uint16_t((h & 0x7C00u) == 0x7C00u);
        out[i] = D3DXFloat16To32(D3DXFLOAT16{h});
    }
    return special == 0;
}
} // namespace detail

// The readers are inline: a frame is a few halves, and a call per frame
// would cost as much as reading it.
// The serial may be read alone: it decides whether the frame is taken at
// all, before its values are looked at.
inline Read ReadM0Serial(const char* data, size_t size, uint16_t& serial)
{
    if (!data || size < 2)
        return Read::Short;
    serial = detail::u16(data);
    return Read::Ok;
}

inline Read ReadM0(const char* data, size_t size, M0Frame& out)
{
    if (!data || size < kM0Size)
        return Read::Short;
    out.serial = detail::u16(data);
    out.state = int16_t(detail::u16(data + 2));
    return detail::halves(data + 4, out.pos, 3) ? Read::Ok : Read::NonFinite;
}

inline Read ReadM1(const char* data, size_t size, M1Frame& out)
{
    if (!data || size < kM1Size)
        return Read::Short;
    float v[5] = {0, 0, 0, 0, 0};
    if (!detail::halves(data, v, size >= kM1FullSize ? 5 : 4))
        return Read::NonFinite;
    out.pos[0] = v[0];
    out.pos[1] = v[1];
    out.pos[2] = v[2];
    out.rote1 = v[3];
    out.rote2 = v[4];
    return Read::Ok;
}

// The ordering rule of M0: `expected` is the serial the receiver waits for,
// 0 while none is expected (the first frame, and the one after a wrap, are
// taken as a new start). True when the frame is in order; `expected` then
// moves past it.
bool TakeSerial(uint16_t& expected, uint16_t serial);
} // namespace chatframes
