// The state machine's message bytes: the server's eight orders read from
// short, exact and long payloads (a short one gives nothing, a text stops
// at its zero or the payload's end), and the "M0" and "_SendSkillState"
// records written byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamelib/fsm/ksfsmmsgs.h"

namespace
{
// Shifts an unsigned copy, so a negative value gives its two's complement bytes, lowest first:
// i32(-3) is FD FF FF FF.
std::string i32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}
// Lowest byte first here too: u16(0x1234) is 34 12.
std::string u16(uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }

// A payload copied into a buffer of exactly its size, so that the sanitizer
// sees any read past its end.
struct Payload
{
    std::vector<char> bytes;
    explicit Payload(const std::string& s) : bytes(s.begin(), s.end()) {}
    // An empty payload is handed over as a null pointer with size 0, so the text readers below are
    // tried with null as well.
    const char* data() const { return bytes.empty() ? nullptr : bytes.data(); }
    size_t size() const { return bytes.size(); }
};
} // namespace

// Each reader gets every length from zero to one byte under its need, then its exact need, then a
// longer payload. This pins the length check on both sides: too strict fails on the exact case,
// too loose on the one before it.
TEST(FsmMessages, ShortPayloadsGiveNothingAndExactOnesAreRead)
{
    struct Case
    {
        const char* what;
        size_t fields; // bytes the reader needs
        std::function<bool(const char*, size_t)> read;
    };
    const std::vector<Case> cases = {
        {"_stocAIEvent", 4, [](const char* d, size_t n) { return fsmnet::ReadAIEvent(d, n).has_value(); }},
        {"_StartEmiiterAtk", 8, [](const char* d, size_t n) { return fsmnet::ReadEmitterAtk(d, n).has_value(); }},
        {"_SetTriggerTmP", 16, [](const char* d, size_t n) { return fsmnet::ReadTriggerTime(d, n).has_value(); }},
        {"_stocCreateEff", 8, [](const char* d, size_t n) { return fsmnet::ReadCreateEff(d, n).has_value(); }},
        {"_stocAwaitState", 4, [](const char* d, size_t n) { return fsmnet::ReadAwaitState(d, n).has_value(); }},
    };
    // Twenty bytes: four integers and a four-byte tail. The longest reader needs 16, so even that
    // one sees surplus bytes in the long case.
    const std::string bytes = i32(7) + i32(8) + i32(9) + i32(10) + "tail";
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.read(nullptr, 0)) << c.what;
        for (size_t n = 1; n < c.fields; ++n)
        {
            Payload p(bytes.substr(0, n));
            EXPECT_FALSE(c.read(p.data(), p.size())) << c.what << " with " << n << " bytes";
        }
        Payload exact(bytes.substr(0, c.fields));
        EXPECT_TRUE(c.read(exact.data(), exact.size())) << c.what;
        Payload longer(bytes);
        EXPECT_TRUE(c.read(longer.data(), longer.size())) << c.what;
    }
}

TEST(FsmMessages, FieldsAreLittleEndianIntegers)
{
    // The third value has four different bytes, sent as 04 03 02 01, so a wrong byte order cannot
    // pass unnoticed. The negative step shows that the fields are signed.
    Payload trigger(i32(1500) + i32(-3) + i32(0x01020304) + i32(1));
    auto t = fsmnet::ReadTriggerTime(trigger.data(), trigger.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->interval, 1500);
    EXPECT_EQ(t->step, -3);
    EXPECT_EQ(t->limit, 0x01020304);
    EXPECT_EQ(t->start, 1);

    Payload atk(i32(42) + i32(-1));
    auto a = fsmnet::ReadEmitterAtk(atk.data(), atk.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->emitterId, 42);
    EXPECT_EQ(a->argument, -1);

    Payload eff(i32(12) + i32(-7));
    auto e = fsmnet::ReadCreateEff(eff.data(), eff.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(fsmnet::CreateEffScript(*e), "EffMgr.CreateEff(12,-7);");

    // The reader returns an optional, and an empty one never equals -1. The check therefore proves
    // that -1 is read as a value and not taken for a failed read.
    Payload await(i32(-1));
    EXPECT_EQ(fsmnet::ReadAwaitState(await.data(), await.size()), -1);
}

TEST(FsmMessages, TextsStopAtTheirZeroOrThePayloadsEnd)
{
    struct Case
    {
        std::string payload;
        std::string text;
    };
    // Texts with a zero inside are built with an explicit length, since a plain literal would end
    // at the zero. "Group1", the zero and "junk" make 11 bytes.
    const std::vector<Case> cases = {
        {std::string("Group1\0junk", 11), "Group1"},
        {"NoTerminator", "NoTerminator"},
        {std::string("\0abc", 4), ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        Payload p(c.payload);
        EXPECT_EQ(fsmnet::ReadSkillGroupName(p.data(), p.size()), c.text);
        // The AI event's name follows its integer.
        Payload ai(i32(5) + c.payload);
        // For the empty text the payload is just the four integer bytes, and the read must still
        // succeed with an empty name.
        auto msg = fsmnet::ReadAIEvent(ai.data(), ai.size());
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->value, 5);
        EXPECT_EQ(msg->name, c.text);
    }
}

TEST(FsmMessages, TheFaceOrderCarriesADecimalRoleId)
{
    struct Case
    {
        std::string payload;
        std::optional<int32_t> role;
    };
    // An empty optional means that no role could be read, which keeps bad text apart from a real
    // number. Both ends of the 32-bit range are accepted, and one past the upper end is refused
    // rather than wrapped or clamped.
    const std::vector<Case> cases = {
        {std::string("1234\0", 5), 1234},
        {"1234", 1234},   // no terminator: the payload's end
        {" -56x", -56},   // blanks, a sign, and junk after the digits
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt}, // beyond 32 bits
        {"99999999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
    {
        Payload p(c.payload);
        EXPECT_EQ(fsmnet::ReadFaceRole(p.data(), p.size()), c.role) << c.payload;
    }
}

TEST(FsmMessages, TheSyncRecordHoldsHalvesRoundedToNearestEven)
{
    struct Case
    {
        const char* what;
        fsmnet::SyncRecord record;
        std::string bytes;
    };
    // The expected halves can be worked out by hand. 90 is 1.40625 x 64, so the exponent field is
    // 6 + 15 = 21 and the fraction 0.40625 x 1024 = 416, which gives 0x55A0.
    fsmnet::SyncRecord player;
    player.sequence = 0x1234;
    player.index = 5;
    player.x = 1.0f;
    player.y = -2.0f;
    player.z = 0.1f; // 0x2E66 after rounding
    player.yaw = 90.0f;
    // Halves between 2048 and 4096 are 2 apart, which makes odd numbers ties. 65504 is the largest
    // finite half, 0x7BFF; 65520 lies midway to 65536 and rounds to infinity, 0x7C00. The index -1
    // is written as 0xFFFF.
    fsmnet::SyncRecord ties = player;
    ties.index = -1;
    ties.x = 2049.0f; // halfway between 2048 and 2050: to the even 2048
    ties.y = 2051.0f; // halfway between 2050 and 2052: to the even 2052
    ties.z = 65504.0f;
    ties.yaw = 65520.0f; // beyond the half range
    // The low end and the signs: -1e6 overflows to negative infinity, 0xFC00, and negative zero
    // keeps its sign bit, 0x8000.
    fsmnet::SyncRecord tiny = player;
    tiny.x = 5.9604645e-8f; // the smallest subnormal half
    tiny.y = 1e-8f;         // below half of it: zero
    tiny.z = -1e6f;
    tiny.yaw = -0.0f;
    // The npc flag appends the two factors as halves, so the record grows from 12 to 16 bytes.
    fsmnet::SyncRecord npc = player;
    npc.npc = true;
    npc.factor1 = 0.5f;
    npc.factor2 = 1.0f;
    const std::vector<Case> cases = {
        {"player", player, u16(0x1234) + u16(5) + u16(0x3C00) + u16(0xC000) + u16(0x2E66) + u16(0x55A0)},
        {"ties", ties, u16(0x1234) + u16(0xFFFF) + u16(0x6800) + u16(0x6802) + u16(0x7BFF) + u16(0x7C00)},
        {"tiny", tiny, u16(0x1234) + u16(5) + u16(0x0001) + u16(0x0000) + u16(0xFC00) + u16(0x8000)},
        {"npc", npc,
         u16(0x1234) + u16(5) + u16(0x3C00) + u16(0xC000) + u16(0x2E66) + u16(0x55A0) + u16(0x3800) + u16(0x3C00)},
    };
    for (const Case& c : cases)
    {
        // The buffer is four bytes larger than the longest record, so out[n] below is inside it
        // for the npc record too. The 0xAA fill makes a write just past the end visible.
        uint8_t out[fsmnet::kNpcSyncRecordSize + 4];
        std::memset(out, 0xAA, sizeof out);
        const size_t n = fsmnet::WriteSyncRecord(c.record, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.what;
        EXPECT_EQ(out[n], 0xAA) << c.what << ": nothing written past the record";
    }
}

TEST(FsmMessages, TheSkillReportIsTenBytes)
{
    uint8_t out[fsmnet::kSkillStateSize];
    fsmnet::WriteSkillState(-2, 0x11223344, 7, out);
    // The whole array is compared, so this also fixes kSkillStateSize at 2 + 4 + 4 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), u16(0xFFFE) + i32(0x11223344) + i32(7));
}
