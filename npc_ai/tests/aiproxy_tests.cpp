// The AI proxy driven from gml as a character's page makes it: a group
// with test body items beside the proxy, the setters, the role rows of a
// generated "k_g_server.mdb", the engine worlds of the map root, the debug
// little map, the brain link, the data set the character keeps, and what
// deleting the proxy leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "flock/aiengworld.h"
#include "ilittlemap.h"
#include "npcdb.h"
#include "npcscript.h"
#include "testbody.h"

namespace
{
namespace fs = std::filesystem;

// A little map that keeps its markers and where it was centred.
class TestLittleMap : public Item, public ILittleMap
{
    LUMO_SCRIPT_CLASS(TestLittleMap, "TestLittleMap", Item, Item)

public:
    // Two bases mean the ILittleMap part sits at its own address. The cast to that type is needed
    // because the caller gets a bare pointer and reads it back as ILittleMap.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == ILittleMap::kInterfaceId)
        {
            *out = static_cast<ILittleMap*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // The map owns its entries. Each lives in its own allocation, so the pointer handed out stays
    // valid while the vector grows and ends only when IMap_DeleteMapItem erases it.
    MapItem* IMap_CreateMapItem() override
    {
        items.push_back(std::make_unique<MapItem>());
        return items.back().get();
    }
    // Entries are matched by address, so a pointer the map does not hold changes nothing. The
    // erase invalidates the iterator, which is why the loop must return at once.
    void IMap_DeleteMapItem(MapItem* item) override
    {
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->get() == item)
            {
                items.erase(it);
                return;
            }
    }
    void IMap_SetMapSize(float, float) override {}
    void IMap_SetWorldSize(float, float) override {}
    void IMap_SetWorldCenter(float x, float y, float z) override
    {
        centre = D3DXVECTOR3(x, y, z);
        // The count tells a map that was never centred from one centred on the origin, which the
        // stored position alone cannot do.
        ++centred;
    }

    std::vector<std::unique_ptr<MapItem>> items;
    D3DXVECTOR3 centre{0, 0, 0};
    int centred = 0;
};

// A model part that is no item: "setaction" asks the value itself.
class ModelValue : public script::ScriptObject
{
public:
    // Both interfaces come from the one model member, each through a cast to its own base. This
    // class derives from ScriptObject directly, so a setter that looks for an item finds none
    // here.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == ActionInterface::kId)
        {
            *out = static_cast<ActionInterface*>(&model);
            return 1;
        }
        if (out && id == GroundPosInterface::kId)
        {
            *out = static_cast<GroundPosInterface*>(&model);
            return 1;
        }
        return script::ScriptObject::QueryInterface2(id, out);
    }
    testbody::Model model;
};

// What a brain hears of its proxy, and the engine commands it takes.
class TestBrain : public IProxyBrain, public GameNpc
{
public:
    // Only the address is recorded and nothing is read through it, so a test may pass a pointer
    // that aims at no real event.
    void OnEngineEventDeleted(AIEng_Event* item) override { gone.push_back(item); }
    void AIEngExecEvent(const AINpcToDo& task) override { commands.push_back(task.actionId); }
    AIVector3* GetNpcPos(AIVector3* out) override { return out; }
    float GetNpcDir() override { return 0.0f; }

    std::vector<AIEng_Event*> gone;
    std::vector<int> commands;
};

void Write(const fs::path& file, const std::string& text)
{
    // An output stream does not create folders, so the parents must exist first. Binary mode keeps
    // the line ends of the text as written.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A character group made by gml: "body" answers every body interface,
// "npccharacter" is the character that sends, "p" the proxy.
class ProxyScript : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        // SetUp runs for every test of the fixture, but the classes need to be added only once per
        // process, hence the static flag.
        static bool registered = false;
        if (!registered)
        {
            script::ScrivoObject::addClass("TestBody", new BodyItem());
            script::ScrivoObject::addClass("TestLittleMap", new TestLittleMap());
            registered = true;
        }
    }
    void TearDown() override
    {
        // The script variables are let go before the base fixture takes its page down, since Run
        // still needs that page.
        Run("band = null; p = null; body = null;");
        NpcScript::TearDown();
    }
    // The group, its items and the proxy; the window's update runs the
    // proxy's creation.
    CAIProxy* MakeNpc(const std::string& more = "")
    {
        // The text in "more" is placed inside the group after the proxy, so its statements can use
        // p and body, and they run before the window's update below. The names are then copied to
        // page variables, where Var can find them.
        Run("band = new Item {"
            "  body = new TestBody { name = \"body\"; };"
            "  character = new TestBody { name = \"npccharacter\"; };"
            "  p = new AIProxy;" +
            more +
            "};"
            "p = band.p; body = band.body; character = band.character;");
        window->update();
        return Var<CAIProxy>("p");
    }
    BodyItem* Body(const char* name = "body") { return Var<BodyItem>(name); }
};

TEST_F(ProxyScript, TheSettersFillTheRecordWithTheBodysParts)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    BodyItem* body = Body();
    BodyItem* character = Body("character");
    ASSERT_NE(body, nullptr);
    BTreeRunData* record = p->GetContext();
    EXPECT_EQ(record->msgSend, static_cast<MsgSendInterface*>(&character->sender))
        << "the sibling \"npccharacter\" sends for the NPC";
    // Unlike the sender, which creation finds among the siblings, the state machine stays empty
    // until a setter names it.
    EXPECT_EQ(record->fsm, nullptr);

    // Two of these names are easily mixed up: setposemgr fills poseMgr and SetPosMgr fills posMgr.
    // The four calls together fill five fields of the record, the hit body included.
    Run("p.setfsm(body); p.setposemgr(body); p.SetPosMgr(body); p.setphy(body);");
    EXPECT_EQ(record->fsm, static_cast<FsmInterface*>(&body->fsm));
    EXPECT_EQ(record->poseMgr, static_cast<IObjPoseMgr*>(&body->pose));
    EXPECT_EQ(record->posMgr, static_cast<PosmgrInterface*>(&body->posMgr));
    EXPECT_EQ(record->physics, static_cast<IPhysics4Game*>(&body->physics));
    EXPECT_EQ(record->hitBody, static_cast<IHitBody*>(&body->hitBody));
    EXPECT_EQ(p->moveState.physics, record->physics) << "the turn controller turns the body";
    EXPECT_EQ(record->moveState, &p->moveState);

    // "setaction" asks its argument itself, which need not be an item; the
    // other setters want an item and store nothing for anything else.
    script::VREFT<ModelValue> model(new ModelValue());
    // This makes the C++ object visible to gml under the name "model", while the local reference
    // also holds it.
    window->setVar("model", model.get());
    // Three kinds of wrong argument follow the good one: an object that is no item, a number, and
    // a string. The string "body" is also the name of a sibling, and the check below shows it is
    // not looked up by name.
    Run("p.setaction(model); p.setfsm(model); p.setposemgr(3); p.setphy(\"body\");");
    EXPECT_EQ(record->action, static_cast<ActionInterface*>(&model->model));
    EXPECT_EQ(record->groundPos, static_cast<GroundPosInterface*>(&model->model));
    EXPECT_EQ(record->fsm, static_cast<FsmInterface*>(&body->fsm))
        << "a value that is no item changes nothing";
    EXPECT_EQ(record->poseMgr, static_cast<IObjPoseMgr*>(&body->pose));
    EXPECT_EQ(record->physics, static_cast<IPhysics4Game*>(&body->physics));

    // An item that lacks the interfaces stores nothing either.
    Run("body.bare = 1; p.setfsm(body); p.setaction(body); p.SetPosMgr(body); body.bare = 0;");
    // The bare body was refused by all three setters, so the action is still the loose model from
    // the step before. The flag is set back to 0 so that the next step finds a full body again.
    EXPECT_EQ(record->fsm, static_cast<FsmInterface*>(&body->fsm));
    EXPECT_EQ(record->action, static_cast<ActionInterface*>(&model->model));
    EXPECT_EQ(record->posMgr, static_cast<PosmgrInterface*>(&body->posMgr));

    // The body's model through the item answers as well.
    Run("p.setaction(body); p.SetObjType(7);");
    EXPECT_EQ(record->action, static_cast<ActionInterface*>(&body->model));
    EXPECT_EQ(p->gameData.GetType(), 7);
    Run("model = null;");
}

TEST_F(ProxyScript, AProxyOutsideAGroupOfItsOwnFindsNoSiblings)
{
    Run("p = new AIProxy;");
    window->update();
    CAIProxy* p = Var<CAIProxy>("p");
    ASSERT_NE(p, nullptr);
    // There is no "npccharacter" beside this proxy, so creation leaves the sender null. The other
    // two fields likewise keep their empty state.
    EXPECT_EQ(p->GetContext()->msgSend, nullptr);
    EXPECT_FALSE(p->isSelf);
    EXPECT_EQ(p->debugMap, nullptr);
}

TEST_F(ProxyScript, SetBodyIdOpensTheRoleRowsOfTheServersDatabase)
{
    // The rows must be in place first, because setting the body id below is what looks them up.
    ASSERT_TRUE(npcdb::UseServerRows());
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    Run("p.SETBODYID(500); hp = p.getaivar(\"hp\"); full = p.getaivar(\"fullhp\"); area = "
        "p.getaivar(\"area\");");
    EXPECT_EQ(p->GetNpcUid(), 500);
    EXPECT_EQ(p->GetId(), 500);
    ASSERT_TRUE(p->gameData.RoleRow());
    EXPECT_TRUE(p->gameData.RoleRow()->IsValid());
    ASSERT_TRUE(p->gameData.RoleValueRow());
    EXPECT_TRUE(p->gameData.RoleValueRow()->IsValid());
    ASSERT_TRUE(p->gameData.InstanceRow());
    EXPECT_TRUE(p->gameData.InstanceRow()->IsValid()) << "the instance row by the new uid";
    // The script passed only 500, so this id can only have been found through the rows.
    EXPECT_EQ(p->gameData.GetDataId(), 10001);
    EXPECT_TRUE(p->gameData.RunInfoRow());
    EXPECT_EQ(Text("hp"), "640") << "the role row overrides the stored hp";
    EXPECT_EQ(Text("area"), "32");

    // An id without rows keeps the stored values.
    Run("p.SETBODYID(999); hp = p.getaivar(\"hp\");");
    EXPECT_EQ(p->GetNpcUid(), 999);
    // The row object still exists for an unknown id but is no longer valid. The value 640 of the
    // earlier id must not linger, so hp falls back to the stored 88.
    EXPECT_FALSE(p->gameData.RoleRow()->IsValid());
    EXPECT_EQ(Text("hp"), "88");
}

TEST_F(ProxyScript, TheEngineRecordAndTheFlagsFromScript)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    // The order of the arguments is type, key C, key B, id. The 3 therefore lands in groupKeyC and
    // the 2 in groupKeyB, and the two differ so that a swap would show.
    Run("p.AIEGroupInfo(1001, 3, 2, 77);");
    EXPECT_EQ(p->npcInfo.npcType, 1001);
    EXPECT_EQ(p->npcInfo.groupKeyC, 3);
    EXPECT_EQ(p->npcInfo.groupKeyB, 2);
    EXPECT_EQ(p->npcInfo.npcId, 77);
    EXPECT_EQ(p->npcInfo.gameNpc, static_cast<GameNpc*>(p)) << "without a brain the proxy takes the commands";

    // Only numbers above zero mean self: 5 and 1 do, 0 and -2 do not. The cases alternate on one
    // proxy, so each call has to change the flag left by the one before.
    struct Case
    {
        const char* call;
        bool self;
    } cases[] = {
        {"p.ImSelf(5);", true}, {"p.ImSelf(0);", false}, {"p.ImSelf(1);", true}, {"p.ImSelf(-2);", false}};
    for (const Case& c : cases)
    {
        Run(c.call);
        EXPECT_EQ(p->isSelf, c.self) << c.call;
    }

    Run("p.dbgsetvar(\"hp\", \"5\"); a = p.getaivar(\"hp\");");
    EXPECT_EQ(Text("a"), "88") << "\"hp\" is not written by name";
    // The stored value is written as "life" but can be read under both names, so after this call
    // "hp" gives 5 as well.
    Run("p.dbgsetvar(\"life\", \"5\"); b = p.getaivar(\"hp\"); c = p.getaivar(\"life\");");
    EXPECT_EQ(Text("b"), "5");
    EXPECT_EQ(Text("c"), "5");
}

TEST_F(ProxyScript, TheGroupOfThePlayersOwnCharacterMarksTheProxySelf)
{
    // No ImSelf call is made here. The sibling's name alone sets the flag when the proxy is
    // created by the update below.
    Run("band = new Item { new Item { name = \"selfcharacter\"; }; p = new AIProxy; }; p = band.p;");
    window->update();
    CAIProxy* p = Var<CAIProxy>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isSelf);
}

TEST_F(ProxyScript, NamedVariablesAgainstThePeerAndWithout)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    Run("p.setposemgr(body); p.AIEGroupInfo(1001, 0, 0, 7);"
        "d = p.getaivar(\"distance\"); h = p.getaivar(\"hate\");"
        "dt = typeof(d); ht = typeof(h);");
    EXPECT_EQ(Text("d"), "1") << "no peer: 1.0";
    EXPECT_EQ(Text("h"), "0") << "no peer: no hate";
    EXPECT_EQ(Text("dt"), Text("ht"));
    // Samples of a real and of a whole number, kept to compare types with; "it" is used again
    // further down for posy.
    Run("fd = 1.5; ft = typeof(fd); it = typeof(1);");
    EXPECT_EQ(Text("dt"), Text("ft")) << "both are reals";

    // The asking NPC's proxy: 3-4-12 apart, it hates this NPC (id 7, type
    // 1001) by 25.
    Run("other = new Item { q = new AIProxy; body = new TestBody; }; q = other.q; qbody = other.body;"
        "q.setposemgr(qbody);");
    // The second proxy needs an update of its own, as its creation too runs there.
    window->update();
    CAIProxy* q = Var<CAIProxy>("q");
    ASSERT_NE(q, nullptr);
    // The two positions differ by 3, 4 and 12; 9 + 16 + 144 = 169, whose root is the 13 expected
    // below.
    Body()->pose.pos = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    Var<BodyItem>("qbody")->pose.pos = D3DXVECTOR3(4.0f, 6.0f, 15.0f);
    // The hate is stored on the peer and aimed at id 7, the id p got from AIEGroupInfo. So "hate"
    // tells how the peer feels about p, not the reverse.
    q->npcInfo.AddDynamicHate(7, 25.0f);
    p->SetPeer(q);
    Run("d = p.getaivar(\"distance\"); h = p.getaivar(\"hate\");");
    EXPECT_EQ(Text("d"), "13");
    // The expected number is taken from the peer's own total for id 7 and type 1001. The check
    // after it rules out that both sides are simply zero.
    EXPECT_DOUBLE_EQ(std::atof(Text("h").c_str()), q->npcInfo.FindTotalHate(7, 1001));
    EXPECT_GT(std::atof(Text("h").c_str()), 0.0);

    // Other names go to the AI variables: whole numbers as integers,
    // others as reals; an unknown name is an error (no value).
    Body()->pose.pos = D3DXVECTOR3(1.5f, 2.0f, 3.0f);
    Run("x = p.getaivar(\"posx\"); y = p.getaivar(\"posy\"); yt = typeof(y);"
        "u = p.getaivar(\"nosuchname\");");
    EXPECT_EQ(Text("x"), "1.5");
    EXPECT_EQ(Text("y"), "2");
    // A value of 2 without a fraction comes back with the same type as the literal 1, while 1.5
    // stays a real.
    EXPECT_EQ(Text("yt"), Text("it"));
    EXPECT_EQ(Text("u"), "<none>");
    // Script sees no value, but a C++ caller still gets a reference it can read, whose first word
    // is zero.
    const AIVarValue& none = p->GetVar("nosuchname");
    EXPECT_EQ(none.word0, 0);

    // The peer held weakly: a deleted peer is none.
    Run("other.del(); other = null; q = null; qbody = null;");
    // After this pass the local pointer q must not be used any more, since every script reference
    // to that proxy was dropped.
    window->update();
    EXPECT_EQ(p->Peer(), nullptr);
    Run("d = p.getaivar(\"distance\");");
    EXPECT_EQ(Text("d"), "1");
}

TEST_F(ProxyScript, TheEngineAsksThePosesPositionAndHeading)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    // The start values are not zero, so the check below proves that the call wrote the origin and
    // did not just leave the vector alone.
    AIVector3 at(9, 9, 9);
    EXPECT_EQ(p->GetNpcPos(&at), &at);
    EXPECT_EQ(at, AIVector3(0, 0, 0)) << "no pose: the origin";
    EXPECT_FLOAT_EQ(p->GetNpcDir(), -1.5707963705062866f);
    Run("p.setposemgr(body);");
    Body()->pose.pos = D3DXVECTOR3(1, 2, 3);
    Body()->pose.ypr = D3DXVECTOR3(0.0f, 0.5f, 0.0f);
    p->GetNpcPos(&at);
    EXPECT_EQ(at, AIVector3(1, 2, 3));
    // The heading is a fixed offset minus the second component of the pose's angles. With 0.5
    // there, -1.5708 becomes about -2.0708.
    EXPECT_FLOAT_EQ(p->GetNpcDir(), -1.5707963705062866f - 0.5f);
    D3DXVECTOR3 t(0, 0, 0);
    EXPECT_EQ(p->GetTargetPos(&t), &t);
    EXPECT_EQ(t, D3DXVECTOR3(1, 2, 3));

    void* actor = nullptr;
    // The pointer is read back as IActor, the type that was asked for. It must give the same
    // position as the two calls above.
    ASSERT_EQ(p->QueryInterface2(IActor::kId, &actor), 1);
    D3DXVECTOR3 a(0, 0, 0);
    static_cast<IActor*>(actor)->GetActorPos(&a);
    EXPECT_EQ(a, D3DXVECTOR3(1, 2, 3));
    void* none = nullptr;
    EXPECT_EQ(p->QueryInterface2(FsmInterface::kId, &none), 0) << "the proxy is no body part";
}

TEST_F(ProxyScript, AIEWorldJoinsAWorldAndANonWorldLeavesItForNone)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    Run("p.AIEGroupInfo(1001, 0, 0, 41); w = new AIE_World; v = new AIE_World; p.AIEWorld(w);");
    auto* w = Var<AIEng_World>("w");
    auto* v = Var<AIEng_World>("v");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(p->World(), w);
    // Membership has two sides that must agree: the world finds the record by its id, and the
    // record points back to the world as its manager.
    EXPECT_EQ(w->FindAINpcInfo(41), &p->npcInfo);
    EXPECT_EQ(p->npcInfo.manager, w);

    Run("p.AIEWorld(v);");
    EXPECT_EQ(w->FindAINpcInfo(41), nullptr) << "left the old world";
    EXPECT_EQ(v->FindAINpcInfo(41), &p->npcInfo);

    // Another NPC of the old world with the proxy's new id stays there:
    // the record leaves as itself, not by its id.
    AINpcInfo stranger;
    stranger.npcId = 50;
    v->AddAINpcInfo(&stranger);
    // The id is changed after the record was filed under 41, so it now equals the stranger's. A
    // removal that searched by id would take out the wrong record.
    p->npcInfo.npcId = 50;
    Run("p.AIEWorld(body);");
    EXPECT_EQ(p->World(), nullptr) << "a non-world: none";
    EXPECT_EQ(v->FindAINpcInfo(50), &stranger);
    EXPECT_EQ(p->npcInfo.manager, nullptr);
    // The stranger is a local variable and the world holds its address, so it has to be taken out
    // before the test ends.
    v->RemoveAINpcInfo(&stranger);

    // A world that goes reads as none and is never asked again.
    Run("p.AIEWorld(w); w.del(); w = null;");
    // The C++ pointer w is stale from here on. Joining v next must work although there is no old
    // world left to leave.
    EXPECT_EQ(p->World(), nullptr);
    Run("p.AIEWorld(v);");
    EXPECT_EQ(p->World(), v);
}

TEST_F(ProxyScript, ANullWorldIsToldInTheLogWhenPlansAreDebugged)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    // The expected line is fetched from the loaded texts by number, so the test does not depend on
    // its wording.
    const std::string told = NpcMindText(14);
    ASSERT_FALSE(told.empty()) << "the shipped texts are loaded";
    Run("w = new AIE_World; p.AIEWorld(w);");
    // Lines logged while joining are dropped, so only what the null world itself causes is looked
    // at.
    hooks.Reset();
    p->SetAIWorld(nullptr);
    EXPECT_FALSE(hooks.Logged(told)) << "quiet unless plans are debugged";
    // The call above already left the world, so the proxy joins again and the second try starts
    // from the same state.
    Run("p.AIEWorld(w);");
    AISwitches().DebugPlan = true;
    p->SetAIWorld(nullptr);
    // The switch is shared by the whole process, so it is turned off right after the one call that
    // needs it.
    AISwitches().DebugPlan = false;
    EXPECT_TRUE(hooks.Logged(told));
    EXPECT_EQ(p->World(), nullptr);
    EXPECT_EQ(Var<AIEng_World>("w")->FindAINpcInfo(p->npcInfo.npcId), nullptr);
}

class ProxyMap : public ProxyScript
{
protected:
    void SetUp() override
    {
        ProxyScript::SetUp();
        // The process id in the folder name keeps test processes that run at the same time apart.
        base = fs::temp_directory_path() / ("npcmind_proxy_" + std::to_string(getpid()));
        // The area code 123 splits into map 12 and area 3, hence the folder "m12" and the file
        // "Enter3.gml". The script notes the mapid it sees, which the tests expect to be the whole
        // code 123.
        Write(base / "m12" / "Enter3.gml",
              "function PlayerEnter(p) { p.entered = mapid; p.uidseen = p.getaivar(\"uid\"); }\n");
    }
    void TearDown() override
    {
        // The page goes first and the files second, so no script of this folder is still in use
        // when it is removed.
        ProxyScript::TearDown();
        fs::remove_all(base);
    }
    fs::path base;
};

TEST_F(ProxyMap, EnterAreaJoinsTheMapsWorldOfThatAreaAndRunsPlayerEnter)
{
    // The map root is a variable of the page: the proxy's group (here the
    // window) answers it.
    Run("m = new AIMapInfo; m.BaseMapPath(\"" + base.string() +
        "\"); m.SetMapPath(\"m12\", 12); _aimap = m;");
    CAIProxy* p = MakeNpc();
    auto* m = Var<AIMapInfo>("m");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(m, nullptr);
    Run("p.SetObjType(1); p.dbgsetvar(\"life\", \"9\"); p.AIEGroupInfo(1001, 0, 0, 3);");
    // The uid is set directly, without a row lookup. It differs from the engine id 3 given just
    // before, so the test can see which one entering an area files the record under.
    p->gameData.SetUid(88);
    Run("p.EnterArea(123); entered = p.entered; uidseen = p.uidseen;");
    AIEng_World* w = m->GetAIMgr(123);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(p->World(), w);
    EXPECT_EQ(p->npcInfo.npcId, 88) << "the engine id is the user id";
    EXPECT_EQ(w->FindAINpcInfo(88), &p->npcInfo);
    EXPECT_EQ(Text("entered"), "123") << "the area's PlayerEnter ran for the proxy";
    EXPECT_EQ(Text("uidseen"), "88");

    // Another area: out of the first world, into the second.
    Run("p.EnterArea(124);");
    // No "Enter4.gml" was written for area 4 of map 12, so changing worlds does not depend on a
    // script being there.
    EXPECT_EQ(w->FindAINpcInfo(88), nullptr);
    EXPECT_EQ(p->World(), m->GetAIMgr(124));
    Run("m.del(); m = null; _aimap = null;");
}

TEST_F(ProxyMap, APageMakesTheProxyInItsCharactersGroupWhoseMapRootItJoins)
{
    npcdb::UseServerRows();
    // The calls written in the proxy's tag run while the page is built, before the update that
    // runs its creation. The map root is set on the group and not on the window, so the proxy has
    // to find it there.
    Run("m = new AIMapInfo; m.BaseMapPath(\"" + base.string() +
        "\"); m.SetMapPath(\"m12\", 12);"
        "lml(\"<Item name=npc group=1><TestBody name=npccharacter/>"
        "<AIProxy name=proxy SETBODYID(500) AIEGroupInfo(1001,3,2,77) ImSelf(5)/></Item>\");"
        "npc = this.find(\"npc\", 0); npc._aimap = m; p = npc.find(\"proxy\", 0);");
    window->update();
    CAIProxy* p = Var<CAIProxy>("p");
    ASSERT_NE(p, nullptr);
    Item* group = Var<Item>("npc");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(p->parent, group);
    EXPECT_EQ(p->getGroup(), group) << "the character's group is a group item";
    EXPECT_EQ(p->GetNpcUid(), 500);
    EXPECT_EQ(p->npcInfo.npcType, 1001);
    EXPECT_EQ(p->npcInfo.npcId, 77);
    EXPECT_TRUE(p->isSelf) << "the page's ImSelf outlives the creation";
    EXPECT_NE(p->GetContext()->msgSend, nullptr);

    Run("p.EnterArea(123); entered = p.entered;");
    auto* m = Var<AIMapInfo>("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(p->World(), m->GetAIMgr(123)) << "the group's \"_aimap\"";
    // The page gave the engine id 77, and entering the area replaced it with the uid 500.
    EXPECT_EQ(p->npcInfo.npcId, 500);
    EXPECT_EQ(Text("entered"), "123");
    Run("npc.del(); npc = null; p = null; m.del(); m = null;");
}

TEST_F(ProxyScript, EnterAreaWithoutAMapRootJoinsNothing)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    p->gameData.SetUid(5);
    Run("p.EnterArea(3);");
    EXPECT_EQ(p->World(), nullptr);
    // The engine id takes the uid even when no map root is found; only the joining is left out.
    EXPECT_EQ(p->npcInfo.npcId, 5);
}

TEST_F(ProxyScript, NoAIMakesEngineCommandsDoNothing)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    Run("p.AIEGroupInfo(1001, 0, 0, 12); w = new AIE_World; p.AIEWorld(w);");
    auto* w = Var<AIEng_World>("w");
    // A brain attached as the brain does it: it takes the commands.
    TestBrain brain;
    // A brain is linked in two places: SetBrain is the path for deleted events, and the record's
    // gameNpc receives the engine's commands. Both are set here so that NoAI has both to undo.
    p->SetBrain(&brain);
    p->npcInfo.gameNpc = &brain;
    // An empty callback is enough; it is there so that its removal by NoAI can be seen.
    p->moveState.owner = [](const char*, const void*, int) {};
    p->npcInfo.Execute(AINpcToDo(nullptr, 0, -1, 5));
    EXPECT_EQ(brain.commands, std::vector<int>{5});

    Run("p.NoAI();");
    EXPECT_EQ(p->brain, nullptr);
    EXPECT_FALSE(p->moveState.owner);
    EXPECT_EQ(p->npcInfo.gameNpc, static_cast<GameNpc*>(p));
    EXPECT_EQ(w->FindAINpcInfo(12), nullptr) << "out of the world";
    EXPECT_EQ(p->World(), w) << "the reference stays";
    // The record now points at the proxy itself, so command 6 ends there and the brain's list
    // still holds just the 5.
    p->npcInfo.Execute(AINpcToDo(nullptr, 0, -1, 6));
    EXPECT_EQ(brain.commands, std::vector<int>{5}) << "nothing reaches the old brain";
    p->OnEventGone(nullptr);
    EXPECT_TRUE(brain.gone.empty());
}

TEST_F(ProxyScript, AGoingEventReachesTheAttachedBrain)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    // Only the item's identity travels.
    int marker = 0;
    // The pointer really aims at an int, so nothing on the way to the brain may read through it.
    auto* item = reinterpret_cast<AIEng_Event*>(&marker);
    p->OnEventGone(item); // no brain: nothing to tell
    TestBrain brain;
    p->SetBrain(&brain);
    p->OnEventGone(item);
    ASSERT_EQ(brain.gone.size(), 1u);
    EXPECT_EQ(brain.gone[0], item);
    // The brain is a local object and the proxy outlives it, so the link is cut before the test
    // ends.
    p->SetBrain(nullptr);
    p->OnEventGone(item);
    EXPECT_EQ(brain.gone.size(), 1u);
}

TEST_F(ProxyScript, TheLittleMapEntryFollowsThePose)
{
    // The map has to be in the page before the group is made, because the proxy looks for it while
    // it is being created.
    Run("minimap = new TestLittleMap; _DbgRMap = minimap;");
    auto* map = Var<TestLittleMap>("minimap");
    ASSERT_NE(map, nullptr);
    // The two calls run inside the group, before the update. The entry's label can therefore
    // already show the id 321.
    CAIProxy* p = MakeNpc("  p.SETBODYID(321); p.setposemgr(body);");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(map->items.size(), 1u);
    MapItem* entry = map->items[0].get();
    EXPECT_EQ(p->debugMapEntry, entry);
    EXPECT_STREQ(entry->label, "321");

    Body()->pose.pos = D3DXVECTOR3(10, 1, -4);
    Body()->pose.ypr = D3DXVECTOR3(0.0f, 0.75f, 0.0f);
    window->update();
    EXPECT_EQ(entry->pos, D3DXVECTOR3(10, 1, -4));
    // The entry's w takes the second component of the pose's angles, the same one the engine
    // heading is made from.
    EXPECT_FLOAT_EQ(entry->w, 0.75f);
    EXPECT_EQ(map->centred, 0) << "only the player's own proxy centres the map";

    Run("p.ImSelf(1);");
    Body()->pose.pos = D3DXVECTOR3(2, 0, 6);
    window->update();
    EXPECT_EQ(entry->pos, D3DXVECTOR3(2, 0, 6));
    EXPECT_EQ(map->centre, D3DXVECTOR3(2, 0, 6));
    // One update after ImSelf gives exactly one centring; the earlier update, when the proxy was
    // not self, gave none.
    EXPECT_EQ(map->centred, 1);

    // The entry is removed by the deletion itself, without waiting for an update, so the pointer
    // "entry" must not be used after this line.
    Run("p.del();");
    EXPECT_TRUE(map->items.empty()) << "the entry goes with the proxy";
    Run("minimap = null; _DbgRMap = null;");
}

TEST_F(ProxyScript, TheDataSetIsOneAdapterCountedThroughTheProxy)
{
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(p->QueryInterface2(IAIDataSet::kId, &first), 1);
    ASSERT_EQ(p->QueryInterface2(IAIDataSet::kId, &second), 1);
    EXPECT_EQ(first, second) << "one adapter for the proxy's life";
    auto* set = static_cast<IAIDataSet*>(first);
    // The count is compared with its own earlier value, because the script variables hold
    // references of their own.
    const long before = p->GetRef();
    {
        xref<IAIDataSet> kept(set);
        EXPECT_EQ(p->GetRef(), before + 1) << "the character's reference keeps the proxy";
    }
    EXPECT_EQ(p->GetRef(), before);

    // The character hands it the scene's "AIEWorld"; the type re-files the
    // record: the world's hate table for the new type applies.
    Run("p.AIEGroupInfo(2, 0, 0, 14); w = new AIE_World;");
    auto* w = Var<AIEng_World>("w");
    // The table entry applies to records of type 1001. The proxy joins as type 2, so it reads 0
    // until its type changes and then 30.
    w->AddHateToTable(1001, 1, 30.0f);
    set->SetAIWorld(w);
    EXPECT_EQ(p->World(), w);
    EXPECT_EQ(p->npcInfo.FindStaticHate(1), 0.0f);
    // The type cannot just be overwritten while the record is in a world, since the static hate
    // follows the type it is filed under.
    set->SetNpcType(1001);
    EXPECT_EQ(p->npcInfo.npcType, 1001);
    EXPECT_EQ(w->FindAINpcInfo(14), &p->npcInfo) << "still in the same world";
    EXPECT_EQ(p->npcInfo.FindStaticHate(1), 30.0f) << "filed under its new type";
    set->SetAIWorld(Body());
    EXPECT_EQ(p->World(), nullptr);
    EXPECT_EQ(w->FindAINpcInfo(14), nullptr);
    set->SetNpcType(1002);
    EXPECT_EQ(p->npcInfo.npcType, 1002) << "without a world only the type changes";
}

TEST_F(ProxyScript, DeletingTheProxyLeavesItsWorldMarksTheRecordAndEmptiesReferences)
{
    // The registry must exist before the proxy is made, as the check of inWorldInfo right after
    // creation shows.
    Run("registry = new AIWorldInfo;");
    CAIProxy* p = MakeNpc();
    ASSERT_NE(p, nullptr);
    auto* registry = Var<AIWorldInfo>("registry");
    ASSERT_NE(registry, nullptr);
    EXPECT_TRUE(p->inWorldInfo);
    Run("p.SETBODYID(61); p.AIEGroupInfo(1001, 0, 0, 61); w = new AIE_World; p.AIEWorld(w);");
    auto* w = Var<AIEng_World>("w");
    EXPECT_EQ(registry->FindObjById(61), p);
    // This shared reference plays the part of a brain that outlives its proxy.
    std::shared_ptr<BTreeRunData> kept = p->SharedContext();
    IObjPtrT<CAIProxy> watch(p);
    watch = static_cast<IBeRefObject*>(p);
    AIData2 targetOf;
    // The target is given as an id only; the proxy registered under 61 is what the reference then
    // resolves to.
    targetOf.SetTargetID(61);
    EXPECT_EQ(targetOf.target.Get(), p);

    // Deleting cuts the weak references, the world and the registry at once, while the C++ object
    // still exists. The record is marked only when that object goes.
    Run("p.del();");
    EXPECT_FALSE(watch.IsValid());
    EXPECT_EQ(targetOf.target.Get(), nullptr) << "a brain's target reference turns empty";
    EXPECT_EQ(w->FindAINpcInfo(61), nullptr);
    EXPECT_EQ(registry->FindObjById(61), nullptr);
    // The item goes at the tidy pass after the last script reference.
    EXPECT_EQ(kept->proxyGone, 0);
    // The group's own member p holds a reference too, so clearing the page variable alone would
    // keep the item alive.
    Run("band.p = null; p = null;");
    script::ScrivoObject::collectGarbage();
    window->ItemSystem::__tidy();
    EXPECT_EQ(kept->proxyGone, 1) << "the record a brain keeps is marked gone";
    // Both pointers led into members of the proxy, so they have to be null once it is gone, or a
    // holder of the record would read freed memory.
    EXPECT_EQ(kept->gameData, nullptr);
    EXPECT_EQ(kept->moveState, nullptr);
    Run("registry.del(); registry = null;");
}
} // namespace
