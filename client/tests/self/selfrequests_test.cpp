// The player's script methods through gml: a page script calls them on the
// character and the loopback test game server receives the requests (for
// the character group "hero"), in order; a request that is refused sends
// nothing. Answers are read back from the script's variables.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qfxnativeobjects.h"
#include "selfmessages.h"
#include "testgameserver.h"
#include "viewrig.h"

namespace
{
using selfmessages::ints;

// Checks what the character's script methods send and answer. SetUp publishes the character to
// window A's scripts as "me"; requests() runs one script and returns what the test server received
// because of it, as pairs that compare with named() and a payload; answer() reads numeric results
// the script left in variables. Other tests call the methods directly through fun() to see whether
// they report an error. Each test works on one character, so state set by one call, such as a
// pending quest request, carries over to the next.
class SelfRequests : public selfmessages::SelfMessages
{
protected:
    // The base SetUp has to come first, since the line after it already uses windowA and self.
    void SetUp() override
    {
        SelfMessages::SetUp();
        windowA->setVar("me", self.get());
    }
    // Runs the script, then a fence request; the requests the server got
    // in between (name id and payload), in order.
    std::vector<std::pair<std::string, std::string>> requests(const std::string& script)
    {
        // Taken before the script runs, so that calls left from earlier requests() in the same
        // test are skipped.
        const size_t before = server->ReceivedCalls().size();
        windowA->lml(script.c_str());
        // A refused request leaves nothing to wait for, so the fence marks the end: once it is the
        // last call received, whatever the script sent has arrived before it.
        hero->tos("Fence", "", 0, 0);
        const uint32_t fence = uint32_t(script::idOf("Fence"));
        EXPECT_TRUE(until(
            [&]
            {
                const auto got = server->ReceivedCalls();
                // The size test matters as much as the id: the previous requests() also ended with
                // a fence, which would otherwise satisfy the wait at once. It also keeps back()
                // off an empty list.
                return got.size() > before && got.back().id == fence;
            }))
            << script;
        std::vector<std::pair<std::string, std::string>> out;
        const auto got = server->ReceivedCalls();
        for (size_t i = before; i < got.size(); ++i)
            if (got[i].id != fence)
            {
                EXPECT_EQ(got[i].target, "hero");
                out.emplace_back("#" + std::to_string(got[i].id), got[i].data);
            }
        return out;
    }
    // Must format the id exactly as requests() does, "#" and the unsigned number, or no expected
    // pair would match.
    static std::string named(const char* name) { return "#" + std::to_string(uint32_t(script::idOf(name))); }
    long answer(const char* variable)
    {
        VREF v = windowA->getVar(variable);
        // A variable that was never set gives -999, so it can't pass for a real answer of 0.
        return v ? v->to_long() : -999;
    }
};

// Only distance, yaw and pitch are kept; the remaining setters do nothing and their getters answer
// 0 or null.
struct TestCcFree : VViewRig::ICcFree
{
    float dist = 20, yaw = 0.25f, pitch = -0.3f;
    void SetBody(Item*) override {}
    Item* Character() override { return nullptr; }
    void SetDist(float d) override { dist = d; }
    float GetDist() override { return dist; }
    void SetYaw(float a) override { yaw = a; }
    float GetYaw() override { return yaw; }
    void SetPitch(float p) override { pitch = p; }
    float GetPitch() override { return pitch; }
    void FixVp(bool, const float*) override {}
    float GetHgtFocus() override { return 0; }
    void SetHgtFocus(float) override {}
    float GetDistMax() override { return 0; }
    void SetDistMax(float) override {}
};

// "__cam": hands out its free mode's handle while the mode is current.
class ModeCamera : public Item
{
public:
    TestCcFree mode;
    // Registers the address of this object's own mode, so the handle is valid only while the
    // camera lives; the destructor takes it out of the table again.
    int64_t handle = qfx::NativeObjectTable::instance().add(VViewRig::kCcFreeType, &mode);
    bool current = true;
    ~ModeCamera() override { qfx::NativeObjectTable::instance().remove(handle); }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // Answers 0 while the mode is not current, which lets a test play a camera that has yet to
        // be switched.
        if (id == script::idOf("GetModeIf"))
            return script::CFUNRESULT(VREF(new script::LongObject(current ? long(handle) : 0L)));
        return Item::script_callfunc(id, args, extra);
    }
};

struct Case
{
    // An empty sent list means the request must be refused.
    const char* script;
    std::vector<std::pair<std::string, std::string>> sent;
};
} // namespace

TEST_F(SelfRequests, EachRequestSendsItsPayloadOrNothing)
{
    // The token, not an argument, is what ToMap() and SceneInfo(4) send: both payloads are the
    // single number 5.
    self->m_MapToken = 5;
    // Requests are told by their name ids.
    auto n = [](const char* name) { return named(name); };
    // Some payloads differ from the arguments. GetWorkData's text 3,"4,5" goes out as 2, 3, 4: the
    // count, then one number per field, the quoted field giving 4. SendMsg's "xy" is three bytes,
    // with its closing zero. AnswerReLive sends one byte, 1 for the argument 1 and 0 for 2.
    const Case cases[] = {
        {"me.ToMap(1);", {}},
        {"me.ToMap();", {{n("ToMap"), ints({5})}}},
        {"me.SceneInfo(4);", {{n("_tosSceneInfo"), ints({5})}}},
        {"me.SceneInfo();", {}},
        {"me.SetWorkData(1, 2);", {{n("setWorkData"), ints({1, 2})}}},
        {"me.SetWorkData(1);", {}},
        {"me.GetWorkData(\"\");", {}},
        {"me.GetWorkData();", {}},
        {"me.GetWorkData(\"3,\\\"4,5\\\"\");", {{n("getWorkData"), ints({2, 3, 4})}}},
        {"me.ServerScp(\"a=1\");", {{n("ServerScp"), "a=1"}}},
        {"me.SetCollectID(7);", {{n("StartColl"), ints({7})}}},
        {"me.HitMsg(3, 4);", {{n("_tosBehitMsg"), ints({3, 4})}}},
        {"me.HitMsg(3);", {}},
        {"me.SendMsg(\"Hello\", \"xy\");", {{n("Hello"), std::string("xy", 3)}}},
        {"me.AnswerReLive(2);", {{n("ReLive"), std::string(1, '\0')}}},
        {"me.AnswerReLive(1);", {{n("ReLive"), std::string(1, '\1')}}},
        {"me.AnswerReLive();", {}},
        // One quest request at a time.
        {"me.SendAskQuest(3); me.SendSimAskQ(1, 2); me.SendAskQuest(4);", {{n("AskQuest"), ints({3})}}},
        // A method of the character base.
        {"me.SeverSetpos(3, 1);", {{n("_ChgArea"), ints({0, 3, 1})}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(requests(c.script), c.sent) << c.script;
    // The table's SendAskQuest(3) left this flag set, and SendSimAskQ would be refused until it is
    // cleared.
    self->m_bAskQuest = false;
    EXPECT_EQ(requests("me.SendSimAskQ(1, 2);"),
              (std::vector<std::pair<std::string, std::string>>{{n("AskSimQuest"), ints({1, 2})}}));
    // The end of gathering carries an empty text, which the runtime sends
    // as no bytes.
    EXPECT_EQ(requests("me.CollectEnd();"),
              (std::vector<std::pair<std::string, std::string>>{{n("EndColl"), ""}}));
}

TEST_F(SelfRequests, RefusedCallsAnswerAnError)
{
    struct Call
    {
        const char* method;
        script::ARGS args;
        bool error;
    };
    // Sending nothing and failing are different things: AnswerReLive without arguments sends no
    // request, yet is no error. SetP2pPing without arguments is accepted too, and leaves the entry
    // 0 checked at the end.
    const Call calls[] = {
        {"ToMap", script::ARGS(1L), true},
        {"ToMap", script::ARGS(), false},
        {"TaskComplete", script::ARGS(1L, 2L), true},
        {"TaskComplete", script::ARGS(), true},
        {"GetNpcObjID", script::ARGS(), true},
        {"AnswerReLive", script::ARGS(), false},
        {"SetMBossID", script::ARGS(), true},
        {"FaceTo", script::ARGS(1L), true},
        {"FillBullet", script::ARGS(), true},
        {"GetCampaignState", script::ARGS(), false},
        {"SetP2pPing", script::ARGS(), false},
    };
    for (const Call& c : calls)
        EXPECT_EQ(self->fun(c.method, c.args).isError(), c.error) << c.method << " of " << c.args.size();
    EXPECT_TRUE(self->fun("GetWorkData", script::ARGS("")).isError());
    EXPECT_FALSE(self->fun("GetWorkData", script::ARGS("1")).isError());
    // While a quest request waits for its answer.
    EXPECT_FALSE(self->fun("SendAskQuest", script::ARGS(3L)).isError());
    // The SendAskQuest just accepted is still pending, so either kind of quest request is refused.
    EXPECT_TRUE(self->fun("SendSimAskQ", script::ARGS(1L, 2L)).isError());
    EXPECT_TRUE(self->fun("SendAskQuest", script::ARGS(3L)).isError());
    // Missing arguments read as 0.
    EXPECT_EQ(self->m_P2pPing.at(0), 0);
}

TEST_F(SelfRequests, AnswersComeFromTheCharactersFieldsAndRows)
{
    openShareRows();
    // Column 5 comes back from GetRoleDefID, and column 23 selects the character whose name
    // CtrlWho gives.
    self->m_ShareDt.rolescp.SetInt(5, 1203);
    self->m_ShareDt.rolescp.SetInt(23, kNpc);
    self->m_MapType = 3;
    // Only bit 5 is set: task 5 answers 1, task 6 answers 0, and task 900, beyond the 32 entries,
    // also answers 0 instead of failing.
    self->m_UserTaskCompleteDt.SetSize(32);
    self->m_UserTaskCompleteDt.Set(5);
    windowA->lml(
        "me.SetMBossID(9); boss = me.GetMBossID(); type = me.GetMapType(); def = me.GetRoleDefID();\n"
        "done = me.TaskComplete(5); open = me.TaskComplete(6); beyond = me.TaskComplete(900);\n"
        "camp = me.GetCampaignState(424242); who = me.CtrlWho().name;\n"
        "me.SetP2pPing(3, 30); me.SetP2pPing(3, 31);");
    EXPECT_EQ(answer("boss"), 9);
    EXPECT_EQ(answer("type"), 3);
    EXPECT_EQ(answer("def"), 1203);
    EXPECT_EQ(answer("done"), 1);
    EXPECT_EQ(answer("open"), 0);
    EXPECT_EQ(answer("beyond"), 0);
    EXPECT_EQ(answer("camp"), 0);
    VREF who = windowA->getVar("who");
    ASSERT_TRUE(who);
    EXPECT_EQ(std::string(who->to_string()), "npc");
    // The second ping for the same index replaces the first, 30.
    EXPECT_EQ(self->m_P2pPing.at(3), 31);
}

TEST_F(SelfRequests, AmmunitionIsAskedForOnlyWhenThePackHoldsIt)
{
    openShareRows();
    const int32_t role = kRole;
    self->m_ShareDt.rolessvp.Open(kDb, "rolessvp", 0, &role, 1);
    self->m_ShareDt.rolessvp.SetInt(0, role);
    // This value reaches the pack as the second argument of GetItemNum, the 88 in "1,88,-1,1".
    self->m_ShareDt.rolescp.SetInt(24, 88);
    // Without the pack nothing goes.
    EXPECT_TRUE(requests("me.FillBullet();").empty());
    script::VREFT<Item> pack(new Item());
    pack->setName("PACK_FUN");
    pack->setParent(windowA.get(), nullptr);
    pack->lml("var held = 0;\nvar asked = \"\";\n"
              "void GetItemNum(r, e, t, i) { asked = r + \",\" + e + \",\" + t + \",\" + i; return held; }");
    EXPECT_TRUE(requests("me.FillBullet();").empty());
    // Shows that the pack was really asked, so the refusal came from its count of 0 and not from a
    // pack that wasn't found.
    EXPECT_EQ(std::string(pack->getVar("asked")->to_string()), "1,88,-1,1");
    pack->lml("held = 2;");
    EXPECT_EQ(requests("me.FillBullet();"),
              (std::vector<std::pair<std::string, std::string>>{{named("_FillBullet"), ""}}));
    pack->del();
}

TEST_F(SelfRequests, FacingTurnsTheCamerasFreeModeAfterSwitchingToItOnce)
{
    hero->lml(selfmessages::recorders("P", {{"SetCam", "vv"}}, false).c_str());
    // With no "__cam" on the group the call fails before any SetCam, hence the empty log.
    EXPECT_TRUE(self->fun("FaceTo", script::ARGS(1L)).isError());
    EXPECT_EQ(log(), "");
    script::VREFT<ModeCamera> camera(new ModeCamera());
    camera->setParent(display.get(), nullptr);
    hero->setVar("__cam", camera.get());
    // Without its free mode the group switches the camera once.
    camera->current = false;
    EXPECT_TRUE(self->fun("FaceTo", script::ARGS(1L)).isError());
    EXPECT_EQ(log(), "P.SetCam(0,1);");
    camera->current = true;
    windowA->lml("me.FaceTo(0.5);");
    // Facing 0.5 gives 1.5 times pi less 0.5, about 4.212. The sum is done in double and narrowed
    // last.
    EXPECT_FLOAT_EQ(camera->mode.yaw, float(double(3.1415927f) * 1.5 - 0.5));
    // The log still holds just the earlier switch: with the mode current, FaceTo doesn't call
    // SetCam again.
    EXPECT_EQ(log(), "P.SetCam(0,1);");
    hero->_tidyVar();
}

TEST_F(SelfRequests, RequestsCountTowardTheServerTraffic)
{
    struct Count
    {
        const char* script;
        uint64_t added;
    };
    // Name and payload; a text sent up to its end counts as one byte less
    // than its name.
    for (const Count& c : {Count{"me.SetWorkData(1, 2);", 11 + 8}, Count{"me.SendMsg(\"Hello\", \"xy\");", 4},
                           Count{"me.SendMsg(\"\", \"xy\");", 0}, Count{"me.ToMap(1);", 0}})
    {
        // The counter is a running total, so only the difference is compared. It is read straight
        // after the script, without waiting for the server, as the count is made on the sending
        // side.
        const uint64_t before = CGameStatic::FlowStatCount(0);
        windowA->lml(c.script);
        EXPECT_EQ(CGameStatic::FlowStatCount(0) - before, c.added) << c.script;
    }
}
