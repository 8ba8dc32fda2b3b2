// Step texts: the splitter's syntax, every command's record and the
// counted handle the sequences hold steps by.
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "aiswitches.h"
#include "aiworld/notebox.h"
#include "behavior/aiaction.h"
#include "npchooks.h"

namespace
{
// Gives a step back through Release instead of delete, because a step is counted and may have
// other holders.
struct StepDeleter
{
    void operator()(AIAction* a) const
    {
        if (a)
            a->Release();
    }
};
using Step = std::unique_ptr<AIAction, StepDeleter>;

// Takes over the one reference CreateAction returns. The result is null when the text gives no
// step, so tests can compare it with nullptr.
Step Parse(const char* text)
{
    return Step(AIAction::CreateAction(nullptr, text));
}

// Checks the record's class as well as giving access to its fields: dynamic_cast yields null for
// another class. The reference lives only as long as the step, so callers keep the Step in a named
// variable.
template <class T> T& As(const Step& s)
{
    T* t = dynamic_cast<T*>(s.get());
    EXPECT_NE(t, nullptr);
    return *t;
}

constexpr float kTen = 0.17453279f;

TEST(StepSplit, WordsDurationAndVariables)
{
    // args are the words between commas, duration the number after the first ";", or -1 without
    // one. Spaces before a word are dropped and those after it kept; empty words vanish, so
    // "DoAct,,5," gives two. A variable loses its closing $ but keeps the opening one, which still
    // tells it from a plain word.
    struct Case
    {
        const char* text;
        std::vector<std::string> args;
        int duration;
    } cases[] = {
        {"DoAct,12;2000", {"DoAct", "12"}, 2000},
        {"DoAct,12", {"DoAct", "12"}, -1},
        {"DoAct ,5", {"DoAct ", "5"}, -1},
        {"  MovPos, 1 ,2", {"MovPos", "1 ", "2"}, -1},
        {"DoAct,7,$count$", {"DoAct", "7", "$count"}, -1},
        {"DoAct,$x$,3", {"DoAct", "$x", "3"}, -1},
        {"DoAct,5;300abc", {"DoAct", "5"}, 300},
        {"DoAct,,5,", {"DoAct", "5"}, -1},
        {"RunAway;10;20", {"RunAway"}, 10},
        {"", {}, -1},
    };
    NpcHooks hooks;
    for (const Case& c : cases)
    {
        // Both outputs start with wrong contents, so the checks show that the splitter overwrites
        // them even for the empty text: -1 replaces 0 and "stale" is gone.
        int duration = 0;
        std::vector<std::string> args{"stale"};
        // The empty text splits successfully into no words; refusing it is left to CreateAction.
        EXPECT_TRUE(AIAction::SplitActStr(c.text, duration, args)) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
        EXPECT_EQ(duration, c.duration) << c.text;
    }
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST(StepSplit, SyntaxErrorsShowTheNoteAndGiveNoStep)
{
    // Each text breaks one rule: a variable as the command word, a $ without its partner, a $ in
    // the middle of a word, and a ";" with nothing after it.
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"$x$,5", "第一个参数不能有$"},
        {"DoAct,$x", "$不配对"},
        {"DoAct,ab$x$", "变量中间出现 $"},
        {"DoAct,5;", ";后面没有数据了"},
    };
    for (const Case& c : cases)
    {
        // Fresh hooks per case, so that the single box counted below belongs to this text.
        NpcHooks hooks;
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        ASSERT_EQ(hooks.boxes.size(), 1u) << c.text;
        EXPECT_EQ(hooks.boxes[0], std::string("Act sytex error!\n") + c.text + "\n" + c.message);
        EXPECT_EQ(hooks.captions[0], "Note");
        EXPECT_EQ(hooks.types[0], MB_OK);
    }
}

TEST(StepParse, HeadOfEveryKind)
{
    // Several words share a kind and a name: DoActNow reports "DoAct" and MovPosAf "MovPos", so
    // only the record's other fields tell such variants apart. Some kinds have an empty name,
    // which makes kind the field to go by. instant is 1 or 0 by kind, whatever the arguments.
    struct Case
    {
        const char* text;
        AIActKind kind;
        int instant;
        const char* name;
    } cases[] = {
        {"DoAct,12", AIAct_DoAct, 0, "DoAct"},
        {"DoActNow,12", AIAct_DoAct, 0, "DoAct"},
        {"SetPos,1,2,3", AIAct_SetPos, 1, "SetPos"},
        {"MovPosAf,30,5", AIAct_MovPos, 0, "MovPos"},
        {"CloseObj", AIAct_CloseObj, 0, "CloseObj"},
        {"LeaveObj,max", AIAct_LeaveObj, 0, "LeaveObj"},
        {"SurroundObj,3", AIAct_SurroundObj, 0, "SurroundObj"},
        {"Target,4", AIAct_Target, 1, "Target"},
        {"RunFun,OnGo", AIAct_RunFun, 1, "RunFun"},
        {"FaceTarget", AIAct_FaceTarget, 0, ""},
        {"TurnDir,90", AIAct_TurnDir, 1, ""},
        {"Rush,3,500", AIAct_Rush, 0, "Rush"},
        {"ToArea,3,1,0,1", AIAct_ToArea, 1, "ToArea"},
        {"TurnRate,90", AIAct_TurnRate, 1, ""},
        {"FrontDir,90", AIAct_FrontDir, 1, ""},
        {"SetDir,90", AIAct_SetDir, 1, ""},
        {"ChuanQiang,1", AIAct_ChuanQiang, 1, ""},
        {"FacePos,1,2,3", AIAct_FacePos, 0, ""},
        {"SwitchG,1", AIAct_SwitchG, 1, ""},
        {"SwitchAtk,1,2", AIAct_SwitchAtk, 1, ""},
        {"SwitchCd,1", AIAct_SwitchCd, 1, ""},
        {"Fade,1,2", AIAct_Fade, 1, ""},
        {"Near", AIAct_Near, 1, "Near"},
        {"UseAct,1,2", AIAct_UseAct, 1, "UseAct"},
        {"LookAtTar,1,2", AIAct_LookAtTar, 1, "LookAtTar"},
        {"FaceToAValidDir,4", AIAct_FaceToAValidDir, 0, "FaceToAValidDir"},
        {"AddHate,3,1.5", AIAct_AddHate, 1, "AddHate"},
        {"TargetID,9", AIAct_TargetID, 1, "TargetID"},
        {"RunAway", AIAct_RunAway, 1, ""},
        {"Runaway", AIAct_RunAway, 1, ""},
        {"DecisionMode,2", AIAct_DecisionMode, 1, ""},
        {"RushTurnAng", AIAct_RushTurnAng, 1, "RushTurnAng"},
        {"AdjDir", AIAct_AdjDir, 0, "AdjDir"},
    };
    NpcHooks hooks;
    for (const Case& c : cases)
    {
        Step s = Parse(c.text);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(s->kind, c.kind) << c.text;
        EXPECT_EQ(s->instant, c.instant) << c.text;
        EXPECT_STREQ(s->name, c.name) << c.text;
        EXPECT_EQ(s->refCount, 1) << c.text;
        // None of the texts has a ";" part, so the duration stays at -1.
        EXPECT_EQ(s->duration, -1) << c.text;
    }
    // Checked once after the loop: no accepted command may leave a log line or a box.
    EXPECT_TRUE(hooks.logs.empty());
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST(StepParse, DoActIdsParametersAndFailures)
{
    NpcHooks hooks;
    Step a = Parse("DoAct,12;2000");
    auto& d = As<AIActDoAct>(a);
    EXPECT_EQ(d.actId, 12);
    EXPECT_EQ(d.actParam, 0);
    EXPECT_EQ(d.now, 0);
    EXPECT_EQ(a->duration, 2000);

    Step now = Parse("DoActNow,4,9");
    EXPECT_EQ(As<AIActDoAct>(now).now, 1);
    EXPECT_EQ(As<AIActDoAct>(now).actParam, 9);

    // The splitter delivers "$count"; the record keeps the name without the $, and the number
    // stays 0.
    Step var = Parse("DoAct,7,$count$");
    EXPECT_EQ(As<AIActDoAct>(var).actParamVar, "count");
    EXPECT_EQ(As<AIActDoAct>(var).actParam, 0);

    // For this word the second argument goes to rotFactor instead of actParam, which stays 0.
    Step rot = Parse("DoActRotK,7,0.5");
    EXPECT_FLOAT_EQ(As<AIActDoAct>(rot).rotFactor, 0.5f);
    EXPECT_EQ(As<AIActDoAct>(rot).actParam, 0);

    // Three arguments: the parameter is not read.
    Step three = Parse("DoAct,7,5,6");
    EXPECT_EQ(As<AIActDoAct>(three).actParam, 0);
    EXPECT_FLOAT_EQ(As<AIActDoAct>(three).rotFactor, 1.0f);

    // The act id cannot be a variable. The log shows the word as the splitter left it, "$x"
    // without the closing $.
    EXPECT_EQ(Parse("DoAct,$x$"), nullptr);
    EXPECT_TRUE(hooks.Logged("DoAct 参数不对，数据库[]中不存在动作 $x"));
    hooks.Reset();
    // With no argument at all the general message about an unknown definition appears, not the one
    // about the act id.
    EXPECT_EQ(Parse("DoAct"), nullptr);
    EXPECT_TRUE(hooks.Logged("AIAction::AIAction 不认识的动作定义DoAct"));
}

TEST(StepParse, PositionsOfSetPosAndMovPos)
{
    // mode 0 is a point in localPos, 1 an angle with a distance, 2 a random place. The angle 30 is
    // stored as written, not converted to radians. "rand,6" sets the radius and leaves dist 0,
    // while "rand" alone sets dist to -1. A fourth argument is accepted when it is "*"; a number
    // there logs the count message, yet a step with a zero position still results.
    struct Case
    {
        const char* text;
        int mode;
        float x, y, z, angle, dist, radius;
        int random, turn, style;
        bool countMessage;
    } cases[] = {
        {"MovPos,3.50,0,-2.00;4000", 0, 3.5f, 0, -2, 0, 0, 0, 0, 1, 1, false},
        {"MovPosAf,30,5", 1, 0, 0, 0, 30, 5, 0, 0, 1, 2, false},
        {"MovPos,rand,6", 2, 0, 0, 0, 0, 0, 6, 1, 1, 1, false},
        {"MovPos,rand", 2, 0, 0, 0, 0, -1, 0, 1, 1, 1, false},
        {"MovPos,1,2,3,4", 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, true},
        {"MovPos,1,0,2,*", 0, 1, 0, 2, 0, 0, 0, 0, 1, 1, false},
        {"MovPos,near", 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, false},
        {"MovPosNoTurn,1,2,3", 0, 1, 2, 3, 0, 0, 0, 0, 0, 1, false},
        {"MovPosDNoTurn,1,2,3", 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        // Made anew for each text, since a message left from an earlier case would spoil the check
        // for false.
        NpcHooks hooks;
        Step s = Parse(c.text);
        ASSERT_NE(s, nullptr) << c.text;
        auto& m = As<AIActMovPos>(s);
        EXPECT_EQ(m.pos.mode, c.mode) << c.text;
        EXPECT_FLOAT_EQ(m.pos.localPos.x, c.x) << c.text;
        EXPECT_FLOAT_EQ(m.pos.localPos.y, c.y) << c.text;
        EXPECT_FLOAT_EQ(m.pos.localPos.z, c.z) << c.text;
        EXPECT_FLOAT_EQ(m.pos.polarAngle, c.angle) << c.text;
        EXPECT_FLOAT_EQ(m.pos.polarDist, c.dist) << c.text;
        EXPECT_FLOAT_EQ(m.pos.randomRadius, c.radius) << c.text;
        EXPECT_EQ(m.pos.random, c.random) << c.text;
        EXPECT_EQ(m.turn, c.turn) << c.text;
        EXPECT_EQ(m.moveStyle, c.style) << c.text;
        EXPECT_EQ(hooks.Logged("AIAction::AIAction MovPos 参数个数不对 "), c.countMessage) << c.text;
    }
    // The table has no column for the duration, so its first text is parsed once more for it.
    Step mov = Parse("MovPos,3.50,0,-2.00;4000");
    EXPECT_EQ(mov->duration, 4000);

    NpcHooks hooks;
    // "nc" in the place of y sets keepHeight and leaves y at 0; x and z are still read from the
    // first and third argument.
    Step nc = Parse("SetPos,1,nc,2");
    EXPECT_EQ(As<AIActSetPos>(nc).keepHeight, 1);
    EXPECT_FLOAT_EQ(As<AIActSetPos>(nc).pos.localPos.x, 1.0f);
    EXPECT_FLOAT_EQ(As<AIActSetPos>(nc).pos.localPos.y, 0.0f);
    EXPECT_FLOAT_EQ(As<AIActSetPos>(nc).pos.localPos.z, 2.0f);
    Step rnd = Parse("SetPos,rand");
    EXPECT_EQ(As<AIActSetPos>(rnd).pos.mode, 2);
    EXPECT_FLOAT_EQ(As<AIActSetPos>(rnd).pos.polarDist, -1.0f);
    // Has to come before the next text, which does log.
    EXPECT_TRUE(hooks.logs.empty());
    // Two numbers are no full position: the count is logged, but the step exists and keeps mode 0.
    Step two = Parse("SetPos,1,2");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(As<AIActSetPos>(two).pos.mode, 0);
    EXPECT_TRUE(hooks.Logged("AIAction::AIAction SetPos 参数个数不对 "));
}

TEST(StepParse, ExtraFieldsByCommand)
{
    NpcHooks hooks;
    // One argument is an angle in degrees, stored in radians; three are a point, and useAngle
    // tells which of the two fields holds.
    Step setDir = Parse("SetDir,90");
    EXPECT_EQ(As<AIActSetDir>(setDir).useAngle, 1);
    EXPECT_FLOAT_EQ(As<AIActSetDir>(setDir).angle, 90 * 3.14159f / 180);
    Step setDirPt = Parse("SetDir,1,2,3");
    EXPECT_EQ(As<AIActSetDir>(setDirPt).useAngle, 0);
    EXPECT_FLOAT_EQ(As<AIActSetDir>(setDirPt).dirPoint.z, 3.0f);

    Step adj = Parse("AdjDir");
    EXPECT_EQ(As<AIActAdjDir>(adj).adjA, 1);
    EXPECT_EQ(As<AIActAdjDir>(adj).adjB, 0);
    // With five arguments the second is adjB and the last is the offset's z; useOffset marks that
    // an offset was given.
    Step adj5 = Parse("AdjDir,2,3,4,5,6");
    EXPECT_EQ(As<AIActAdjDir>(adj5).useOffset, 1);
    EXPECT_EQ(As<AIActAdjDir>(adj5).adjB, 3);
    EXPECT_FLOAT_EQ(As<AIActAdjDir>(adj5).offset.z, 6.0f);

    // Three coordinates are enough; tolerance and turn act are optional and default to 0 and -1.
    Step face = Parse("FacePos,1,2,3");
    EXPECT_FLOAT_EQ(As<AIActFacePos>(face).tolerance, 0.0f);
    EXPECT_EQ(As<AIActFacePos>(face).turnActId, -1);
    Step face5 = Parse("FacePos,1,2,3,0.5,44");
    EXPECT_FLOAT_EQ(As<AIActFacePos>(face5).tolerance, 0.5f);
    EXPECT_EQ(As<AIActFacePos>(face5).turnActId, 44);

    Step close = Parse("CloseObj");
    EXPECT_FLOAT_EQ(As<AIActCloseObj>(close).dist, 4.0f);
    Step close2 = Parse("CloseObj,2.5,1");
    EXPECT_FLOAT_EQ(As<AIActCloseObj>(close2).dist, 2.5f);
    EXPECT_EQ(As<AIActCloseObj>(close2).closeMode, 1);

    // The word "max" sets a flag, where a number would set the distance.
    Step leaveMax = Parse("LeaveObj,max");
    EXPECT_EQ(As<AIActLeaveObj>(leaveMax).toMax, 1);
    Step leave = Parse("LeaveObj,7");
    EXPECT_FLOAT_EQ(As<AIActLeaveObj>(leave).dist, 7.0f);

    Step faceT = Parse("FaceTarget");
    EXPECT_FLOAT_EQ(As<AIActFaceTarget>(faceT).tolerance, 0.0f);
    Step faceT2 = Parse("FaceTarget,3,0.2");
    EXPECT_EQ(As<AIActFaceTarget>(faceT2).faceParam, 3);
    EXPECT_FLOAT_EQ(As<AIActFaceTarget>(faceT2).tolerance, 0.2f);

    // The two commands convert with different values of pi, 3.14159 and 3.1415927. They lie about
    // 0.0000027 apart, more than the four float steps (about 0.000001 here) that EXPECT_FLOAT_EQ
    // allows, so one constant cannot serve both.
    Step turn = Parse("TurnDir,180");
    EXPECT_FLOAT_EQ(As<AIActAngle>(turn).angle, 3.14159f);
    Step rate = Parse("TurnRate,180");
    EXPECT_FLOAT_EQ(As<AIActAngle>(rate).angle, 3.1415927f);
    // Without an argument the angle is a quarter turn.
    Step rushAng = Parse("RushTurnAng");
    EXPECT_FLOAT_EQ(As<AIActAngle>(rushAng).angle, 1.5707964f);

    Step near = Parse("Near");
    EXPECT_FLOAT_EQ(As<AIActDist>(near).dist, -1.0f);
    Step valid = Parse("FaceToAValidDir,2.5");
    EXPECT_FLOAT_EQ(As<AIActDist>(valid).dist, 2.5f);

    // A word that is no number becomes 0 but keeps its place, so the ids after it do not shift.
    Step use = Parse("UseAct,3,x,5");
    EXPECT_EQ(As<AIActUseAct>(use).actIds, (std::vector<int32_t>{3, 0, 5}));

    Step look = Parse("LookAtTar,-1,4");
    EXPECT_EQ(As<AIActLookAtTar>(look).enable, 0);
    EXPECT_EQ(As<AIActLookAtTar>(look).lookParam, 4);

    Step fun = Parse("RunFun,OnGo");
    EXPECT_EQ(As<AIActRunFun>(fun).funName, "OnGo");

    Step rush = Parse("RushAf,3,500,1.5");
    EXPECT_EQ(As<AIActRush>(rush).rushActId, 3);
    EXPECT_EQ(As<AIActRush>(rush).minTime, 500);
    EXPECT_FLOAT_EQ(As<AIActRush>(rush).rushValue, 1.5f);
    EXPECT_EQ(As<AIActRush>(rush).moveStyle, 2);
    // A single argument is not read: the act id stays 0 although the text says 3, and rushValue is
    // -1.
    Step rush1 = Parse("Rush,3");
    EXPECT_EQ(As<AIActRush>(rush1).rushActId, 0);
    EXPECT_FLOAT_EQ(As<AIActRush>(rush1).rushValue, -1.0f);
    EXPECT_EQ(As<AIActRush>(rush1).moveStyle, 1);

    // An area id and a point, with an optional fifth argument for the timeout, which is 2000
    // without it.
    Step area = Parse("ToArea,3,1,0,1");
    EXPECT_EQ(As<AIActToArea>(area).areaId, 3);
    EXPECT_FLOAT_EQ(As<AIActToArea>(area).areaPos.z, 1.0f);
    EXPECT_EQ(As<AIActToArea>(area).timeout, 2000);
    Step area5 = Parse("ToArea,3,1,0,1,500");
    EXPECT_EQ(As<AIActToArea>(area5).timeout, 500);

    // The three commands share a record but not the reading of the sign: -2 switches ChuanQiang
    // off and SwitchG on. SwitchAtk keeps its second argument as it is, sign included.
    Step wall = Parse("ChuanQiang,-2");
    EXPECT_EQ(As<AIActSwitch>(wall).enable, 0);
    Step g = Parse("SwitchG,-2");
    EXPECT_EQ(As<AIActSwitch>(g).enable, 1);
    Step atk = Parse("SwitchAtk,1,-7");
    EXPECT_EQ(As<AIActSwitch>(atk).enable, 1);
    EXPECT_EQ(As<AIActSwitch>(atk).value, -7);

    Step hate = Parse("AddHate,3,1.5");
    EXPECT_EQ(As<AIActAddHate>(hate).objId, 3);
    EXPECT_FLOAT_EQ(As<AIActAddHate>(hate).hate, 1.5f);
    // Only the form with two arguments is read; with three the step is still made, but objId stays
    // 0.
    Step hate3 = Parse("AddHate,3,1.5,2");
    EXPECT_EQ(As<AIActAddHate>(hate3).objId, 0);

    Step mode = Parse("DecisionMode,2");
    EXPECT_EQ(As<AIActDecisionMode>(mode).mode, 2);
    EXPECT_TRUE(hooks.logs.empty());
}

TEST(StepParse, WordsThatGiveNoStep)
{
    // traced tells whether the refusal logs the unknown-definition line. It does for unknown
    // words, where case counts ("runaway" against "RunAway"), and for known ones with too few
    // arguments; the last four words give no step without that line.
    struct Case
    {
        const char* text;
        bool traced;
    } cases[] = {
        {"runaway", true},       {"Walk,1", true},          {"FacePos,1,2", true},
        {"TurnDir", true},       {"FaceToAValidDir", true}, {"RestoreTili", false},
        {"ShowEffect,3", false}, {"UseNuQi", false},        {"MapFun,x", false},
    };
    for (const Case& c : cases)
    {
        NpcHooks hooks;
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_EQ(hooks.Logged("AIAction::AIAction 不认识的动作定义"), c.traced) << c.text;
        EXPECT_TRUE(hooks.boxes.empty()) << c.text;
    }
    EXPECT_EQ(Parse(nullptr), nullptr);
    EXPECT_EQ(Parse(""), nullptr);
    // Spaces and commas alone leave no word, so this is refused like the empty text.
    EXPECT_EQ(Parse(" , ,"), nullptr);
}

TEST(StepRef, CopiesCountAndTheLastReleaseFrees)
{
    const long before = AIAction::LiveCount();
    {
        // CreateAction returns a step already counted once, and Adopt takes that reference over
        // without adding one; that is why the first copy makes it 2.
        AIActionRef a = AIActionRef::Adopt(AIAction::CreateAction(nullptr, "RunAway"));
        ASSERT_TRUE(a);
        EXPECT_EQ(AIAction::LiveCount(), before + 1);
        AIActionRef b = a;
        EXPECT_EQ(a->refCount, 2);
        {
            // Starts empty and is then assigned, so assignment is tested as well as copying. The
            // end of the block takes the count from 3 back to 2.
            AIActionRef c;
            c = b;
            EXPECT_EQ(a->refCount, 3);
        }
        EXPECT_EQ(a->refCount, 2);
        // Empties a, so the count has to be read through b from here on.
        a.Reset();
        EXPECT_EQ(b->refCount, 1);
        EXPECT_EQ(AIAction::LiveCount(), before + 1);
    }
    EXPECT_EQ(AIAction::LiveCount(), before);
}

TEST(NoteBoxText, CutAtAGbkCharacterBoundary)
{
    NpcHooks hooks;
    std::string longAscii(2000, 'a');
    NoteBox("%s", longAscii.c_str());
    ASSERT_EQ(hooks.boxes.size(), 1u);
    // 2000 bytes are cut to 1,023; with plain ASCII every position is a character boundary.
    EXPECT_EQ(hooks.boxes[0].size(), 1023u);
    EXPECT_EQ(hooks.captions[0], "Note");

    // Two-byte characters after one ASCII byte end exactly at 1,023; after
    // none (or two) the 1,023rd byte is a lead byte and is left out.
    struct Case
    {
        const char* prefix;
        size_t size;
    } cases[] = {{"a", 1023}, {"", 1022}, {"ab", 1022}};
    for (const Case& c : cases)
    {
        std::string text = c.prefix;
        // 600 characters of two bytes make 1,200, beyond the limit with every prefix.
        for (int i = 0; i < 600; ++i)
            text += "中";
        const std::string cut = CutNoteText(text);
        EXPECT_EQ(cut.size(), c.size) << c.prefix;
        // With "ab" the cut keeps 2 + 510 * 2 = 1,022 bytes; the last two must form a whole
        // character.
        EXPECT_EQ(cut.substr(cut.size() - 2), "中") << c.prefix;
    }
    EXPECT_EQ(CutNoteText("short"), "short");
}
} // namespace
