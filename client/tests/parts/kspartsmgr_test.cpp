// The parts manager of a character: parts from the role's parts database,
// damage by part and type, the overflow message to the group and the
// reaction of the instances that hear it, and its script vocabulary.
#include <gtest/gtest.h>

#include <cmath>

#include "iomsg.h"
#include "partsfixture.h"

using namespace partsfixture;

namespace
{
// Adds to the parts tree a character with its manager, and helpers that stand in for the two ways
// in: script calls and received group messages.
class PartsMgrTest : public PartsTree
{
protected:
    void SetUp() override
    {
        PartsTree::SetUp();
        makeCharacter();
    }
    // The group calls of one name the character sent.
    std::vector<Sent> sentOf(const std::string& function) const
    {
        // Copies the matching entries in the order they were sent, so an index picks the first,
        // second and later message of that name.
        std::vector<Sent> out;
        for (const Sent& s : character->sent)
            if (s.function == function)
                out.push_back(s);
        return out;
    }
    // Feeds a payload straight to the manager's network entry. Empty data is passed as a null
    // pointer with length 0, the hardest form of an empty message. The message only points into
    // data, which must stay alive during the call.
    long receive(const char* function, const std::string& data)
    {
        IOMSG msg;
        msg.name = function;
        msg.data = data.data();
        msg.length = int32_t(data.size());
        return parts->netFun(script::idOf(function), data.empty() ? nullptr : data.data(), &msg);
    }
    // True means that the call gave no script error, not that anything was added: an unknown part
    // also returns true.
    bool addUp(int32_t part, int32_t type, double amount, const char* method = "AddUp")
    {
        script::ARGS args{long(part)};
        args.add(long(type));
        args.add(amount);
        return !call(method, args).isError();
    }
};

// The parts are looked up through the role's database name, so body id 7 ends with the name and
// the two parts of the fixture.
TEST_F(PartsMgrTest, SetBodyIdLoadsEachPartOfTheRolesDatabaseOnce)
{
    EXPECT_FALSE(setBodyId(7).isError());
    EXPECT_EQ(parts->BodyId(), 7);
    EXPECT_EQ(parts->DbName(), kPartsDb);
    ASSERT_EQ(parts->PartCount(), 2u);
    KsPart* head = parts->FindPart(1);
    KsPart* tail = parts->FindPart(2);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(head->ResistRows().size(), 2u);
    EXPECT_EQ(tail->ResistRows().size(), 1u);
    EXPECT_EQ(tail->AmountCount(), 0u);
    // One accumulator per type; the second row of type 1 is not bound.
    EXPECT_EQ(head->AmountCount(), 13u);
    ASSERT_NE(head->FindAmount(1), nullptr);
    EXPECT_FLOAT_EQ(head->FindAmount(1)->MaxAt(), 10);
    EXPECT_FLOAT_EQ(head->GetResist(1), 0);

    // Running it again adds no parts.
    EXPECT_FALSE(call("TestInit", script::ARGS(kPartsDb)).isError());
    EXPECT_FALSE(call("TestInit", script::ARGS(kPartsDb)).isError());
    EXPECT_EQ(parts->PartCount(), 2u);
    // The same object as before, not an equal new one, so a repeated load keeps the sums a part
    // has already gathered.
    EXPECT_EQ(parts->FindPart(1), head);
}

TEST_F(PartsMgrTest, SetBodyIdNeedsTheCallsDataAndAUsableDatabaseName)
{
    // Without the call's data the manager reports an error and a message box, and must leave both
    // the part list and the body id as they were.
    EXPECT_TRUE(setBodyId(7, false).isError());
    EXPECT_EQ(parts->PartCount(), 0u);
    EXPECT_EQ(parts->BodyId(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("KsPartsMgr SETBODYID 数据为空"), std::string::npos);

    // "ab" is no database name; a role without a row has none.
    for (int32_t role : {8, 9})
    {
        // An unusable database name is not a script error, unlike the case above: the call
        // succeeds and simply loads nothing.
        EXPECT_FALSE(setBodyId(role).isError()) << role;
        EXPECT_EQ(parts->PartCount(), 0u) << role;
    }
}

// The first two fours make 8, below the maximum of 10, and stay silent. The third makes 12, which
// sends one message and runs the script once.
TEST_F(PartsMgrTest, AnOverflowTellsTheGroupAndRunsTheOutsideScript)
{
    ASSERT_FALSE(setBodyId(7).isError());
    EXPECT_TRUE(addUp(1, 1, 4));
    EXPECT_TRUE(addUp(1, 1, 4));
    EXPECT_TRUE(sentOf("_stocPartsAmount").empty());
    EXPECT_EQ(var("over1"), 0);
    EXPECT_TRUE(addUp(1, 1, 4));
    const std::vector<Sent> sent = sentOf("_stocPartsAmount");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].exceptSelf);
    // The payload is 12 bytes: the part at 0, the type at 4 and the sum as a float at 8. The sum
    // is the 12 actually reached, not the maximum of 10.
    ASSERT_EQ(sent[0].data.size(), 12u);
    EXPECT_EQ(readI32(sent[0].data, 0), 1);
    EXPECT_EQ(readI32(sent[0].data, 4), 1);
    EXPECT_FLOAT_EQ(readF32(sent[0].data, 8), 12);
    EXPECT_EQ(var("over1"), 1);

    // Outside scripts of 3 characters or fewer send and run nothing; their
    // own operation still ran.
    EXPECT_TRUE(addUp(1, 10, 5));
    EXPECT_TRUE(addUp(1, 8, 5));
    EXPECT_EQ(sentOf("_stocPartsAmount").size(), 1u);
    // This 2 was set by the row's CurAt operation after the sum was cleared, which shows that the
    // operation does not depend on the length of the outside script.
    EXPECT_FLOAT_EQ(parts->FindPart(1)->FindAmount(10)->CurAt(), 2);

    // A part the manager does not have.
    EXPECT_TRUE(addUp(55, 1, 100));
    EXPECT_EQ(tracesWith("Addup 没有匹配!").size(), 1u);
    EXPECT_EQ(parts->PartCount(), 2u);
}

TEST_F(PartsMgrTest, TheWholeBodyPartIsMadeOnceOnItsFirstAdd)
{
    ASSERT_FALSE(setBodyId(7).isError());
    // Part 100 is not among the two loaded parts. The manager creates it for this add, and the 20
    // already overflows it.
    EXPECT_TRUE(addUp(100, 1, 20));
    ASSERT_EQ(parts->PartCount(), 3u);
    KsPart* whole = parts->FindPart(100);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->CriticalRows().size(), 1u);
    EXPECT_EQ(var("whole"), 1);
    EXPECT_TRUE(addUp(100, 1, 25));
    EXPECT_EQ(parts->PartCount(), 3u);
    EXPECT_EQ(parts->FindPart(100), whole);
    EXPECT_EQ(var("whole"), 2);
    const std::vector<Sent> sent = sentOf("_stocPartsAmount");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(readI32(sent[1].data, 0), 100);
    // The message carries 25 and not 45, because the first overflow cleared the sum while the part
    // itself was kept.
    EXPECT_FLOAT_EQ(readF32(sent[1].data, 8), 25);
}

// The stop is a gate in AddUp, not in the accumulators. A refused AddUp is a script error and
// leaves the sum at 0, while CDAddUp goes past the gate and overflows as usual.
TEST_F(PartsMgrTest, AddUpIsRefusedWhileStoppedAndCDAddUpStillAdds)
{
    ASSERT_FALSE(setBodyId(7).isError());
    EXPECT_FALSE(call("AMStop").isError());
    EXPECT_FALSE(addUp(1, 1, 10));
    EXPECT_EQ(var("over1"), 0);
    EXPECT_FLOAT_EQ(parts->FindPart(1)->FindAmount(1)->CurAt(), 0);
    EXPECT_TRUE(addUp(1, 1, 10, "CDAddUp"));
    EXPECT_EQ(var("over1"), 1);
    EXPECT_FALSE(call("AMRun").isError());
    EXPECT_TRUE(addUp(1, 1, 10));
    EXPECT_EQ(var("over1"), 2);

    // Fewer than three arguments.
    script::ARGS two(1L);
    two.add(1L);
    EXPECT_TRUE(call("AddUp", two).isError());
    EXPECT_TRUE(call("CDAddUp", two).isError());
}

TEST_F(PartsMgrTest, ThePerPartMethodsCheckTheirArgumentsAndThePart)
{
    ASSERT_FALSE(setBodyId(7).isError());
    AddupAmount* first = parts->FindPart(1)->FindAmount(1);
    ASSERT_NE(first, nullptr);
    struct Row
    {
        const char* method;
        std::vector<long> args;
        bool ok;
    };
    // The rows run in order against the same part, so their effects add up. An unknown part (5 or
    // 9) is an error, but an unknown type (77) on a known part only leaves a trace. AddMaxDt and
    // NextRow are refused when one argument short.
    const Row rows[] = {
        {"MaxAt", {1, 1, 3}, true},          {"MaxAt", {1, 1}, false},         {"MaxAt", {5, 1, 3}, false},
        {"MaxAt", {1, 77, 3}, true},          {"CurAt", {1, 1, 2}, true},       {"CurAt", {9, 1, 2}, false},
        {"AddMaxDt", {1, 1, 10}, false},      {"AddMaxDt", {1, 1, 10, 8}, true}, {"NextRow", {1, 6}, false},
        {"clearAccumulate", {1, 1, 0}, true}, {"clearAccumulate", {1}, false},
    };
    for (const Row& r : rows)
    {
        script::ARGS args;
        for (long v : r.args)
            args.add(v);
        EXPECT_EQ(!call(r.method, args).isError(), r.ok) << r.method << " with " << r.args.size();
    }
    // MaxAt 3, then AddMaxDt 10 held at 8; CurAt 2; switched off.
    EXPECT_FLOAT_EQ(first->MaxAt(), 8);
    EXPECT_FLOAT_EQ(first->CurAt(), 2);
    // Switched off by clearAccumulate with 0, the last successful row of the table.
    EXPECT_FALSE(first->Enabled());
    EXPECT_FALSE(tracesWith("没有类型[77]").empty());

    // The full form takes part, type and row key: type 6 of part 1 moves on to row 7, with that
    // row's maximum of 50.
    script::ARGS next(1L);
    next.add(6L);
    next.add(7L);
    EXPECT_FALSE(call("NextRow", next).isError());
    AddupAmount* sixth = parts->FindPart(1)->FindAmount(6);
    ASSERT_NE(sixth->Row(), nullptr);
    EXPECT_EQ(sixth->Row()->GetInt(4), 7);
    EXPECT_FLOAT_EQ(sixth->MaxAt(), 50);
}

// The receiver drops the fraction of the sum but not that of the maximum, 99.5. So 100.2 reads 100
// and reacts, although 99.9 is above the maximum as a float. The return of 1 means that the
// message was handled, even if it changed nothing.
TEST_F(PartsMgrTest, AReceivedSumIsComparedAsItsWholeNumber)
{
    ASSERT_FALSE(setBodyId(7).isError());
    // 99.9 against 99.5 reads 99: below the maximum.
    EXPECT_EQ(receive("_stocPartsAmount", i32(1) + i32(9) + f32(99.9f)), 1);
    EXPECT_EQ(var("react9"), 0);
    EXPECT_EQ(receive("_stocPartsAmount", i32(1) + i32(9) + f32(100.2f)), 1);
    EXPECT_EQ(var("react9"), 1);
    // The receiver never makes the whole-body part.
    EXPECT_EQ(receive("_stocPartsAmount", i32(100) + i32(1) + f32(50)), 1);
    // A sender creates part 100 on its first add; here the message is only traced and the count
    // stays at 2.
    EXPECT_EQ(parts->PartCount(), 2u);
    EXPECT_EQ(tracesWith("Addup 增加全身性的积累值 100号!").size(), 1u);
    EXPECT_EQ(receive("_stocPartsAmount", i32(3) + i32(1) + f32(50)), 1);
    EXPECT_EQ(tracesWith("Addup 没有匹配!").size(), 1u);
    // A sum beyond the 32-bit range reads as its end; one that is not a
    // number is ignored.
    EXPECT_EQ(receive("_stocPartsAmount", i32(1) + i32(9) + f32(1.9e14f)), 1);
    // The huge sum was held at 2147483647, which is above the maximum, so it reacts once more.
    EXPECT_EQ(var("react9"), 2);
    // Minus infinity is held at the lower end of the range and stays below the maximum. Unlike the
    // NaN that follows, it leaves no "not a number" trace.
    EXPECT_EQ(receive("_stocPartsAmount", i32(1) + i32(9) + f32(-INFINITY)), 1);
    EXPECT_EQ(receive("_stocPartsAmount", i32(1) + i32(9) + f32(std::nanf(""))), 1);
    EXPECT_EQ(var("react9"), 2);
    EXPECT_EQ(tracesWith("sum not a number").size(), 1u);
}

TEST_F(PartsMgrTest, ShortOrEmptyPayloadsAreIgnored)
{
    ASSERT_FALSE(setBodyId(7).isError());
    const std::string full = i32(1) + i32(1) + f32(50);
    // One byte short of the 12 needed. The sum of 50 would be enough for a reaction, so react1
    // staying 0 shows that the message was dropped before it was used.
    EXPECT_EQ(receive("_stocPartsAmount", full.substr(0, 11)), 1);
    EXPECT_EQ(receive("_stocPartsAmount", ""), 1);
    EXPECT_EQ(var("react1"), 0);
    EXPECT_EQ(tracesWith("_stocPartsAmount: 11 bytes, 12 needed").size(), 1u);
    struct Row
    {
        const char* function;
        size_t needed;
    };
    for (const Row& r : {Row{"_stocPartsBreaken", 4}, Row{"_stocPartsDel", 4}, Row{"_ctosPartsBreakenRep", 68}})
    {
        // Each payload is exactly one byte below the needed size, which pins the limit itself: the
        // trace must name the function and the length received.
        EXPECT_EQ(receive(r.function, std::string(r.needed - 1, '\1')), 1) << r.function;
        EXPECT_EQ(tracesWith(std::string(r.function) + ": " + std::to_string(r.needed - 1) + " bytes").size(), 1u)
            << r.function;
    }
    // None of the short messages may cause an answer to the group, not even the request that comes
    // from a client.
    EXPECT_TRUE(character->sent.empty());
    // Other names are the base item's.
    EXPECT_NE(receive("_stocSomethingElse", "x"), 1);
}

// The script always gets a value, never an error, even when the type argument is left out. Two
// full calls and one short one make the three boxes counted below.
TEST_F(PartsMgrTest, GetResistAnswersZeroAndShowsItsNoticeEachCall)
{
    ASSERT_FALSE(setBodyId(7).isError());
    script::ARGS args(1L);
    args.add(1L);
    for (int i = 0; i < 2; ++i)
    {
        script::CFUNRESULT r = call("GetResist", args);
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value()->to_long(), 0);
    }
    script::CFUNRESULT none = call("GetResist", script::ARGS(1L));
    ASSERT_TRUE(none.hasValue());
    EXPECT_EQ(none.value()->to_long(), 0);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes)
        EXPECT_NE(box.text.find("服务器调用GetResist!"), std::string::npos);
}

// Naming the manager makes it reachable as a variable of its character, which is how page scripts
// address it. The variable must be the same object, not another manager.
TEST_F(PartsMgrTest, TheNamedManagerIsItsCharactersVariable)
{
    VREF v = character->getVar("parts");
    ASSERT_TRUE(v);
    EXPECT_EQ(dynamic_cast<KsPartsMgr*>(v.get()), parts);
    EXPECT_STREQ(parts->getName(), "parts");
    script::ARGS two("a");
    two.add("b");
    // The name method takes one argument; two are a script error.
    EXPECT_TRUE(call("name", two).isError());
    EXPECT_FALSE(parts->isVisible());
}

TEST_F(PartsMgrTest, ScriptsOfThePageDriveTheManager)
{
    // The same calls from gml, as the character's script makes them.
    ASSERT_FALSE(setBodyId(7).isError());
    // 6 and 6.5 make 12.5 and overflow once. The stop then takes effect within the same script, so
    // the add of 20 is refused and over1 stays at 1.
    character->lml("parts.AddUp(1, 1, 6); parts.AddUp(1, 1, 6.5); var stopped = parts.AMStop();\n"
                   "var refused = parts.AddUp(1, 1, 20);\n");
    EXPECT_EQ(var("over1"), 1);
    // The half survives: the fractional script number goes into the message as a float, and
    // whole-number reading is left to the receiver.
    EXPECT_FLOAT_EQ(readF32(sentOf("_stocPartsAmount").at(0).data, 8), 12.5f);
    EXPECT_TRUE(parts->Stopped());
}
} // namespace
