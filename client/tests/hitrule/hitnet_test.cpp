// The hit rule's messages on the wire: a character of a page stands in a
// room connected to the loopback test game server, and what its hit rule
// sends for a close-combat hit and a projectile's arrives there field by
// field.
#include <cstring>

#include "gamelib/cbody/hitrule/kshitrule.h"
#include "gamelib/fsm/ksfsm.h"
#include "hitdoubles.h"
#include "hitfixture.h"
#include "loopbacktree.h"
#include "posbody.h"
#include "qfxnativeobjects.h"

using namespace hitdoubles;

namespace
{
std::string words(std::initializer_list<int32_t> vs)
{
    std::string s;
    for (int32_t v : vs)
        s.append(reinterpret_cast<const char*>(&v), 4);
    return s;
}
std::string f32(float v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

class HitNet : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        hitfixture::dataFolder();
        LoopbackTree::SetUpTestSuite();
        registerClasses();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    // An NPC of role 2 in state 1 whose sends go through the room.
    HitTestChar* victim()
    {
        room->lml("new HitTestChar {\n"
                  "  name = \"npc\"; var order = 0;\n"
                  "  new HitTestAction { name = \"Action\"; };\n"
                  "  new KSFSM { name(\"fsm\"); };\n"
                  "  new ksCIfRule { name(\"bodyrule\"); };\n"
                  "  bodyrule.SetFsm(fsm); bodyrule.SetMsgSender(this);\n"
                  "  fsm.SETBODYID(2); bodyrule.SETBODYID(2);\n"
                  "}\n");
        auto* c = dynamic_cast<HitTestChar*>(room->find("npc", 0));
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        c->setObjectType(2);
        c->viaTos = true;
        auto* fsm = dynamic_cast<KsFsm*>(c->find("fsm", 0));
        EXPECT_NE(fsm, nullptr);
        if (fsm)
            static_cast<FsmInterface*>(fsm)->SwitchState(1);
        return c;
    }
    void hit(HitTestChar* c, HitReport& r)
    {
        void* out = nullptr;
        Item* rule = c->find("bodyrule", 0);
        ASSERT_TRUE(rule && rule->QueryInterface2(IID_IPhysicsEventListener, &out));
        r.receiverWasHit = true;
        static_cast<IPhysicsEventListener*>(out)->IPhyEvt_OnHit(&r);
    }
};
} // namespace

TEST_F(HitNet, BothHitMessagesReachTheTestServerWithTheirFields)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(untilConnected());
    HitTestChar* npc = victim();
    ASSERT_NE(npc, nullptr);

    HitBox attack, target;
    target.id = 4;
    HitReport close;
    close.attackerBodyId = 1;
    close.targetBodyId = 2;
    close.hitWord5 = 500;
    close.hitWord6 = 1000;
    close.hitWord0 = 77;
    close.attackBox = &attack;
    close.targetBox = &target;
    close.hitData = &attack.hitData;
    close.hitList = {7};
    close.attackCenter = D3DXVECTOR3(0, 0, -1);
    hit(npc, close);

    auto* arrow = new HitTestProjectile();
    arrow->setParent(room.get(), nullptr);
    arrow->owner = 1;
    arrow->type = 12;
    arrow->area = 3;
    arrow->age = 250;
    HitBox shot;
    shot.hitData.word8 = 2;
    HitReport projectile = close;
    projectile.attackBox = &shot;
    projectile.hitData = &shot.hitData;
    projectile.hitWord5 = -5;
    projectile.hitWord0 = 78;
    projectile.attackerBodyId = 9;
    projectile.attackerItem = arrow;
    hit(npc, projectile);

    // The projectile's physics, by a handle of its type: the message carries
    // its position. A projectile type whose definition forbids the message
    // sends none.
    auto* body = new postest::PosTestBody();
    body->setParent(room.get(), nullptr);
    body->pos = D3DXVECTOR3(1.5f, 2.0f, -3.25f);
    qfx::NativeCallHandle phys(IID_IPhysics4Game, body->Physics());
    arrow->phys = phys.handle();
    projectile.hitWord6 = 2000;
    hit(npc, projectile);
    arrow->type = 13;
    projectile.hitWord6 = 3000;
    hit(npc, projectile);

    ASSERT_TRUE(until([&] { return server->CountOf("tosPropsTrigger") > 1 && server->CountOf("_tosBehitMsg") > 0; }));
    std::optional<testserver::Received> behit = last("_tosBehitMsg");
    ASSERT_TRUE(behit);
    EXPECT_EQ(behit->data, words({1, 500, 4, 0}));
    // A projectile without a physics handle stands at the origin; the frames
    // give a third message the time to arrive.
    frames(5);
    std::vector<std::string> props;
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.function == "tosPropsTrigger")
            props.push_back(r.data);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(props[0], words({12, 3}) + f32(0) + f32(0) + f32(0) + words({1, 4, 78, 250, 0}));
    EXPECT_EQ(props[1], words({12, 3}) + f32(1.5f) + f32(2.0f) + f32(-3.25f) + words({1, 4, 78, 250, 0}));
    EXPECT_EQ(server->CountOf("_tosBehitMsg"), 1u);
    EXPECT_EQ(server->CountOf("tosPropsTrigger"), 2u);
}
