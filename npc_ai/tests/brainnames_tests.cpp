// The script names of the brain ("AI") and the proxy ("AIProxy"): every
// name answers through exactly its entries (method, read, write), the
// network names through netFun, a name the brain does not take through the
// item base, and a name both classes know runs each class's own branch.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "brain/newai4.h"
#include "lumofile.h"
#include "npcscript.h"
#include "scrivomembers.h"

namespace
{
// The names filled when the plug-in loads, in their order (two of them twice).
const char* const kLoadNames[] = {
    "ProbRet",
    "ProbRetMax",
    "RangeRet",
    "SelRand",
    "UseAct",
    "RunPlan",
    "SETBODYID",
    "loadai",
    "getaivar",
    "IsOutMap",
    "getplayernum",
    "settimer",
    "setact",
    "setactmust",
    "settarget2",
    "settarget2_cansee",
    "SelfThink",
    "MapFun",
    "COnDead",
    "ChgArea",
    "doacttest",
    "setactprob",
    "VisionField",
    "EnableVisionEvt",
    "TurnRate",
    "SetMyPos",
    "resetactprob",
    "setuserdb",
    "AIEvtTo",
    "AddAIEvt",
    "LookAtBone",
    "LookTarActs",
    "MastCtrlAI",
    "MastCtrl_InputToPlan",
    "SetUserId",
    "SetAIMap",
    "setaiproxy",
    "WalkAct",
    "TurnAct",
    "dbgrun",
    "dbgdebug",
    "dbgrunplan",
    "getdata",
    "AddIdleSeq",
    "LogPlan",
    "VisualSeq",
    "KsMapDel",
    "target",
    "aiv5",
    "AddAction",
    "SetScePhy",
    "GetByUID",
    "IsPlayer",
    "IsPlayerHitMe",
    "WhoHitMe",
    "scriptpath",
    "SelfDecision",
    "RunSeq",
    "NpcPos",
    "NpcDir",
    "AIEName",
    "AIEWorld",
    "AIEGroupInfo",
    "BodyData",
    "BodyDataPriority",
    "RestProb",
    "SeekHelpProb",
    "HungerSpeed",
    "ThirstySpeed",
    "UseHonor",
    "SafeLimit",
    "ViewRadius",
    "DecisionMode",
    "SetFlockInfo",
    "AddSafe",
    "AddHate",
    "GetSafe",
    "GetNpcID",
    "SetPhyMgr",
    "MyTarget",
    "GetEvent",
    "HasEvent",
    "EvtFilter",
    "ScriptEvtProperty",
    "SeeEnemyAddHate",
    "CreateAIEEvent",
    "SetNpcPri",
    "AILog",
    "DelCreatedEvt",
    "ClearHate",
    "SetNpcEmergency",
    "SetHasFight",
    "StopCurAct",
    "AddAIESeq",
    "RequestAIESeq",
    "HitStatTm",
    "HitSum",
    "TaoPaoDian1",
    "TaoPaoDian2",
    "TaoPaoDian",
    "NpcPos",
    "NpcDir",
    "TargetInFan",
    "SvScript",
    "SetAttackControl",
    "SetNpcAttacking",
    "CurSpace",
    "ChgSpace",
    "RushTurnAng",
    "SIMV4",
    "Sys_MapDiff",
    "Sys_BeiDong",
    "Sys_CurPlan",
    "Sys_ShanGuang",
    "Sys_YinBao",
    "Sys_MaBi",
    "Sys_State",
    "Sys_MaBiXianJing",
    "Sys_FenNu",
    "Sys_QiJue",
    "Sys_ShuiMian",
    "UseData",
    "mem",
    "hasmem",
    "StopWhileBeHit",
    "bimianpengzhuang",
    "kuozhanbanjing",
    "AllEvt",
    "RecvEvts",
    "OnFreezeAct",
    "randomrun",
    "newai",
    "postevt",
    "PushIntent",
    "GetMaxIntent",
    "HasIntent",
    "ClearIntent",
    "SeqMaxCnt",
    "AlwaysStopCurAct",
    "AutoSwitchAct",
    "UseActTm",
    "DebugDoAct",
    "DebugAdjDir",
    "DebugMovPos",
    "DebugFaceToPos",
    "DebugSeeEnemy",
    "DebugSubChg",
    "StartActRec",
    "StopActRec",
    "SaveActRec",
};

// Which entries of the brain answer each of them: M method, R read, W write.
struct Answering
{
    // Letters stand in the order M, R, W, because EntriesOf appends in that order and the strings
    // are compared as they are: a row written "WR" would not match a name that has both entries.
    // Empty means no entry at all.
    const char* entries;
    std::vector<const char*> names;
};
// Expected side of both table tests. "NpcPos" and "NpcDir" come twice in kLoadNames and once here,
// as a name repeated in these rows fails the first test. "TaoPaoDian" is filled at load but has no
// entry, hence its row with no letters. A new entry of the brain needs its name here or in
// kFirstUseReads, or the walk over t.entries() fails.
const Answering kAnswering[] = {
    {"M",
     {
         "ProbRet",
         "ProbRetMax",
         "RangeRet",
         "SelRand",
         "UseAct",
         "RunPlan",
         "SETBODYID",
         "loadai",
         "getaivar",
         "IsOutMap",
         "getplayernum",
         "settimer",
         "setact",
         "setactmust",
         "settarget2",
         "settarget2_cansee",
         "SelfThink",
         "MapFun",
         "COnDead",
         "ChgArea",
         "doacttest",
         "setactprob",
         "VisionField",
         "TurnRate",
         "SetMyPos",
         "resetactprob",
         "setuserdb",
         "AIEvtTo",
         "AddAIEvt",
         "LookAtBone",
         "LookTarActs",
         "MastCtrlAI",
         "MastCtrl_InputToPlan",
         "SetUserId",
         "SetAIMap",
         "setaiproxy",
         "WalkAct",
         "TurnAct",
         "dbgrun",
         "dbgdebug",
         "dbgrunplan",
         "getdata",
         "AddIdleSeq",
         "LogPlan",
         "VisualSeq",
         "KsMapDel",
         "AddAction",
         "SetScePhy",
         "GetByUID",
         "IsPlayer",
         "IsPlayerHitMe",
         "RunSeq",
         "AIEWorld",
         "AddHate",
         "GetSafe",
         "GetNpcID",
         "GetEvent",
         "HasEvent",
         "EvtFilter",
         "ScriptEvtProperty",
         "CreateAIEEvent",
         "SetNpcPri",
         "AILog",
         "DelCreatedEvt",
         "ClearHate",
         "SetNpcEmergency",
         "SetHasFight",
         "StopCurAct",
         "AddAIESeq",
         "RequestAIESeq",
         "TargetInFan",
         "SvScript",
         "SetAttackControl",
         "SetNpcAttacking",
         "ChgSpace",
         "Sys_State",
         "mem",
         "hasmem",
         "RecvEvts",
         "OnFreezeAct",
         "randomrun",
         "postevt",
         "PushIntent",
         "GetMaxIntent",
         "HasIntent",
         "ClearIntent",
         "SeqMaxCnt",
         "StartActRec",
         "StopActRec",
         "SaveActRec",
     }},
    {"MRW",
     {
         "AIEName",      "AIEGroupInfo",    "BodyData",         "BodyDataPriority", "RestProb",
         "SeekHelpProb", "HungerSpeed",     "ThirstySpeed",     "UseHonor",         "ViewRadius",
         "DecisionMode", "SeeEnemyAddHate", "TaoPaoDian1",      "TaoPaoDian2",      "CurSpace",
         "RushTurnAng",  "UseData",         "AlwaysStopCurAct", "AutoSwitchAct",    "UseActTm",
     }},
    {"MW",
     {
         "EnableVisionEvt",
         "target",
         "SafeLimit",
         "SetFlockInfo",
         "AddSafe",
         "SetPhyMgr",
     }},
    {"MR",
     {
         "WhoHitMe",
     }},
    {"RW",
     {
         "HitStatTm",
         "StopWhileBeHit",
         "bimianpengzhuang",
         "kuozhanbanjing",
         "newai",
         "DebugDoAct",
         "DebugAdjDir",
         "DebugMovPos",
         "DebugFaceToPos",
         "DebugSeeEnemy",
         "DebugSubChg",
     }},
    {"R",
     {
         "MyTarget",
         "HitSum",
         "Sys_MapDiff",
         "Sys_BeiDong",
         "Sys_CurPlan",
         "Sys_ShanGuang",
         "Sys_YinBao",
         "Sys_MaBi",
         "Sys_MaBiXianJing",
         "Sys_FenNu",
         "Sys_QiJue",
         "Sys_ShuiMian",
         "AllEvt",
     }},
    {"W",
     {
         "aiv5",
         "scriptpath",
         "SelfDecision",
         "NpcPos",
         "NpcDir",
         "SIMV4",
     }},
    {"",
     {
         "TaoPaoDian",
     }},
};

// The reads filled at their first use.
const char* const kFirstUseReads[] = {"PlanID", "CurPlan", "PlanTimeOut", "RunMode"};

// The network messages the brain answers.
const char* const kMessages[] = {"NewAIEvt", "AiSwitchG", "AiSwitchAtk", "AiSwitchCd", "AiFade",
                                 "AITar",    "LookTar",   "SAICMD",      "DelMyEvt",   "AIAtk0",
                                 "AIAtk1",   "airotr",    "airott"};

// The proxy's names: methods only.
const char* const kProxyNames[] = {"getaivar",     "dbgsetvar", "setfsm",     "setaction", "setposemgr",
                                   "SetPosMgr",    "setphy",    "SetObjType", "SETBODYID", "AIEWorld",
                                   "AIEGroupInfo", "EnterArea", "NoAI",       "ImSelf"};

// The entries of the table that answer the name, of the kinds asked.
std::string EntriesOf(const script::MemberTable& t, const char* name, const std::string& kinds = "MRW")
{
    // Lookup goes by the name's code and the kind of entry, so one name may own up to three
    // entries. "AIEName" gives "MRW" with the default kinds and "RW" when the method is not asked
    // for.
    const int id = script::idOf(name);
    std::string out;
    if (kinds.find('M') != std::string::npos && t.find(id, script::MemberKind::Method))
        out += 'M';
    if (kinds.find('R') != std::string::npos && t.find(id, script::MemberKind::Get))
        out += 'R';
    if (kinds.find('W') != std::string::npos && t.find(id, script::MemberKind::Set))
        out += 'W';
    return out;
}

// The letters of entries that are among kinds.
std::string Only(const char* entries, const std::string& kinds)
{
    // Keeps the order of entries, which makes the result comparable with EntriesOf for the same
    // kinds: "MW" with "RW" gives "W", and "M" with "RW" gives an empty string, meaning that
    // neither a read nor a write may exist.
    std::string out;
    for (const char* c = entries; *c; ++c)
        if (kinds.find(*c) != std::string::npos)
            out += *c;
    return out;
}

// Works in both directions: the names are looked up in the table, then the table's entries are
// looked up among the names gathered in listed. A missing entry fails the first half, one added
// without being listed here fails the second. Methods are compared in a test of their own further
// down.
TEST(BrainNames, EveryNameIsReadAndWrittenThroughExactlyItsEntries)
{
    const script::MemberTable& t = NewAI4::scriptMemberTable();
    std::set<std::string> listed;
    for (const Answering& row : kAnswering)
        for (const char* name : row.names)
        {
            EXPECT_EQ(EntriesOf(t, name, "RW"), Only(row.entries, "RW")) << name;
            EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
        }
    for (const char* name : kFirstUseReads)
    {
        // All three kinds are asked here, so a method or a write under one of these names fails as
        // well. The names must join listed before the table is walked, since their entries are in
        // it.
        EXPECT_EQ(EntriesOf(t, name), "R") << name;
        listed.insert(name);
    }
    // Every name filled at load is one of them, and the brain has no others.
    for (const char* name : kLoadNames)
        EXPECT_TRUE(listed.count(name)) << name;
    for (const script::MemberEntry& e : t.entries())
        EXPECT_TRUE(listed.count(e.name)) << e.name << " is not a name of the brain";
    // Distinct names have distinct codes, so no entry shadows another.
    std::set<int> codes;
    // The texts in listed are distinct, so a failed insert means that two different names share a
    // code; a lookup by code could then answer one name with the other's entry.
    for (const std::string& name : listed)
        EXPECT_TRUE(codes.insert(script::idOf(name)).second) << name;
    EXPECT_EQ(EntriesOf(t, "TaoPaoDian"), "");
}

// The same two-way check for the proxy's table, which is separate from the brain's: "SETBODYID",
// "getaivar", "AIEWorld" and "AIEGroupInfo" stand in both without conflict.
TEST(BrainNames, TheProxysNamesAreMethods)
{
    const script::MemberTable& t = CAIProxy::scriptMemberTable();
    std::set<std::string> listed;
    for (const char* name : kProxyNames)
    {
        EXPECT_EQ(EntriesOf(t, name), "M") << name;
        listed.insert(name);
    }
    for (const script::MemberEntry& e : t.entries())
        EXPECT_TRUE(listed.count(e.name)) << e.name << " is not a name of the proxy";
}

class BrainNamesRun : public NpcScript
{
protected:
    // Script variables are cleared while the window still exists, so before the base's TearDown.
    // _v is among them because Eval may have left an object in it. The script folder is shared by
    // the brains: left set, the "f/" of one test would still be in force in the next.
    void TearDown() override
    {
        Run("ai = null; p = null; band = null; _v = null;");
        NpcScript::TearDown();
        NewAI4::ScriptFolder().clear();
    }
    // Builds a group with the proxy and the brain, and puts an item "kid" inside the brain for the
    // find call of the item base. Both are copied to window variables so that scripts can say ai
    // and p. No pose or world registry is set up. Null means that there is no brain, and each
    // caller asserts on that.
    NewAI4* MakeBrain()
    {
        Run("band = new Item { setgroup(1); p = new AIProxy; ai = new AI { kid = new Item { name = \"kid\"; "
            "}; }; };"
            "p = band.p; ai = band.ai;");
        window->update();
        proxy = Var<CAIProxy>("p");
        NewAI4* ai = Var<NewAI4>("ai");
        if (proxy && ai)
        {
            EXPECT_TRUE(ai->SetAIProxy(proxy));
        }
        return ai;
    }
    // The value passes through the window variable _v and comes back as text, so a comparison that
    // holds reads "1". A second call replaces the value of the first.
    std::string Eval(const std::string& expr)
    {
        Run("_v = " + expr + ";");
        return Text("_v");
    }
    CAIProxy* proxy = nullptr;
};

// Messages have no entry in the member table, while netFun answers 1 for each of them. For the
// other names the expected value comes from calling ItemIo::netFun by its qualified name, which
// skips the brain's override. "ProbRet" shows that a script method is not a message, and
// "CreateAIEEvt" is not the listed "CreateAIEEvent".
TEST_F(BrainNamesRun, NetworkNamesGoThroughNetFunOnly)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    const script::MemberTable& t = NewAI4::scriptMemberTable();
    for (const char* name : kMessages)
    {
        EXPECT_EQ(EntriesOf(t, name), "") << name;
        // Taken (and, from no connection, dropped) by the brain.
        EXPECT_EQ(ai->netFun(script::idOf(name), nullptr, nullptr), 1) << name;
    }
    // Any other name is the item base's.
    for (const char* name : {"TaoPaoDian", "CreateAIEEvt", "ProbRet"})
        EXPECT_EQ(ai->netFun(script::idOf(name), nullptr, nullptr),
                  ai->ItemIo::netFun(script::idOf(name), nullptr, nullptr))
            << name;
}

// Each kind of access falls back on its own: a name with a write entry and no read entry is
// written by the brain and read by the item base, and the reverse. Where the base takes a write,
// the value ends up in a script variable of the same name, so hasVar tells which of the two
// handled it.
TEST_F(BrainNamesRun, NamesTheBrainDoesNotTakeReachTheItemBase)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // A method of the item base.
    EXPECT_EQ(Eval("ai.find(\"kid\") == ai.kid"), "1");
    // "TaoPaoDian" without a digit: a call finds nothing, a write becomes
    // the brain's variable and a read then finds it.
    EXPECT_EQ(Eval("ai.TaoPaoDian == null"), "1");
    EXPECT_TRUE(ai->script_getvalue(script::idOf("TaoPaoDian")).IsCall() ==
                ai->Item::script_getvalue(script::idOf("TaoPaoDian")).IsCall());
    Run("ai.TaoPaoDian = \"1,2,3\";");
    EXPECT_TRUE(ai->hasVar("TaoPaoDian"));
    EXPECT_EQ(Eval("ai.TaoPaoDian"), "1,2,3");
    // A write-only name reads through the base, a read-only one writes
    // through it (and the brain's read still answers first).
    Run("ai.scriptpath = \"f/\";");
    EXPECT_EQ(NewAI4::ScriptFolder(), "f/");
    EXPECT_EQ(Eval("ai.scriptpath == null"), "1");
    // Set from C++, because a script has no write entry for it. The script's 9 then goes into a
    // variable beside the field: both values exist at once, and a read gives the field's 4.
    ai->data.mapDiff = 4;
    Run("ai.Sys_MapDiff = 9;");
    EXPECT_TRUE(ai->hasVar("Sys_MapDiff"));
    EXPECT_EQ(ai->data.mapDiff, 4);
    EXPECT_EQ(Eval("ai.Sys_MapDiff"), "4");
    // Written, "NpcPos" is the brain's; read, the base's.
    Run("ai.NpcPos = 3;");
    EXPECT_FALSE(ai->hasVar("NpcPos"));
    EXPECT_EQ(Eval("ai.NpcPos == null"), "1");
}
} // namespace

namespace
{
// The same rows, now for calls. "HitStatTm", with "RW", has to give an empty string here, so a
// method added to it fails just as one removed from "ProbRet" does.
TEST(BrainNames, EveryNameIsCalledThroughExactlyItsMethods)
{
    const script::MemberTable& t = NewAI4::scriptMemberTable();
    for (const Answering& row : kAnswering)
        for (const char* name : row.names)
            EXPECT_EQ(EntriesOf(t, name, "M"), Only(row.entries, "M")) << name;
    for (const char* name : kFirstUseReads)
        EXPECT_EQ(EntriesOf(t, name, "M"), "") << name;
}

// What runs depends on the object and not on the name alone. On the proxy "SETBODYID" stores its
// argument as the user id; on the brain, called without one, it sets bodyBound and leaves the
// proxy's 7 as it was.
TEST_F(BrainNamesRun, ANameBothClassesKnowRunsEachClasssOwnBranch)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    Run("p.SETBODYID(7);");
    EXPECT_EQ(proxy->gameData.GetUid(), 7);
    EXPECT_FALSE(ai->bodyBound) << "the proxy's branch marks no brain";
    Run("ai.SETBODYID();");
    EXPECT_TRUE(ai->bodyBound);
    EXPECT_EQ(proxy->gameData.GetUid(), 7);
    // The escape points with a digit are the brain's own.
    Run("ai.TaoPaoDian1 = \"1,2,3\";");
    // With the digit the name has a write entry, so no variable appears, and the text is turned
    // into numbers: "1,2,3" comes back as "1.0,2.0,3.0". The plain "TaoPaoDian" is an ordinary
    // variable and gives back "1,2,3" as written.
    EXPECT_FALSE(ai->hasVar("TaoPaoDian1"));
    EXPECT_EQ(Eval("ai.TaoPaoDian1"), "1.0,2.0,3.0");
}
TEST_F(BrainNamesRun, AScriptFolderWrittenOnOneBrainIsEveryBrains)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    Run("other = new AI;");
    NewAI4* other = Var<NewAI4>("other");
    ASSERT_NE(other, nullptr);
    const std::string text = "var origin = \"the folder\";";
    File made;
    // The file is made under the folder's name, while LoadAIScript gets the bare file name, so the
    // load depends on the folder that the next line writes on ai, not on other.
    made.createFileByPointBuf("namesfolder/namesfolder.gml", text.data(), int(text.size()));
    Run("ai.scriptpath = \"namesfolder/\";");
    EXPECT_TRUE(other->LoadAIScript("namesfolder.gml", false)) << "the other brain looks in the folder";
    script::VREF origin = other->getOwnVar("origin");
    ASSERT_TRUE(origin);
    EXPECT_EQ(std::string(static_cast<const char*>(origin->to_string())), "the folder");
    // Takes the file out again under its full name, so that later tests do not find it. other is
    // cleared here as well, because the fixture's TearDown does not know that variable.
    File::removeFromeMem("namesfolder/namesfolder.gml");
    Run("other = null;");
}
} // namespace
