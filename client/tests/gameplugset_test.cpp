// Role game plugs through the real script engine: gml roles whose plugs are
// script variables (or, for a native role class, script values), the cache
// of a plug set, the slot addressed last, and every miss reading as 0.
#include <gtest/gtest.h>

#include <string>

#include "item.h"
#include "itemclass.h"
#include "roleplugs.h"
#include "windebug.h"

namespace
{
using GP = GamePlugSet;

// A native role that offers its "buff" plug as a property (its script value
// of the slot's id), not as a variable, and counts how often it is asked.
class PropRole : public Item
{
    LUMO_SCRIPT_CLASS(PropRole, "PropRole", Item, Item)

public:
    // An ask is counted before the plug is looked at, so asked also grows on a miss. While buff is
    // null the question falls through to Item's own lookup, which lets one object first offer
    // nothing and later offer a plug.
    script::CFUNRESULT script_getvalue(int id) override
    {
        if (id == script::ScrivoObject::hascord("buff"))
        {
            ++asked;
            if (buff)
                return script::CFUNRESULT(VREF(buff.get()));
        }
        return Item::script_getvalue(id);
    }
    script::VREFT<Item> buff;
    int asked = 0;
};

// A native plug described by a member table: methods of whole numbers,
// one that answers through a Ret, and one that gives way to a procedure of
// the same name.
class NativePlug : public Item
{
    LUMO_SCRIPT_CLASS(NativePlug, "NativePlug", Item, Item)
    SCRIVO_MEMBER_TABLE(NativePlug, Item)

public:
    // Counted by get, word and late but not by huge, so four calls can leave it at 3. It tells a
    // test whether a native member ran or a script procedure took its place.
    int calls = 0;
};

// The table is a function-local static, built on the first call and then shared by all objects of
// the class. The members keep no state of their own for that reason: each is handed the object to
// work on as its first argument.
const script::MemberTable& NativePlug::scriptMemberTable()
{
    using M = script::Members<NativePlug>;
    // The number from huge is 2^32 + 7, which does not fit in 32 bits. It shows what is left when
    // an answer is narrowed to int32_t.
    static const script::MemberTable t = script::MemberTable::make<NativePlug, Item>({
        M::method("get", [](NativePlug& p, long id) { return ++p.calls, id * 2; }),
        M::method("word",
                  [](NativePlug& p, script::MemberArgs&) { return ++p.calls, script::Ret::text("17"); }),
        M::method(
            "late", [](NativePlug& p) { return ++p.calls, 5L; }, script::MemberTier::AfterProcedure),
        M::method("huge", [](NativePlug&) { return 0x100000007L; }),
    });
    return t;
}

// A class below it that dispatches one member by hand.
class HandPlug : public NativePlug
{
public:
    // Without this override the inherited clone would be used, and that one knows nothing of
    // HandPlug and its dispatch.
    script::ScrivoObject* clone(const char*, unsigned) override { return new HandPlug(); }
    // get is answered here with a fixed 99, whatever its argument, and calls stays as it is; other
    // ids go on to NativePlug. A get(21) that reads 42 would mean that the member table was asked
    // before this override.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("get"))
            return script::CFUNRESULT(VREF(new script::LongObject(99L)));
        return NativePlug::script_callfunc(id, args, extra);
    }
};

class GamePlugSetTest : public roletest::RoleRulesTest
{
protected:
    // This static function hides the base's, which would not run unless called by name. The two
    // classes must be registered before a test's script says new PropRole or new NativePlug.
    static void SetUpTestSuite()
    {
        RoleRulesTest::SetUpTestSuite();
        script::ScrivoObject::addClass("PropRole", new PropRole());
        script::ScrivoObject::addClass("NativePlug", new NativePlug());
    }
};

TEST_F(GamePlugSetTest, SlotNamesAndTheirIds)
{
    // The position in this list is the slot's index. If PLUG_NUM grows without a new name here,
    // the last entries are null and the comparison fails.
    const char* names[GP::PLUG_NUM] = {"user",  "ruser",  "buff",     "pack",    "map",       "GameDo",
                                       "wteam", "dtload", "partsmgr", "bodyfsm", "skillpoint"};
    GP plugs(att());
    for (int i = 0; i < GP::PLUG_NUM; ++i)
    {
        EXPECT_STREQ(GP::SlotName(i), names[i]);
        EXPECT_EQ(GP::SlotId(i), script::ScrivoObject::hascord(names[i])) << names[i];
        EXPECT_NE(plugs.GetPlug(i), nullptr) << names[i];
    }
    // kOwn is no named slot: it stands for the role itself, so methods of the role can be called
    // the same way as those of its plugs.
    EXPECT_EQ(plugs.GetPlug(GP::kOwn), att());
}

TEST_F(GamePlugSetTest, CallsReachTheSlotsPlugWithTheirArguments)
{
    answer("att.user", "get rolescp.CuLife", 700);
    // The key holds the method and its first argument only; the call below passes 1 and 100 and
    // still gets 17.
    answer("att", "RandMinMax 1", 17);
    GP plugs(att());
    EXPECT_EQ(plugs.CallByName(GP::kUser, "get", script::ARGS("rolescp.CuLife")), 700);
    EXPECT_EQ(plugs.CallById(GP::kOwn, script::idOf("RandMinMax"), script::ARGS(1, 100)), 17);
    // Three arguments of mixed kind, whole numbers and a real, are added one by one. The recorded
    // text has to keep their order and the fraction of -2.5.
    script::ARGS three;
    three.add(100L);
    three.add(35L);
    three.add(-2.5);
    EXPECT_EQ(plugs.CallByName(GP::kPartsmgr, "addup", three), 0); // no answer: 0
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kPack, "clear"), 0);
    EXPECT_EQ(plugs.RunProc("OnPveIn", GP::kOwn), 0);
    answer("att.map", "CreatedNpc 12", 3);
    EXPECT_EQ(plugs.RunProcArgs("CreatedNpc", script::ARGS(12), GP::kMap), 3);
    // Calls without a prepared answer are recorded too, so this list also proves that addup, clear
    // and OnPveIn arrived although they read 0.
    const std::vector<std::string> expected = {"att.user.get(rolescp.CuLife)",
                                               "att.RandMinMax(1,100)",
                                               "att.partsmgr.addup(100,35,-2.5)",
                                               "att.pack.clear()",
                                               "att.OnPveIn()",
                                               "att.map.CreatedNpc(12)"};
    EXPECT_EQ(calls(), expected);
}

TEST_F(GamePlugSetTest, AMissingPlugReadsZeroAndIsLookedUpAgain)
{
    answer("att.buff", "get 3078", 1);
    // keptBuff holds on to the plug while the role's variable is null, so that the very same plug
    // can be put back later.
    run("var keptBuff = att.buff; att.buff = null;");
    GP plugs(att());
    for (int id : {3078, 3079, 3080})
        EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(id)), 0) << id;
    EXPECT_EQ(plugs.GetPlug(GP::kBuff), nullptr);
    // The answer for 3078 was prepared, so the zeros above come from the missing plug and not from
    // a plug that had nothing to say.
    EXPECT_TRUE(callsOf("att.buff").empty());
    // The cache stayed empty: the next call finds the plug now there.
    run("att.buff = keptBuff;");
    EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(3078)), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"att.buff.get(3078)"});
}

TEST_F(GamePlugSetTest, APlugFoundIsKeptUntilTheSetIsCleared)
{
    // This plug records itself as other.user, so the log tells which of the two plugs a call went
    // to.
    run("var other = plugOf(\"other\", \"user\");");
    GP plugs(att());
    plugs.CallByName(GP::kUser, "get", script::ARGS("Energy"));
    run("att.user = other;"); // a new plug in the variable: the set keeps the one it found
    plugs.CallByName(GP::kUser, "get", script::ARGS("Energy"));
    // Clear drops the plugs found so far and takes the role to look them up on. Only after it does
    // the set see the new value of att.user.
    plugs.Clear(att());
    plugs.CallByName(GP::kUser, "get", script::ARGS("Energy"));
    const std::vector<std::string> expected = {"att.user.get(Energy)", "att.user.get(Energy)",
                                               "other.user.get(Energy)"};
    EXPECT_EQ(calls(), expected);
}

TEST_F(GamePlugSetTest, APlugOfferedAsTheRolesValueIsUsedAndCached)
{
    run("var pr = new PropRole; var valueBuff = plugOf(\"value\", \"buff\");");
    auto* propRole = object<PropRole>("pr");
    ASSERT_NE(propRole, nullptr);
    // Only 3064 has an answer. The later 0 for 3065 therefore comes from the plug itself, as the
    // recorded call shows, and not from a failed lookup.
    answer("valueBuff", "get 3064", 1);

    GP plugs(propRole);
    EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(3064)), 0); // nothing offered yet
    EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(3064)), 0);
    EXPECT_EQ(propRole->asked, 2); // a miss is asked again on every call

    propRole->buff = object<Item>("valueBuff");
    EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(3064)), 1);
    EXPECT_EQ(plugs.CallByName(GP::kBuff, "get", script::ARGS(3065)), 0);
    EXPECT_EQ(propRole->asked, 3); // found once, then cached
    EXPECT_EQ(calls(), (std::vector<std::string>{"value.buff.get(3064)", "value.buff.get(3065)"}));
    // Lets go of the script's plug, which the role would otherwise still refer to after the test.
    propRole->buff = nullptr;
}

TEST_F(GamePlugSetTest, CallLastUsesTheSlotAddressedLast)
{
    // A set that has not been used yet has index 0, which is the user slot, so CallLast works even
    // before any other call. Later each call by slot moves the index, and a RunProc on kOwn counts
    // as well: GetRoleType goes to the role and not to bodyfsm.
    GP fresh(def());
    EXPECT_EQ(fresh.LastIndex(), 0);
    fresh.CallLast(script::idOf("clear"), script::Argument());
    GP plugs(def());
    plugs.CallByName(GP::kBodyfsm, "IsStateOr", script::ARGS("231;232"));
    plugs.CallLast(script::idOf("ClearSet"), script::ARGS(234));
    plugs.RunProc("DelGamePlug", GP::kOwn);
    plugs.CallLast(script::idOf("GetRoleType"), script::Argument());
    const std::vector<std::string> expected = {"def.user.clear()", "def.bodyfsm.IsStateOr(231;232)",
                                               "def.bodyfsm.ClearSet(234)", "def.DelGamePlug()",
                                               "def.GetRoleType()"};
    EXPECT_EQ(calls(), expected);
}

TEST_F(GamePlugSetTest, NoValueAFailureAndAnUnknownMethodAllReadZero)
{
    // The class has one method for each way to read a number: nothing returns no value, broken
    // fails on a member of null, and the last two return reals. Reals are cut towards zero, so
    // -7.5 reads -7, where rounding down would give -8.
    run("class Odd Item { void nothing() { } void broken() { var a = null; return a.b.c; }\n"
        "    void real() { return 2.75; } void negative() { return -7.5; } }\n"
        "att.user = new Odd;");
    GP plugs(att());
    struct Case
    {
        const char* method;
        int32_t expected;
    } cases[] = {{"nothing", 0}, {"broken", 0}, {"unknownMethod", 0}, {"real", 2}, {"negative", -7}};
    for (const Case& c : cases)
        EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, c.method), c.expected) << c.method;
    EXPECT_EQ(plugs.RunProc("nothing", GP::kUser), 0);
    EXPECT_EQ(plugs.RunProc("noSuchProcedure", GP::kUser), 0);
    // Starts at a value that no method here returns, to show that RunProcReal leaves its output
    // alone when there is no value. The bool result is the only way to tell that case from a true
    // 0.
    double real = -1;
    EXPECT_FALSE(plugs.RunProcReal("nothing", script::Argument(), GP::kUser, real));
    EXPECT_EQ(real, -1);
    EXPECT_TRUE(plugs.RunProcReal("real", script::Argument(), GP::kUser, real));
    EXPECT_EQ(real, 2.75);
}

TEST_F(GamePlugSetTest, NativePlugsAnswerAsTheirDispatchersDo)
{
    run("var native = new NativePlug; att.user = native;");
    auto* native = object<NativePlug>("native");
    ASSERT_NE(native, nullptr);
    GP plugs(att());
    EXPECT_EQ(plugs.CallByName(GP::kUser, "get", script::ARGS(21)), 42);
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, "word"), 17);
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, "late"), 5);
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, "huge"), 7); // the low 32 bits
    // get, word and late each counted once; huge does not count.
    EXPECT_EQ(native->calls, 3);
    // A procedure of the object's own stands before an after-procedure member.
    native->scripttxt("void late() { return 8; }");
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, "late"), 8);
    // Still 3: the script procedure ran in place of the native member.
    EXPECT_EQ(native->calls, 3);

    script::VREFT<HandPlug> hand(new HandPlug());
    att()->setVar("user", hand.get());
    // The set still holds the first plug, so without Clear the calls would go on reaching the
    // NativePlug.
    plugs.Clear(att());
    EXPECT_EQ(plugs.CallByName(GP::kUser, "get", script::ARGS(21)), 99); // its own dispatcher first
    // The procedure added above belongs to the other object only, so here the member from the
    // base's table answers again.
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kUser, "late"), 5);
}

TEST_F(GamePlugSetTest, AnIndexOutOfRangeFailsTheAssertionAndAnswersZero)
{
    std::string traced;
    // The sink refers to the local string, so it has to be taken out again before the test
    // returns.
    platform_win::SetDebugOutputSink([&](std::string_view gbk) { traced.append(gbk); });
    GP plugs(att());
    for (int index : {-2, GP::PLUG_NUM, 1000})
    {
        // Emptied for each index, so a trace left by an earlier one cannot satisfy the check
        // below.
        traced.clear();
        EXPECT_EQ(plugs.GetPlug(index), nullptr) << index;
        EXPECT_EQ(plugs.CallByNameNoArgs(index, "GetRoleType"), 0) << index;
        EXPECT_EQ(plugs.RunProc("OnPveIn", index), 0) << index;
        EXPECT_NE(traced.find("i>=0 && i<PLUG_NUM"), std::string::npos) << index;
    }
    // The bad index was the last addressed: CallLast fails the same way.
    EXPECT_EQ(plugs.CallLast(script::idOf("GetRoleType"), script::Argument()), 0);
    platform_win::SetDebugOutputSink({});
    EXPECT_TRUE(calls().empty());
}

TEST_F(GamePlugSetTest, ARoleWithoutScriptObjectHasNoPlugs)
{
    // With no role there is nothing to look a plug up on, so kOwn is null as well and calls end in
    // 0 instead of reaching an object.
    GP plugs(nullptr);
    EXPECT_EQ(plugs.GetPlug(GP::kOwn), nullptr);
    EXPECT_EQ(plugs.GetPlug(GP::kUser), nullptr);
    EXPECT_EQ(plugs.CallByNameNoArgs(GP::kOwn, "GetRoleType"), 0);
    EXPECT_EQ(plugs.RunProc("OnPveIn", GP::kOwn), 0);
}
} // namespace
