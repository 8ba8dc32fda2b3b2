// "tosPropsTrigger" over a real connection on 127.0.0.1: a scene activation
// of a projectile whose owner is played here reaches the server's item of
// the owner's name with the 36-byte body; hits on characters, owners played
// elsewhere and types whose column 16 is negative send nothing.
#include <cstring>
#include <string>

#include "missile.h"
#include "mscommon.h"
#include "mstest.h"
#include "qfxnativeobjects.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumoimp.h"

namespace
{
using mstest::MsTree;
using mstest::Ref;
using xiotest::Peer;
using xiotest::Target;
using namespace VMissile;

int32_t i32(const std::string& b, size_t at)
{
    // Copied with memcpy because the offset into the string need not be aligned for an int32_t.
    // Nothing checks the range, so the caller must know that at + 4 lies within the body.
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float f32(const std::string& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Builds both ends of the connection in one tree: a "srv" room with the listening peer and a "cli"
// room with the connecting one. Targets of the same name, "hero" and "sentinel", stand on both
// sides, since a message sent by an item on the client arrives at the server's item of that name.
class MsNotify : public MsTree
{
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base one, so the base has to be called by name; without it the
        // tables and the plug-in's classes would be missing.
        MsTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("XioPeer"))
            script::ScrivoObject::addClass("XioPeer", new Peer());
    }
    void SetUp() override
    {
        MsTree::SetUp();
        // The controller must be in place before a peer is opened, because the connections made
        // below are driven by pumping it.
        XIo::setController(&ctr);
        srvRoom = room("srv");
        server = new Peer();
        server->setParent(srvRoom.get(), nullptr);
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the client
        // asks for the chosen one with getListenPort(). The class parameter names the type made
        // for accepted connections, which acceptedPeer() looks for.
        server->open("tcps://127.0.0.1:0;class=XioPeer");
        ASSERT_TRUE(server->isConnected());
        cliRoom = room("cli");
        cli = new Peer();
        cli->setParent(cliRoom.get(), nullptr);
        cli->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        // Waits for both sides. The client may see its connection before the server has made the
        // accepted peer, and a message sent in between would make the tests depend on timing.
        ASSERT_TRUE(pump([&] { return cli->connects == 1 && acceptedPeer() && acceptedPeer()->connects == 1; }));
        receiver = target(server.get(), "hero");
        owner = target(cliRoom.get(), "hero");
        sentinelRx = target(server.get(), "sentinel");
        sentinel = target(cliRoom.get(), "sentinel");
        // Answers for id 3 alone, the owner that launch() passes to Init. With another owner id
        // the lookup gives null.
        cliRoom->lml("function FindUserByID(id) { if (id == 3) return find(\"hero\"); return null; }");
        // Target type 1 selects the row with delay -1 for type 7, so the projectile keeps flying
        // and the pointer from launch() can still be used after an activation.
        window->lml("class NotifyMs Missilery { tgtType = 1;"
                    "  function GetTgtType(q, k) { __Type = tgtType; return this; } }");
    }
    void TearDown() override
    {
        cli->del();
        server->del();
        // Lets the deleted peers finish closing while the controller is still set. The count is
        // fixed, so a connection that does not close cannot hang the teardown.
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        receiver = owner = sentinel = sentinelRx = nullptr;
        cli = server = nullptr;
        cliRoom = srvRoom = nullptr;
        XIo::setController(nullptr);
        MsTree::TearDown();
    }
    Target* room(const char* name)
    {
        Target* r = new Target();
        r->setName(name);
        r->setGroup(1);
        // The tree keeps the room alive from here on; the plain pointer that is returned is valid
        // while the room has its parent.
        r->setParent(window.get(), nullptr);
        return r;
    }
    Target* target(Item* parent, const char* name)
    {
        Target* t = new Target();
        t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }
    Peer* acceptedPeer()
    {
        // The child list is null until the server has its first child. Destroyed peers can still
        // be in the list and are skipped, so the answer is the first live connection or null.
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*server)[i]); p && !p->isDestroyed())
                return p;
        return nullptr;
    }
    bool pump(const std::function<bool()>& done, int seconds = 10) { return xiotest::pumpUntil(ctr, done, seconds); }
    void settle()
    {
        const size_t before = sentinelRx->got.size();
        // The sentinel goes over the same connection as the triggers, which delivers in order.
        // Once it has arrived, anything sent before it has arrived too, so an empty trigger list
        // then proves that nothing was sent.
        sentinel->tos("end", "", -1, 0);
        ASSERT_TRUE(pump([&] { return sentinelRx->got.size() > before; }));
    }
    // A projectile of the type in the client's room, owned by character 3
    // in area 4.
    CMissilery* launch(long type)
    {
        // The running number gives each projectile its own name; otherwise find() could return an
        // earlier one that is still in the room.
        const std::string name = "nms" + std::to_string(++launched);
        cliRoom->lml(("new NotifyMs { name = \"" + name +
                      "\"; new PhyBody { name = \"PhyBody\"; new HitBody { name = \"HitBody\"; }; }; };")
                         .c_str());
        auto* ms = dynamic_cast<CMissilery*>(cliRoom->find(name.c_str(), 0));
        EXPECT_NE(ms, nullptr);
        if (!ms)
            return nullptr;
        frames(1);
        script::ARGS a;
        // Init takes ten values in this order: type, lifetime, fuse, sub-type, launch pose id,
        // owner, area, activation limit, the value for OnInit, and the re-trigger interval. Zero
        // switches off the fuse, the sub-type, the limit and the interval.
        for (long v : {type, 5000L, 0L, 0L, 0L, 3L, 4L, 0L, 0L, 0L})
            a.add(v);
        EXPECT_FALSE(ms->fun("Init", a).isError());
        return ms;
    }
    std::vector<std::string> triggers()
    {
        std::vector<std::string> out;
        for (const xiotest::Got& g : receiver->got)
            if (g.id == System::hascord("tosPropsTrigger", -1))
                out.push_back(g.data);
        return out;
    }

    xlumo::Controller ctr;
    Ref<Target> srvRoom, cliRoom, receiver, owner, sentinel, sentinelRx;
    Ref<Peer> server, cli;
    int launched = 0;
};

TEST_F(MsNotify, ASceneActivationOfALocalOwnerReachesTheServer)
{
    // A child named "selfcharacter" is what makes the owner count as played here. Without it the
    // contact below would send nothing.
    target(owner.get(), "selfcharacter");
    CMissilery* ms = launch(7);
    ASSERT_TRUE(ms);
    // Gives the projectile an age of at least 25 ms, so that the age field cannot pass by being
    // zero.
    frames(1, 25);
    mstest::clearTraced();
    ms->IPhyEvt_OnCollision(1, 0);
    ASSERT_TRUE(pump([&] { return triggers().size() == 1; }));
    const std::string body = triggers()[0];
    // Nine fields of 4 bytes. It is an ASSERT because the reads below go up to offset 35 without a
    // check of their own.
    ASSERT_EQ(body.size(), 36u);
    D3DXVECTOR3 at(0, 0, 0);
    // No frame is run between the contact and this read, so the body is still where it was when
    // the message was written.
    ms->physics()->IPhy_GetCtrPos(&at);
    EXPECT_EQ(i32(body, 0), 7) << "type";
    EXPECT_EQ(i32(body, 4), 4) << "area";
    EXPECT_FLOAT_EQ(f32(body, 8), at.x);
    EXPECT_FLOAT_EQ(f32(body, 12), at.y);
    EXPECT_FLOAT_EQ(f32(body, 16), at.z);
    EXPECT_EQ(i32(body, 20), 0) << "target id";
    EXPECT_EQ(i32(body, 24), 0) << "part";
    EXPECT_EQ(i32(body, 28), 0) << "extra";
    EXPECT_EQ(i32(body, 32), int32_t(now() - ms->createdAt())) << "age";
    EXPECT_GE(i32(body, 32), 25);
    EXPECT_EQ(mstest::tracedCount("【Ms】HitMsg: TgtId(0), PartId(0)"), 1);
}

TEST_F(MsNotify, AFuseActivationSendsTargetMinusOne)
{
    target(owner.get(), "selfcharacter");
    CMissilery* ms = launch(7);
    ASSERT_TRUE(ms);
    script::ARGS a;
    // Runs Init a second time on the same projectile, now with a fuse of 20. Three frames of 10 ms
    // bring it to 30 ms, past the fuse.
    for (long v : {7L, 5000L, 20L, 0L, 0L, 3L, 4L, 0L, 0L, 0L})
        a.add(v);
    ASSERT_FALSE(ms->fun("Init", a).isError());
    frames(3, 10);
    ASSERT_TRUE(pump([&] { return triggers().size() == 1; }));
    // A fuse has no target and sends -1, while a contact with the scene sends 0.
    EXPECT_EQ(i32(triggers()[0], 20), -1);
}

TEST_F(MsNotify, NothingIsSentForCharactersOwnersElsewhereOrNegativeColumn16)
{
    // Played elsewhere: no "selfcharacter", an npc that does not think here.
    Target* npc = target(owner.get(), "npccharacter");
    // The owner has a character here, but its script answers 0 to GetSelfThink, so it counts as
    // played elsewhere and the contact that follows must stay unsent.
    npc->lml("function GetSelfThink() { return 0; }");
    CMissilery* ms = launch(7);
    ASSERT_TRUE(ms);
    ms->IPhyEvt_OnCollision(1, 0);
    // From here on the owner is local, so the silence of the next two cases comes from the
    // character hit and from column 16, not from the owner.
    target(owner.get(), "selfcharacter");
    // A hit on character 5.
    HitReport report;
    report.targetBodyId = 5;
    {
        // The report is reachable through this handle only while the handle object lives, so the
        // call has to stay inside this block.
        qfx::NativeCallHandle handle(kHitReportHandleType, &report);
        const script::CFUNRESULT r = ms->fun("OnHit", script::ARGS(long(handle.handle())));
        ASSERT_TRUE(r.hasValue());
        // The hit does activate the projectile; it is just not reported through this message.
        EXPECT_EQ(r.value()->to_long(), 1);
    }
    // Column 16 of type 9 is -1 (its hit-effect rows are type 7's: none,
    // so the decision ends before; the activation is driven directly).
    CMissilery* quiet = launch(9);
    ASSERT_TRUE(quiet);
    D3DXMATRIX frame;
    D3DXMatrixIdentity(&frame);
    quiet->activate(frame, -1, MsTarget{0, 0, 0});
    // Must come before the check: without it the list could be empty because a message was still
    // on its way.
    settle();
    EXPECT_TRUE(triggers().empty());
}
} // namespace
