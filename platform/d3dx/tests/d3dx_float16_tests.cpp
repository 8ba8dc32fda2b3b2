// Half-precision conversions against the compiler's own _Float16 and against
// values worked out by hand.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "d3dx_test_util.h"

namespace
{
// Checks the array conversions between float and half in both directions. Tables of hand-worked
// cases cover exact values, ties and the ends of the range; where the compiler has _Float16, all
// 65536 halves and a sweep of floats are compared with its casts. Results are compared as bit
// patterns, because == would take -0 for +0, and NaNs are tested only for being NaN.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

TEST(D3DXFloat16, KnownValues)
{
    const struct
    {
        float f;
        WORD h;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},                 // largest finite half
        {std::ldexp(1.0f, -14), 0x0400},    // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},    // smallest subnormal
        {std::ldexp(1023.0f, -24), 0x03FF}, // largest subnormal
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const auto& c : cases)
    {
        D3DXFLOAT16 h;
        EXPECT_EQ(D3DXFloat32To16Array(&h, &c.f, 1), &h);
        EXPECT_EQ(h.value, c.h) << c.f;
        // No case expects -1, so an output left unwritten fails.
        float back = -1;
        const D3DXFLOAT16 in{c.h};
        EXPECT_EQ(D3DXFloat16To32Array(&back, &in, 1), &back);
        EXPECT_EQ(bitsOf(back), bitsOf(c.f)) << c.f;
    }
}

TEST(D3DXFloat16, RoundingAndRangeEdges)
{
    // A half keeps 10 mantissa bits, so just above 1 its step is 2^-10 and 2^-11 is a tie. 1 +
    // 2^-11 lies between 0x3C00 and 0x3C01 and goes to the even 0x3C00; 1 + 3 * 2^-11 goes up to
    // 0x3C02. 65520 is midway between 65504 and 65536, the first value out of range, so it becomes
    // infinity.
    const struct
    {
        const char* name;
        float f;
        WORD h;
    } cases[] = {
        {"tie rounds to even (down)", 1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {"tie rounds to even (up)", 1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
        {"just above a tie rounds up", std::nextafter(1.0f + std::ldexp(1.0f, -11), 2.0f), 0x3C01},
        {"below 65520 stays finite", 65519.0f, 0x7BFF},
        {"65520 overflows", 65520.0f, 0x7C00},
        {"huge overflows", 1e10f, 0x7C00},
        {"half the smallest subnormal ties to zero", std::ldexp(1.0f, -25), 0x0000},
        {"just above that rounds up", std::nextafter(std::ldexp(1.0f, -25), 1.0f), 0x0001},
        {"tiny flushes to signed zero", -1e-30f, 0x8000},
        {"subnormal rounding carries into the normals", std::ldexp(1023.5f, -24), 0x0400},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DXFLOAT16 h;
        D3DXFloat32To16Array(&h, &c.f, 1);
        EXPECT_EQ(h.value, c.h);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    D3DXFLOAT16 h;
    D3DXFloat32To16Array(&h, &nan, 1);
    // A NaN needs all exponent bits set and a nonzero mantissa; with a zero mantissa it would have
    // turned into infinity.
    EXPECT_EQ(h.value & 0x7C00, 0x7C00);
    EXPECT_NE(h.value & 0x03FF, 0);
    float back;
    D3DXFloat16To32Array(&back, &h, 1);
    EXPECT_TRUE(std::isnan(back));
}

#ifdef __FLT16_MAX__
TEST(D3DXFloat16, EveryHalfWidensLikeTheCompiler)
{
    std::vector<D3DXFLOAT16> halves(65536);
    // The index is the bit pattern, so the number printed on a failure names the half itself.
    for (uint32_t i = 0; i < 65536; ++i)
        halves[i].value = WORD(i);
    std::vector<float> out(65536);
    D3DXFloat16To32Array(out.data(), halves.data(), 65536);
    for (uint32_t i = 0; i < 65536; ++i)
    {
        _Float16 h;
        std::memcpy(&h, &halves[i], 2);
        const float expected = float(h);
        if (std::isnan(expected))
        {
            EXPECT_TRUE(std::isnan(out[i])) << i;
        }
        else
        {
            ASSERT_EQ(bitsOf(out[i]), bitsOf(expected)) << i;
        }
    }

    // And back: every half survives the round trip exactly.
    std::vector<D3DXFLOAT16> again(65536);
    D3DXFloat32To16Array(again.data(), out.data(), 65536);
    for (uint32_t i = 0; i < 65536; ++i)
    {
        if (!std::isnan(out[i]))
        {
            ASSERT_EQ(again[i].value, halves[i].value) << i;
        }
    }
}

TEST(D3DXFloat16, FloatsNarrowLikeTheCompiler)
{
    // A sweep over every exponent with mantissas around the rounding points.
    std::vector<float> in;
    // Exponent 255 is left out because it holds the infinities and NaNs, so the exact comparison
    // below holds for every input. Narrowing to a normal half drops 13 mantissa bits: 0x1000 is a
    // tie, 0xFFF and 0x1001 lie on either side of it, and 0x7FF000 rounds up into the exponent.
    for (uint32_t e = 0; e < 255; ++e)
        for (uint32_t m : {0u, 1u, 0xFFFu, 0x1000u, 0x1001u, 0x2000u, 0x3000u, 0x7FE000u, 0x7FF000u,
                           0x7FFFFFu, 0x123456u, 0x400000u})
        {
            in.push_back(floatOf((e << 23) | m));
            in.push_back(floatOf(0x80000000u | (e << 23) | m));
        }
    std::vector<D3DXFLOAT16> out(in.size());
    D3DXFloat32To16Array(out.data(), in.data(), UINT(in.size()));
    for (size_t i = 0; i < in.size(); ++i)
    {
        const _Float16 h = _Float16(in[i]);
        uint16_t expected;
        std::memcpy(&expected, &h, 2);
        ASSERT_EQ(out[i].value, expected) << in[i] << " bits " << std::hex << bitsOf(in[i]);
    }
}
#endif
} // namespace
