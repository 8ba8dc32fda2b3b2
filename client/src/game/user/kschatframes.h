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

// The serial may be read alone: it decides whether the frame is taken at
// all, before its values are looked at.
Read ReadM0Serial(const char* data, size_t size, uint16_t& serial);
Read ReadM0(const char* data, size_t size, M0Frame& out);
Read ReadM1(const char* data, size_t size, M1Frame& out);

// The ordering rule of M0: `expected` is the serial the receiver waits for,
// 0 while none is expected (the first frame, and the one after a wrap, are
// taken as a new start). True when the frame is in order; `expected` then
// moves past it.
bool TakeSerial(uint16_t& expected, uint16_t serial);
} // namespace chatframes
