// User command records: the half floats' bytes, every kind's record written
// and read back, records cut short or carrying a position that is not
// finite, and the move's direction-change test at its thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/user/cmd/usercmd.h"
#include "ixmalloc.h"
#include "xmem.h"

namespace
{
// The explicit size keeps zero bytes, which would otherwise end the string early.
std::string bytesOf(xmem& m)
{
    return std::string(m.getBuf(), m.size());
}

// Turns possibly signed chars into the unsigned bytes Parse takes: a char of -2 becomes 0xFE.
std::vector<uint8_t> u8(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Each value is checked in both directions. The last two rows pin rounding to nearest: 1000.2 lies
// closer to 1000.0 and 1000.3 closer to 1000.5, while plain truncation would give 0x63D0 for both.
// Exact comparison works because a float holds each expected result exactly.
TEST(UserCmdHalf, EdgeValuesAndTheirBytes)
{
    const struct
    {
        float value;
        uint16_t half;
        float back;
    } cases[] = {
        {1.0f, 0x3C00, 1.0f},
        {0.0f, 0x0000, 0.0f},
        {-2.0f, 0xC000, -2.0f},
        {0.5f, 0x3800, 0.5f},
        {65504.0f, 0x7BFF, 65504.0f},                           // the largest half
        {std::ldexp(1.0f, -24), 0x0001, std::ldexp(1.0f, -24)}, // the smallest subnormal
        {1000.2f, 0x63D0, 1000.0f},                             // the half's step is 0.5 there
        {1000.3f, 0x63D1, 1000.5f},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(usercmd::ToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(usercmd::FromHalf(c.half), c.back) << c.value;
    }
}

TEST(UserCmdRecord, EveryKindRoundTrips)
{
    struct Case
    {
        int32_t kind;
        std::string payload;
    };
    // Payloads are low byte first, with explicit lengths because a zero byte would end a plain
    // literal. The move holds halves 0x3C00, 0xC000 and 0x3800 (1, -2 and 0.5), the area holds 7
    // and -2, and the social action holds 300 (0x012C).
    const Case cases[] = {
        {CUserCmd::kStandby, ""},
        {CUserCmd::kMove, std::string("\x00\x3C\x00\xC0\x00\x38", 6)},
        {CUserCmd::kChgEquip, ""},
        {CUserCmd::kChgArea, std::string("\x07\x00\x00\x00\xFE\xFF\xFF\xFF", 8)},
        {CUserCmd::kSocialAction, std::string("\x2C\x01\x00\x00", 4)},
    };
    for (const Case& c : cases)
    {
        // A 70,000 ms difference keeps its low 16 bits: 4464.
        const std::string record = std::string("\x70\x11", 2) + c.payload + "tail";
        // The kind is given to Create and is not part of the bytes Parse reads, so the record
        // starts at the time difference.
        auto cmd = CUserCmd::Create(c.kind, nullptr);
        ASSERT_NE(cmd, nullptr) << c.kind;
        const std::vector<uint8_t> in = u8(record);
        // Parse returns the bytes it used, which is how a reader finds the next record. The
        // trailing "tail" must stay unread: an area record uses 10 of its 14 bytes.
        EXPECT_EQ(cmd->Parse(in.data(), int(in.size())), int(2 + c.payload.size())) << c.kind;
        EXPECT_EQ(cmd->time(), 4464) << c.kind;
        EXPECT_EQ(cmd->kind(), c.kind);
        if (c.kind == CUserCmd::kMove)
        {
            // Played moves have no body: the target is what was read.
            auto* move = static_cast<CUcMove*>(cmd.get());
            EXPECT_EQ(move->target()[0], 1.0f);
            EXPECT_EQ(move->target()[1], -2.0f);
            EXPECT_EQ(move->target()[2], 0.5f);
            continue;
        }
        xmem out(__FILE__, __LINE__, "test", 16, 16);
        cmd->Serialize(out);
        // The output is compared without the kind byte, as Serialize writes just the difference
        // and the payload.
        EXPECT_EQ(bytesOf(out), record.substr(0, 2 + c.payload.size())) << c.kind;
    }
    auto area = CUserCmd::Create(CUserCmd::kChgArea, nullptr);
    // The first two bytes are a zero time difference. The second value, -2, shows that the sign
    // survives.
    const std::vector<uint8_t> in = u8(std::string("\0\0\x07\x00\x00\x00\xFE\xFF\xFF\xFF", 10));
    ASSERT_EQ(area->Parse(in.data(), int(in.size())), 10);
    EXPECT_EQ(static_cast<CUcChgArea*>(area.get())->first(), 7);
    EXPECT_EQ(static_cast<CUcChgArea*>(area.get())->second(), -2);
    // Kinds run from 0 to 4, so 5 and -1 are the nearest values outside and must give null.
    EXPECT_EQ(CUserCmd::Create(5, nullptr), nullptr);
    EXPECT_EQ(CUserCmd::Create(-1, nullptr), nullptr);
}

TEST(UserCmdRecord, ShortOrNonFiniteRecordsFail)
{
    // A result of 0 means refused; otherwise it is the record's length. The short rows stop one
    // byte before the 8, 10 and 6 bytes that a move, an area change and a social action need. A
    // half whose exponent bits are all set is not finite: 0x7E00, 0x7C00 and 0xFC00 each spoil one
    // coordinate. The last row has the same length with finite values and passes, so the value
    // alone causes those refusals.
    const struct
    {
        int32_t kind;
        std::string record;
        int result;
    } cases[] = {
        {CUserCmd::kStandby, "", 0},
        {CUserCmd::kStandby, "\x01", 0},
        {CUserCmd::kStandby, std::string("\x01\x00", 2), 2},
        {CUserCmd::kMove, std::string("\x01\x00\x00\x3C\x00\x3C\x00", 7), 0},
        {CUserCmd::kChgArea, std::string("\x01\x00\x01\x00\x00\x00\x02\x00\x00", 9), 0},
        {CUserCmd::kSocialAction, std::string("\x01\x00\x01\x00\x00", 5), 0},
        // NaN, +infinity and -infinity in x, y and z.
        {CUserCmd::kMove, std::string("\x01\x00\x00\x7E\x00\x3C\x00\x3C", 8), 0},
        {CUserCmd::kMove, std::string("\x01\x00\x00\x3C\x00\x7C\x00\x3C", 8), 0},
        {CUserCmd::kMove, std::string("\x01\x00\x00\x3C\x00\x3C\x00\xFC", 8), 0},
        {CUserCmd::kMove, std::string("\x01\x00\x00\x3C\x00\x3C\x00\x3C", 8), 8},
    };
    for (const auto& c : cases)
    {
        auto cmd = CUserCmd::Create(c.kind, nullptr);
        const std::vector<uint8_t> in = u8(c.record);
        // An empty vector's data pointer is unspecified, so the empty case passes null explicitly.
        EXPECT_EQ(cmd->Parse(in.empty() ? nullptr : in.data(), int(in.size())), c.result)
            << c.kind << " of " << c.record.size() << " bytes";
    }
    // A null buffer must be refused even when the length given would be enough for a move.
    auto cmd = CUserCmd::Create(CUserCmd::kMove, nullptr);
    EXPECT_EQ(cmd->Parse(nullptr, 8), 0);
}

TEST(UserCmdMove, DirectionChangeThresholds)
{
    // |p - step.prior| <= p * 0.013 + 0.00001 keeps the direction: about
    // 9.3 degrees for long vectors.
    const float deg = float(M_PI) / 180.0f;
    // With p as the product of the two lengths, a step of 1 after 5 gives p = 5 and a limit of
    // 0.06501. At 9 degrees the difference is 5 - 5 cos 9 = 0.0616, which keeps the direction; at
    // 9.6 degrees it is 0.0700, a change. For two lengths of 0.001, p is 0.000001, so the constant
    // 0.00001 outweighs the difference at 30 degrees.
    const struct
    {
        float stepAngleDeg;
        float stepLen, priorLen;
        bool changed;
    } cases[] = {
        {0, 1, 5, false},
        {9.0f, 1, 5, false},
        {9.6f, 1, 5, true},
        {20, 1, 5, true},
        {180, 1, 5, true},
        {90, 0, 5, false},           // no step: unchanged
        {90, 1, 0, false},           // nothing before: unchanged
        {30, 0.001f, 0.001f, false}, // too small to tell
    };
    for (const auto& c : cases)
    {
        // The prior vector lies along x and the step is turned from it in the x-z plane, so the
        // angle between them is exactly stepAngleDeg.
        const float prior[3] = {c.priorLen, 0, 0};
        const float a = c.stepAngleDeg * deg;
        const float step[3] = {c.stepLen * std::cos(a), 0, c.stepLen * std::sin(a)};
        EXPECT_EQ(CUcMove::DirectionChanged(step, prior), c.changed)
            << c.stepAngleDeg << " deg, " << c.stepLen << " after " << c.priorLen;
    }
}
} // namespace
