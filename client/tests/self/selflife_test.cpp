// The player's character through the runtime: the one instance, what its
// removal undoes, the interfaces it offers, its rows, the position box, the
// ping report on the fake clock and the nearest-character notification of
// NPC brains.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "bodyrtinterface.h"
#include "fsminterface.h"
#include "kscdebug.h"
#include "objptr.h"
#include "selftree.h"
#include "xmem.h"
#include "xp2pctr.h"

namespace
{
using selftree::kGameUi;

constexpr int32_t kRole = 7001;
constexpr int32_t kUser = 9001;

// A brain that writes what it is told into the test's log.
class LoggingAI : public IAIControl
{
public:
    LoggingAI(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void OnSelfClose(int userId, float distance) override
    {
        m_log->push_back("close " + m_name + " " + std::to_string(userId) + " " + std::to_string(distance));
    }
    void OnSelfLeave(int userId, float distance) override
    {
        m_log->push_back("leave " + m_name + " " + std::to_string(userId) + " " + std::to_string(distance));
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// An NPC's body as the logic map holds it: its run-time links (with the
// brain) and its referable part (none for a body that cannot be held).
class NpcBody : public Item, public BodyRTInterface
{
public:
    NpcBody(const std::string& name, std::vector<std::string>* log, bool referable = true)
        : ai(name, log), m_referable(referable)
    {
        SetIAi(&ai);
    }
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == BodyRTInterface::kId)
        {
            *out = static_cast<BodyRTInterface*>(this);
            return 1;
        }
        if (out && id == IID_IBeRefObject && m_referable)
        {
            *out = &referable;
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    LoggingAI ai;
    // Empties the references to the body when it goes.
    IBeRefObject referable;

private:
    bool m_referable;
};

class SelfLife : public selftree::SelfTree
{
protected:
    // A frame without the transport's pump, so that the connection's ping
    // reads after it as the frame saw it.
    void frameOnly(uint64_t ms)
    {
        platform_win::AdvanceClock(ms);
        harness->frame();
    }
    // The player's own rows: user and role, and a position.
    void ownRows(float x = 0, float y = 0, float z = 0)
    {
        row("usersvp", kUser).SetInt(1, kRole);
        place(kRole, x, y, z);
    }
    TBDATA::CDBRow& place(int32_t role, float x, float y, float z)
    {
        TBDATA::CDBRow& r = row("role_pos_rote", role);
        r.SetFloat(1, x);
        r.SetFloat(2, y);
        r.SetFloat(3, z);
        return r;
    }
    // An NPC of that role and user id, placed and in the logic map.
    NpcBody* npc(const char* name, int32_t role, int32_t user, float x, float y, float z, bool referable = true)
    {
        row("usersvp", user).SetInt(1, role);
        place(role, x, y, z);
        script::VREFT<NpcBody> body(new NpcBody(name, &log, referable));
        body->setName(name);
        body->setParent(windowA.get(), nullptr);
        logic->AddUser(user, body.get());
        bodies.push_back(body);
        return body.get();
    }
    ksSelf* player()
    {
        ksSelf* s = makeSelf();
        s->m_UserId = kUser;
        s->m_RoleId = kRole;
        return s;
    }
    void TearDown() override
    {
        for (auto& b : bodies)
            if (b && !b->isDestroyed())
                b->del();
        bodies.clear();
        SelfTree::TearDown();
    }
    std::vector<std::string> log;
    std::vector<script::VREFT<NpcBody>> bodies;
};

TEST_F(SelfLife, ASecondCharacterIsAlertedAndBecomesTheInstance)
{
    EXPECT_EQ(ksSelf::s_pSelf, nullptr);
    ksSelf* first = makeSelf();
    EXPECT_EQ(ksSelf::s_pSelf, nullptr) << "an instance only once created";
    frames(1);
    EXPECT_EQ(ksSelf::s_pSelf, first);
    EXPECT_EQ(alerts("有两个self产生!"), 0);

    script::VREFT<ksSelf> second(makeSelf());
    EXPECT_EQ(ksSelf::s_pSelf, first) << "construction leaves the instance";
    frames(1);
    EXPECT_EQ(alerts("有两个self产生!"), 1);
    EXPECT_EQ(ksSelf::s_pSelf, second.get());
    // Removing the old one leaves the new instance alone.
    first->del();
    frames(2);
    EXPECT_EQ(ksSelf::s_pSelf, second.get());
    second->del();
    frames(2);
    EXPECT_EQ(ksSelf::s_pSelf, nullptr);
}

TEST_F(SelfLife, AScriptMakesItByItsTagName)
{
    hero->lml("me = new KSSELF;");
    auto* made = dynamic_cast<ksSelf*>(hero->getObjectOfValue("me"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "ksSelf");
    EXPECT_EQ(made->getParent(), hero.get());
    frames(1);
    EXPECT_EQ(ksSelf::s_pSelf, made);
    made->del();
    frames(2);
    EXPECT_EQ(ksSelf::s_pSelf, nullptr);
}

TEST_F(SelfLife, ItOffersOnlyTheSenderAndItsOwnRowsAndSide)
{
    ksSelf* s = player();
    frames(1);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_TRUE(s->QueryInterface2(MsgSendInterface::kId, &out));
    EXPECT_EQ(out, static_cast<MsgSendInterface*>(s));
    for (uint64_t id : {FsmInterface::kId, BodyRTInterface::kId, IID_IBeRefObject, uint64_t(0)})
    {
        out = reinterpret_cast<void*>(1);
        EXPECT_FALSE(s->QueryInterface2(id, &out)) << std::hex << id;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(s->GetShareDt(), &s->m_ShareDt);
    s->m_SideId = 3;
    EXPECT_EQ(s->GetSideId(), 3);
    EXPECT_EQ(static_cast<KscCharacter*>(s)->GetSideId(), 3);

    // The position row only while it is open.
    EXPECT_EQ(ksSelf::GetSelfPosRote(), nullptr);
    const int32_t role = kRole;
    place(kRole, 1, 2, 3);
    s->m_PosRote.Open(selftree::kServerDb, "role_pos_rote", 0, &role, 0);
    ASSERT_EQ(ksSelf::GetSelfPosRote(), &s->m_PosRote);
    EXPECT_FLOAT_EQ(ksSelf::GetSelfPosRote()->GetFloat(2), 2.0f);
}

TEST_F(SelfLife, ThePackageAndTheNameGoWhereTheyShould)
{
    ksSelf* s = player();
    frames(1);
    const uint64_t before = CGameStatic::FlowStatCount(0);
    xmem buffer(__FILE__, __LINE__, "test", 16, 16);
    buffer.addInt(0x01020304u);
    s->TestMsg();
    s->SendPackage(buffer);
    ASSERT_TRUE(until([&] { return server->CountOf("_tospackage") + server->CountOf("#" + std::to_string(uint32_t(script::idOf("_tospackage")))) >= 2; }));
    std::vector<std::string> got;
    for (const auto& r : server->ReceivedCalls())
        if (r.id == uint32_t(script::idOf("_tospackage")))
        {
            EXPECT_EQ(r.target, "hero");
            got.push_back(r.data);
        }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(CGameStatic::FlowStatCount(0), before + 11 + 15) << "name length, then name length + 4";

    // The name property goes through the character's "name" method: the
    // character is renamed and becomes its group's variable of that name.
    windowA->setVar("me", s);
    windowA->lml("me.name = \"hero7\";");
    EXPECT_STREQ(s->getName(), "hero7");
    VREF published = s->getParent()->getOwnVar("hero7");
    EXPECT_EQ(published.get(), static_cast<script::ScriptObject*>(s));
}

TEST_F(SelfLife, RemovalSwitchesTheBattleCollisionsOffOnlyOnMapType6)
{
    windowA->lml("phys = new Item { name = \"PhysVaCollisionSys\"; var flags = \"\"; "
                 "void setCollisionFlag(a, b, c) { flags = flags + a + \",\" + b + \",\" + c + \";\"; } };");
    Item* phys = windowA->find("PhysVaCollisionSys", 2);
    ASSERT_NE(phys, nullptr);
    for (int mapType : {1, 2, 5, 6})
    {
        phys->lml("flags = \"\";");
        ksSelf* s = player();
        frames(1);
        s->m_MapType = mapType;
        s->del();
        frames(2);
        self = nullptr;
        VREF flags = phys->getVar("flags");
        ASSERT_TRUE(flags);
        EXPECT_EQ(std::string(flags->to_string()), mapType == 6 ? "8,18,0;" : "") << "map type " << mapType;
    }
}

TEST_F(SelfLife, RemovalLetsGoOfTheMapTheCameraAndThePeersAndRestartsTheCounters)
{
    hero->lml("__cam = new Item { var chars = \"\"; void SetChar(c) { chars = chars + c + \";\"; } };");
    Item* camera = dynamic_cast<Item*>(hero->getObjectOfValue("__cam"));
    ASSERT_NE(camera, nullptr);
    script::VREFT<xp2pctr> peers(new xp2pctr());
    peers->setParent(windowA.get(), nullptr);
    peers->setId(55);
    ksSelf* s = player();
    s->m_pP2PItem = peers.get();
    frames(1);
    logic->AddUser(kRole, s);
    ASSERT_EQ(logic->FindUserByID(kRole), s);
    CGameStatic::FlowStatAdd(40, 0);
    CGameStatic::FlowStatAdd(40, 1);
    s->del();
    frames(2);
    self = nullptr;
    EXPECT_EQ(logic->FindUserByID(kRole), nullptr);
    EXPECT_EQ(std::string(camera->getVar("chars")->to_string()), "0;");
    EXPECT_EQ(peers->getId(), 0u);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), 0u);
    EXPECT_EQ(CGameStatic::FlowStatCount(1), 0u);
    peers->del();
}

TEST_F(SelfLife, ThePositionBoxShowsThePlaceInTheAreaWhileTheKeyIsDown)
{
    ksc::DebugSwitches().MsgBoxSelfPos = true;
    ksSelf* s = player();
    frames(1);
    platform_win::InjectKey('P', true);
    step(10);
    EXPECT_EQ(alerts("pos="), 0) << "no rows, no box";
    // Area 1203's origin is (100, 0.5, -50).
    row("rolescp", kRole).SetInt(9, 1203);
    TBDATA::CDBRow& pos = place(kRole, 101.5f, 2.5f, -40.0f);
    ASSERT_TRUE(CGameStatic::GetAreaInfo(1203, nullptr, nullptr, nullptr));
    pos.SetFloat(5, 1.5708f);
    step(10);
    EXPECT_EQ(alerts("pos= 1.50,2.00,10.00, 90.00"), 1);
    platform_win::InjectKey('P', false);
    step(10);
    EXPECT_EQ(alerts("pos="), 1);
    ksc::DebugSwitches().MsgBoxSelfPos = false;
    platform_win::InjectKey('P', true);
    step(10);
    platform_win::InjectKey('P', false);
    EXPECT_EQ(alerts("pos="), 1);
    (void)s;
}

TEST_F(SelfLife, ThePingIsReportedEvery3000MsWhileTheSelfRowIsReady)
{
    ksSelf* s = player();
    frames(1);
    const int32_t key = -1;
    s->m_SelfDt.Open(kGameUi, "selfdt", 7, &key, 1);
    ASSERT_TRUE(s->m_SelfDt.IsReady());
    s->m_SelfDt.SetInt(11, -77);
    s->m_NextPingTime = 1;
    frameOnly(1);
    EXPECT_EQ(s->m_SelfDt.GetInt(11), io->getPing()) << "the first report at once";
    const int64_t first = s->m_NextPingTime;
    EXPECT_EQ(first, hero->currentTimeMillis() + 3000) << "the next one 3000 ms on";
    s->m_SelfDt.SetInt(11, -77);
    frameOnly(2999);
    EXPECT_EQ(s->m_SelfDt.GetInt(11), -77);
    frameOnly(1);
    EXPECT_EQ(s->m_SelfDt.GetInt(11), io->getPing());
    EXPECT_EQ(s->m_NextPingTime, first + 3000);

    // Without a connection the time still moves on and nothing is written.
    hero->setIo(nullptr);
    s->m_SelfDt.SetInt(11, -77);
    step(3000);
    EXPECT_EQ(s->m_SelfDt.GetInt(11), -77);
    EXPECT_EQ(s->m_NextPingTime, first + 6000);

    // A cleared row stops the reports.
    hero->setIo(io);
    s->m_SelfDt = TBDATA::CDBRow();
    step(3000);
    EXPECT_EQ(s->m_NextPingTime, -1);
    step(6000);
    EXPECT_EQ(s->m_NextPingTime, -1);
}

struct NearCase
{
    const char* name;
    float ax, bx; // NPC a at (ax, 0, 0), b at (bx, 0, 0); the player at 0
    const char* expected;
};

TEST_F(SelfLife, TheNearestCharacterInsideTwoUnitsIsTold)
{
    const NearCase cases[] = {
        {"exactly on the radius", 2.0f, 5.0f, ""},
        {"just inside", 1.99f, 5.0f, "a"},
        {"the nearer of two", 1.5f, -1.0f, "b"},
        {"a tie keeps the earlier row", 1.0f, -1.0f, "a"},
        {"none near", 3.0f, -3.0f, ""},
    };
    int32_t base = 100;
    for (const NearCase& c : cases)
    {
        base += 10;
        rows.clear();
        log.clear();
        UserRTMgr mgr;
        ownRows();
        npc("a", base + 1, base + 2, c.ax, 0, 0);
        npc("b", base + 3, base + 4, c.bx, 0, 0);
        ASSERT_TRUE(mgr.Init()) << c.name;
        const int found = mgr.FindNearest(kRole, 2.0f);
        const int expected = std::string(c.expected) == "a" ? base + 1 : std::string(c.expected) == "b" ? base + 3 : -1;
        EXPECT_EQ(found, expected) << c.name;
        if (found != -1)
        {
            EXPECT_EQ(mgr.GetUserIdByRole(found), found + 1) << c.name;
        }
    }
    UserRTMgr mgr;
    rows.clear();
    npc("a", 1, 2, 0.5f, 0, 0);
    ASSERT_TRUE(mgr.Init());
    EXPECT_EQ(mgr.FindNearest(kRole, 2.0f), -1) << "the own role has no position";
    EXPECT_EQ(mgr.GetUserIdByRole(777), -1);
    UserRTMgr unbound;
    EXPECT_EQ(unbound.FindNearest(kRole, 2.0f), -1);
    EXPECT_EQ(unbound.GetUserIdByRole(1), -1);
}

TEST_F(SelfLife, BrainsHearTheNewNearestBeforeTheOldOneLeaves)
{
    ownRows();
    NpcBody* a = npc("a", 11, 12, 1.0f, 0, 0);
    npc("b", 13, 14, 5.0f, 0, 0);
    ksSelf* s = player();
    frames(1);
    step(10);
    EXPECT_EQ(log, (std::vector<std::string>{"close a 9001 0.000000"}));
    step(10);
    EXPECT_EQ(log.size(), 1u) << "the same nearest is told once";

    // b comes nearer than a: b hears first, then a.
    log.clear();
    const int32_t roleB = 13;
    TBDATA::CDBRow b(selftree::kServerDb, "role_pos_rote", 0, &roleB, 0);
    b.SetFloat(1, 0.5f);
    step(10);
    EXPECT_EQ(log, (std::vector<std::string>{"close b 9001 0.000000", "leave a 9001 0.000000"}));

    // The player's role has no position: the held brain leaves once.
    log.clear();
    s->m_RoleId = 4242;
    step(10);
    step(10);
    EXPECT_EQ(log, (std::vector<std::string>{"leave b 9001 0.000000"}));

    // Switched off: nothing more.
    log.clear();
    s->m_RoleId = kRole;
    s->m_bNearNotify = false;
    step(10);
    EXPECT_TRUE(log.empty());
    (void)a;
}

TEST_F(SelfLife, ADestroyedHeldBodyHearsNoLeave)
{
    ownRows();
    NpcBody* a = npc("a", 11, 12, 1.0f, 0, 0);
    npc("b", 13, 14, 5.0f, 0, 0);
    ksSelf* s = player();
    frames(1);
    step(10);
    ASSERT_EQ(log, (std::vector<std::string>{"close a 9001 0.000000"}));
    log.clear();
    // The held body goes (its referable part empties the reference) while
    // nobody is told, then b comes near.
    IObjPtr watch;
    watch = &a->referable;
    s->m_bNearNotify = false;
    logic->DelUser(12);
    a->del();
    bodies[0] = nullptr;
    // Removed items go with the tidy pass, every two seconds of clock time.
    for (int i = 0; i < 10 && watch.IsValid(); ++i)
        step(500);
    ASSERT_FALSE(watch.IsValid()) << "the body is gone";
    EXPECT_EQ(s->m_NearBody.Get(), nullptr);
    s->m_bNearNotify = true;
    const int32_t role = 13;
    TBDATA::CDBRow b(selftree::kServerDb, "role_pos_rote", 0, &role, 0);
    b.SetFloat(1, 0.5f);
    step(10);
    EXPECT_EQ(log, (std::vector<std::string>{"close b 9001 0.000000"}));
}
} // namespace
