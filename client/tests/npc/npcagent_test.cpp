// The NPC's agent role: what a client that is not the agent may send, the
// server's hand-over ("SelfThink" and the "DelegOK" answer), the hit-message
// target filter, the fight reports, area changes that open and close the
// AI, death, and the script methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "npcfixture.h"
#include "xmem.h"

namespace
{
using npctest::NpcFixture;

// Drives one NPC through server messages, interface calls and script methods, and checks what it
// passes on to the fixture's recorders for network, brain, sound and AI. Most tests start with
// initNpc, which makes the NPC a known kind and empties the network and brain records, so that
// later counts cover only the test's own steps. The role then comes from a SelfThink message, or
// from writing m_bAgent directly where the hand-over itself is not under test. The sound and AI
// records are not emptied by initNpc, so tests that depend on them clear them themselves.
class NpcAgentTest : public NpcFixture
{
protected:
    void SetUp() override
    {
        NpcFixture::SetUp();
        // The script handler counts its runs, so a test can tell one death report from two.
        npc->lml("var died = 0;\nvoid OnDead() { died = died + 1; }\n");
    }
    // An NPC of kind 5 (fight sound on) in the player's area.
    void initNpc(int32_t role, int8_t mode = 0, int32_t area = npctest::kPlayerArea)
    {
        NpcInitData r = record(5, role, area);
        r.mode = mode;
        init(r);
        // Whatever the initialization sent or asked is dropped here, after init and not before it.
        io->sent.clear();
        brain->thinks.clear();
    }
    int sent(const char* name) const { return int(io->named(name).size()); }
    void selfThink(int32_t flags)
    {
        std::string payload(4, '\0');
        // The message carries the flags as four raw bytes. Flags 1 give the role, 3 ask a present
        // agent for its think text, and 0 or 2 take the role away.
        std::memcpy(payload.data(), &flags, 4);
        ASSERT_EQ(send("SelfThink", payload), 1);
    }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        // Goes through the script entry point, so the tests see the same OK or ERR state that a
        // script call produces.
        return npc->script_callfunc(script::idOf(method), args, nullptr);
    }
};

TEST_F(NpcAgentTest, OnlyTheAgentSends)
{
    initNpc(7101);
    xmem buffer(__FILE__, __LINE__, "test", 8, 8);
    buffer.append("abcd", 4);
    EXPECT_FALSE(npc->CanSend());
    npc->SendToServer("_tosX", &buffer);
    npc->SendPackage(buffer);
    EXPECT_FALSE(npc->SendToAll("_tosX", &buffer));
    EXPECT_FALSE(npc->SendToPeers("_tosX", &buffer)) << "no peer controller";
    // The call counts as OK although nothing is sent: a client without the role drops the request
    // silently.
    EXPECT_EQ(call("ReqDel", script::ARGS(5L)).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(io->sent.empty());
    // The fight still reaches the sound manager and is recorded.
    static_cast<IAIEvent*>(npc.get())->AIOnFt(true);
    ASSERT_EQ(sound->fights.size(), 1u);
    EXPECT_EQ(sound->fights[0], std::make_pair(7101, true));
    EXPECT_EQ(npc->m_FightState, 1);
    EXPECT_TRUE(io->sent.empty());

    selfThink(1);
    ASSERT_TRUE(npc->CanSend());
    npc->SendToServer("_tosX", &buffer);
    npc->SendPackage(buffer);
    EXPECT_TRUE(npc->SendToAll("_tosX", &buffer));
    call("ReqDel", script::ARGS(5L));
    // SendToServer and SendToAll each add one message of this name, while SendPackage travels
    // under "_tospackage".
    EXPECT_EQ(sent("_tosX"), 2);
    EXPECT_EQ(sent("_tospackage"), 1);
    ASSERT_EQ(sent("ReqDel"), 1);
    // The argument 5 goes out as a four-byte integer, low byte first. The explicit length keeps
    // the three zero bytes in the expected text.
    EXPECT_EQ(io->named("ReqDel")[0].payload, std::string("\x05\0\0\0", 4));
    EXPECT_EQ(io->named("_tosX")[0].target, "npc") << "sent for the group";
}

TEST_F(NpcAgentTest, AModeTwoAgentCannotSendNorAskForTheRole)
{
    initNpc(7110, 2);
    // Mode 2 asks its brain at once.
    ASSERT_EQ(brain->thinks.size(), 0u);
    selfThink(1);
    // Holding the role and being allowed to send are separate: mode 2 accepts the role, yet
    // CanSend stays false and the request for the role is not sent either.
    EXPECT_TRUE(npc->m_bAgent);
    EXPECT_FALSE(npc->CanSend());
    call("ReqFixAgent");
    EXPECT_TRUE(io->sent.empty());
    // Mode 0 asks with the local player's role.
    initNpc(7111, 0);
    call("ReqFixAgent");
    ASSERT_EQ(sent("FixAgent"), 1);
    int32_t role = 0;
    std::memcpy(&role, io->named("FixAgent")[0].payload.data(), 4);
    EXPECT_EQ(role, npctest::kPlayer);
}

TEST_F(NpcAgentTest, TheServerSetsKeepsAndTakesTheRole)
{
    initNpc(7120);
    struct Step
    {
        int32_t flags;
        bool agent;
        // The brain's SelfThink calls (a, b) this step makes.
        std::vector<std::pair<long, long>> thinks;
        const char* answer;    // the brain's text; "" answers nothing
        const char* delegated; // the DelegOK text, or null for none
    };
    // The steps build on each other, starting without the role. The second 1 changes nothing, so
    // the brain is not asked again. The first 3 finds an agent and forwards "brain-A"; the next
    // one has an empty text and sends the placeholder. After 0 takes the role, a 3 still asks the
    // brain with (1, 1) but neither gives the role nor sends an answer.
    const Step steps[] = {
        {1, true, {{1, 0}}, "", nullptr},          {1, true, {}, "", nullptr},
        {3, true, {{1, 1}}, "brain-A", "brain-A"}, {3, true, {{1, 1}}, "", npc->kThinkPlaceholder},
        {0, false, {{0, 0}}, "", nullptr},         {3, false, {{1, 1}}, "x", nullptr},
        {1, true, {{1, 0}}, "", nullptr},          {2, false, {{0, 0}}, "", nullptr},
    };
    for (const Step& s : steps)
    {
        brain->think = s.answer;
        brain->thinks.clear();
        io->sent.clear();
        selfThink(s.flags);
        EXPECT_EQ(npc->m_bAgent, s.agent) << s.flags;
        // The role is also kept in column 19 of the NPC's row, which must agree with the member
        // after every step.
        EXPECT_EQ(row("rolescp", 7120)->GetBOOL(19), s.agent) << s.flags;
        EXPECT_EQ(brain->thinks, s.thinks) << s.flags;
        EXPECT_EQ(call("GetSelfThink").value()->to_long(), s.agent ? 1 : 0);
        const auto delegated = io->named("DelegOK");
        if (!s.delegated)
        {
            EXPECT_TRUE(delegated.empty()) << s.flags << " " << s.answer;
            continue;
        }
        ASSERT_EQ(delegated.size(), 1u) << s.flags;
        const std::string& p = delegated[0].payload;
        // The answer has a fixed size whatever the text length: the player's role in bytes 0 to 3,
        // the text from byte 4, and a zero in the last byte, 36.
        ASSERT_EQ(p.size(), 37u);
        int32_t role = 0;
        std::memcpy(&role, p.data(), 4);
        EXPECT_EQ(role, npctest::kPlayer);
        EXPECT_EQ(std::string(p.data() + 4), s.delegated);
        EXPECT_EQ(p[36], '\0');
    }
    // A one-character think text sends nothing.
    brain->think = "x";
    // The last step took the role away, so it is given back first. Without it, flags 3 would send
    // nothing whatever the text was.
    selfThink(1);
    io->sent.clear();
    selfThink(3);
    EXPECT_EQ(sent("DelegOK"), 0);
}

TEST_F(NpcAgentTest, TheHitFilterLeavesOtherPlayersHitsToTheirClients)
{
    // The variable is set before the NPC is initialized and created, and the filter must be on by
    // the assertion below.
    windowA->setVar("NSPeCf_HTiotsMe", VREF(new script::LongObject(1)).get());
    initNpc(7130);
    npc->OnCreated();
    ASSERT_TRUE(npc->m_bHitFilter);
    struct Case
    {
        int target;
        bool agent;
        bool sends;
    };
    // A hit on the local player is sent even without the role, and one on 4200 is held back even
    // with it. The other targets, including 0, a negative id and the unregistered-looking 999999,
    // follow the role alone.
    const Case cases[] = {
        {0, false, false},   {0, true, true},    {-4, true, true},     {npctest::kPlayer, false, true},
        {4200, true, false}, {4300, true, true}, {4300, false, false}, {999999, true, true},
    };
    xmem buffer(__FILE__, __LINE__, "test", 8, 8);
    buffer.append("hit!", 4);
    for (const Case& c : cases)
    {
        npc->m_bAgent = c.agent;
        io->sent.clear();
        npc->SendBeHitMsg("_tosBehitMsg", &buffer, c.target, 0);
        EXPECT_EQ(sent("_tosBehitMsg"), c.sends ? 1 : 0) << c.target << (c.agent ? " agent" : "");
    }
    // Without the filter every hit goes the agent's way.
    npc->m_bHitFilter = false;
    npc->m_bAgent = true;
    io->sent.clear();
    // Target 4200 was held back from the agent above, so sending it now shows that the filter
    // alone made the difference.
    npc->SendBeHitMsg("_tosBehitMsg", &buffer, 4200, 0);
    EXPECT_EQ(sent("_tosBehitMsg"), 1);
}

TEST_F(NpcAgentTest, FightReportsOnceUntilTheFightEnds)
{
    initNpc(7140);
    selfThink(1);
    io->sent.clear();
    IAIEvent* event = nullptr;
    ASSERT_EQ(npc->QueryInterface2(IAIEvent::kId, reinterpret_cast<void**>(&event)), 1);
    event->AIOnFt(true);
    event->AIOnFt(true);
    ASSERT_EQ(sent("AIOnFt"), 1);
    EXPECT_EQ(io->named("AIOnFt")[0].payload, std::string(1, '\1'));
    event->AIOnFt(false);
    event->AIOnFt(false);
    // Only a repeated start is swallowed. The calls true, true, false, false bring the count to 1,
    // 1, 2 and 3, and the sound manager hears the same three.
    EXPECT_EQ(sent("AIOnFt"), 3);
    EXPECT_EQ(sound->fights.size(), 3u);
    // On another client the server's message reports it; the agent ignores it.
    EXPECT_EQ(send("AIOnFt", std::string(1, '\1')), 1);
    // The message is accepted with 1 in both cases, so only the fight state shows whether it was
    // applied.
    EXPECT_EQ(npc->m_FightState, 0);
    npc->m_bAgent = false;
    EXPECT_EQ(send("AIOnFt", std::string(1, '\1')), 1);
    EXPECT_EQ(npc->m_FightState, 1);
}

TEST_F(NpcAgentTest, OnlyTheSenderAndTheFightHookAreOffered)
{
    // The pointer starts non-null and still holds the sender when the second query runs, so the
    // null afterwards shows that a refused query clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(npc->QueryInterface2(MsgSendInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<MsgSendInterface*>(npc.get()));
    EXPECT_EQ(npc->QueryInterface2(FsmInterface::kId, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(NpcAgentTest, TheSameAreaPutsBackABodyFarFromItsSpawnHeight)
{
    initNpc(7150);
    struct Case
    {
        float y;
        bool back;
    };
    // The limits lie 200 above and below a height of 20, and exactly 200 is still near enough:
    // 220.5 and -180.5 are put back, 220.0 and -180.0 are left. The AI is opened in all four
    // cases.
    for (const Case& c : {Case{220.5f, true}, Case{220.0f, false}, Case{-180.5f, true}, Case{-180.0f, false}})
    {
        pos.placed.clear();
        fsm->aiStates.clear();
        fsm->aiOpen.clear();
        pos.pos = D3DXVECTOR3(0, c.y, 0);
        EXPECT_EQ(call("MyChgArea", script::ARGS(long(npctest::kPlayerArea))).state(),
                  script::CFUNRESULT::OK);
        EXPECT_EQ(pos.placed.size(), c.back ? 1u : 0u) << c.y;
        EXPECT_EQ(fsm->aiStates, std::vector<int>{1});
        EXPECT_EQ(fsm->aiOpen, std::vector<int>{1});
    }
    EXPECT_EQ(call("MyChgArea").state(), script::CFUNRESULT::ERR);
}

TEST_F(NpcAgentTest, AnotherAreaClosesTheAIUnlessTheAgentHasAPlayerThere)
{
    struct Case
    {
        int32_t npcArea;
        bool agent;
        std::vector<int> aiStates;
        std::vector<int> switches;
    };
    // The local player (a player role) stands in area 30.
    const Case cases[] = {
        {npctest::kPlayerArea, false, {0}, {1}},
        {npctest::kPlayerArea, true, {1}, {}},
        {31, true, {0}, {1}},
    };
    int32_t role = 7160;
    for (const Case& c : cases)
    {
        // Each case initializes the NPC under a role of its own. The role flag is written after
        // that, and the AI records are emptied last, so they show only the area change.
        initNpc(++role, 0, c.npcArea);
        npc->m_bAgent = c.agent;
        fsm->aiStates.clear();
        fsm->switches.clear();
        // The new area -1 matches neither NPC area. The AI stays open only when this client is the
        // agent and the local player stands in the NPC's area; an agent whose NPC is in area 31
        // closes it as well.
        npc->ReceiveChgArea(-1);
        EXPECT_EQ(fsm->aiStates, c.aiStates) << c.npcArea << (c.agent ? " agent" : "");
        EXPECT_EQ(fsm->switches, c.switches) << c.npcArea << (c.agent ? " agent" : "");
        EXPECT_EQ(var(info.get(), "shown"), 0);
    }
}

TEST_F(NpcAgentTest, DeathRunsTheNpcsHandlerOnce)
{
    initNpc(7170);
    sound->fights.clear();
    npc->OnDead();
    npc->OnDead();
    EXPECT_EQ(var(npc.get(), "died"), 1);
    EXPECT_TRUE(npc->m_bDead);
    // The second call must add neither a handler run nor a second report that the fight is over.
    ASSERT_EQ(sound->fights.size(), 1u);
    EXPECT_EQ(sound->fights[0], std::make_pair(7170, false));
}

TEST_F(NpcAgentTest, ScriptMethods)
{
    initNpc(7180);
    auto text = [&](const char* method) -> std::string
    {
        // Turns the three outcomes into texts, so that an error, a call without a value and an
        // empty string stay distinguishable in the checks.
        script::CFUNRESULT r = call(method);
        if (r.isError())
            return "<err>";
        return r.hasValue() ? std::string(r.value()->to_string().str()) : "<none>";
    };
    EXPECT_EQ(text("GetNpcObjID"), "5");
    EXPECT_EQ(text("GetCamFile"), "cam5.cam");
    EXPECT_EQ(text("GetPathPos"), "path5");
    EXPECT_EQ(text("GetDropCount"), "15");
    EXPECT_EQ(call("SetDropCount", script::ARGS(3L)).value()->to_long(), 1);
    EXPECT_EQ(text("GetDropCount"), "3");
    // Without an argument the call still answers 1 but keeps the count of 3.
    EXPECT_EQ(call("SetDropCount").value()->to_long(), 1);
    EXPECT_EQ(text("GetDropCount"), "3");
    // Kind 6 has neither camera file nor path.
    initNpc(7181);
    // Only the kind is changed, which is enough for the getters to look up other data. Kind 6
    // gives an empty camera file without an error, whereas kind 11 gives an error.
    npc->m_InitData.objectId = 6;
    EXPECT_EQ(text("GetCamFile"), "");
    EXPECT_EQ(text("GetPathPos"), "<err>");
    npc->m_InitData.objectId = 11;
    EXPECT_EQ(text("GetCamFile"), "<err>");
    // setconfigdt keeps only an ObjDB.
    script::ARGS notDb;
    notDb.add(static_cast<script::ScriptObject*>(fsm.get()));
    call("setconfigdt", notDb);
    // An object of another type is passed over, and the member stays null until a real ObjDB
    // arrives.
    EXPECT_EQ(npc->m_pObjDB.get(), nullptr);
    script::ARGS isDb;
    isDb.add(static_cast<script::ScriptObject*>(db.get()));
    call("setconfigdt", isDb);
    EXPECT_EQ(npc->m_pObjDB.get(), db.get());
    for (const char* method : {"NPCChgArea", "NpcInit", "ReqDel", "MyChgArea"})
        EXPECT_EQ(call(method).state(), script::CFUNRESULT::ERR) << method;
    // One argument is still too few for this method.
    EXPECT_EQ(call("NPCChgArea", script::ARGS(1L)).state(), script::CFUNRESULT::ERR);
    // The script's own record: life 100 at the origin.
    EXPECT_EQ(call("NpcInit", script::ARGS(6L, 7182L)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(npc->GetObjId(), 6);
    // The life of 100 must reach both tables, in column 2 of one and column 6 of the other.
    EXPECT_EQ(row("rolescp", 7182)->GetInt(2), 100);
    EXPECT_EQ(row("rolessvp", 7182)->GetInt(6), 100);
    EXPECT_EQ(call("OnFadeOver").state(), script::CFUNRESULT::OK);
}
} // namespace
