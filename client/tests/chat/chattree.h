#pragma once
// The fixture of the other players' character tests: the loopback test game
// server (with its peer relay) and a connection owned by a display map in
// window A, whose logic map holds the characters; the other player's group
// "other" with its ksChat "chat" (or a ksChatSim), a state machine and a
// position manager that record what they are told, and script procedures
// that record the group's calls; the local player's body with its
// "selfcharacter"; the role tables of k_g_server.mdb in memory. The
// server's records are built by the writers of chatrecords.h.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "chatrecords.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/user/kschat.h"
#include "game/user/kschatsim.h"
#include "game/user/ksself.h"
#include "gamebodyshare.h"
#include "gameservertables.h"
#include "iomsg.h"
#include "keeping_probe.h"
#include "loopbacktree.h"
#include "posmgrinterface.h"
#include "support/recordingfsm.h"
#include "xp2pctr.h"

namespace chattree
{
inline constexpr const char* kServerDb = CGameStatic::kServerDb;

// The state machine of the other player's group: also records the glides
// and the target pairs.
class ChatFsm : public RecordingFsm
{
public:
    struct Glide
    {
        float pos[3];
        float step, snap, speed;
    };
    void SyncPosEx(const float* pos, float step, float snap, float speed) override
    {
        glides.push_back({{pos[0], pos[1], pos[2]}, step, snap, speed});
    }
    void SetTargetPair(int a, int b) override { pairs.push_back({a, b}); }
    std::vector<Glide> glides;
    std::vector<std::pair<int, int>> pairs;
};

// The position manager: records the placements and turns.
class ChatPosMgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == PosmgrInterface::kId)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void SetPosImm(const D3DXVECTOR3* p) override { placed.push_back({p->x, p->y, p->z}); }
    void SetRoteImm(float yaw) override { turns.push_back(yaw); }
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
    std::vector<std::array<float, 3>> placed;
    std::vector<float> turns;
};

// The local player's body: its rows (the area in rolescp column 9).
class OwnBody : public Item, public ShareDtHolder
{
public:
    ShareDt* GetShareDt() override { return &dt; }
    ShareDt dt;
};

// The group's "Action": records the calls the character makes on it
// (some of their names are the item's own members).
class ActionRecorder : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        auto first = [&] { return args.size() > 0 && args[0] ? args[0]->to_double() : -999.0; };
        if (id == script::idOf("ActionShow"))
            act = long(first());
        else if (id == script::idOf("pos"))
            px = first();
        else if (id == script::idOf("ypr"))
            yaw = first();
        else if (id == script::idOf("SetCustomColor"))
            ++colors;
        else
            return Item::script_callfunc(id, args, extra);
        return script::CFUN_OK;
    }
    long act = -1;
    double px = -999, yaw = -999;
    int colors = 0;
};

// An item that counts the calls reaching it (the marker after a batch).
class CallCounter : public Item
{
public:
    long netFun(int id, const char*, IOMSG*) override
    {
        ids.push_back(id);
        return 1;
    }
    std::vector<int> ids;
};

// The group's (and the local player's items') calls as script variables.
inline constexpr const char* kGroupScript =
    "var inburst = -1;\nvar team = -1;\nvar body = -1;\nvar shown = -1;\nvar shows = 0;\nvar objs = -1;\n"
    "var chg = -1;\n"
    "void OnInitInburst(a, b) { inburst = a; team = b; }\n"
    "void SETBODYID(r) { body = r; }\n"
    "void Show_Hide(f) { shown = f; shows = shows + 1; }\n"
    "void add_removeMyObj(f) { objs = f; }\n";
inline constexpr const char* kSelfCharacterScript =
    "var pingRole = -1;\nvar ping = -1;\nvar asked = -1;\nvar views = 0;\n"
    "void SetP2pPing(r, v) { pingRole = r; ping = v; }\n"
    "void GetChatInfo(r) { asked = r; }\nvoid ViewBattle() { views = views + 1; }\n";

inline void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       std::vector<tbdatafixture::TestTable> more;
                       more.push_back(
                           {"role_state", tbdatafixture::TableBuilder(gamecolumns::columns(4)), 0});
                       ASSERT_TRUE(tbdatafixture::addTestDatabase(kServerDb, std::move(more)));
                   });
}

class ChatTree : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
        defineTables();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        g_ViewBattleRoleId = 0;
        testserver::TestGameServer::Options options;
        options.p2pPort = 0;
        startServer(options);
        ASSERT_TRUE(server->Start());
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        display->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");\n"
                      "var mapId = 3;\nvoid GetMapId() { return mapId; }\n")
                         .c_str());
        ASSERT_TRUE(until([&] { return display->getIo() && display->getIo()->isConnected(); }));
        marker = new CallCounter();
        marker->setName("marker");
        marker->setParent(display.get(), nullptr);

        own = new OwnBody();
        own->setName("ownbody");
        own->setParent(windowA.get(), nullptr);
        selfCharacter = new Item();
        selfCharacter->setName("selfcharacter");
        selfCharacter->setParent(own.get(), nullptr);
        selfCharacter->lml(kSelfCharacterScript);
        ownbody::Set(kSelfRole, own.get());
        const int32_t self = kSelfRole;
        own->dt.rolescp.Open(kServerDb, "rolescp", 0, &self, 1);
        own->dt.rolescp.SetInt(0, self);
        own->dt.rolescp.SetInt(9, kArea);
    }
    void TearDown() override
    {
        g_ViewBattleRoleId = 0;
        ownbody::Set(0, nullptr);
        dropGroup();
        for (Item* i : std::initializer_list<Item*>{own.get(), selfCharacter.get(), marker.get()})
            if (i)
                i->_tidyVar();
        own = nullptr;
        selfCharacter = nullptr;
        marker = nullptr;
        if (peers)
            peers->del();
        peers = nullptr;
        if (display)
            display->_tidyVar();
        logic = nullptr;
        display = nullptr;
        LoopbackTree::TearDown();
    }
    // The other player's group with its character T ("chat"), its state
    // machine, position manager and "Action".
    template <class T = ksChat> T* makeGroup(bool withPosMgr = true)
    {
        dropGroup();
        group = new Item();
        group->setName("other");
        group->setParent(display.get(), nullptr);
        group->lml(kGroupScript);
        auto* c = new T();
        chat = c;
        chat->setName("chat");
        chat->setParent(group.get(), nullptr);
        fsm = new ChatFsm();
        fsm->setParent(group.get(), nullptr);
        chat->SetFsm(fsm.get());
        posmgr = new ChatPosMgr();
        posmgr->setName("posmgr");
        posmgr->setParent(group.get(), nullptr);
        if (withPosMgr)
            chat->SetPosMgr(posmgr.get());
        action = new ActionRecorder();
        action->setName("Action");
        action->setParent(group.get(), nullptr);
        return c;
    }
    void dropGroup()
    {
        for (Item* i : std::initializer_list<Item*>{chat.get(), fsm.get(), posmgr.get(), action.get(), group.get()})
            if (i)
                i->_tidyVar();
        if (group)
            group->del();
        chat = nullptr;
        fsm = nullptr;
        posmgr = nullptr;
        action = nullptr;
        group = nullptr;
        frames(1);
    }
    // The window's peer controller, logged in to the test server's relay.
    xp2pctr* peerController(long id, Window* window)
    {
        auto* p = new xp2pctr();
        p->setName("xp2pctr");
        p->setParent(window, nullptr);
        script::ARGS args(id);
        args.add("127.0.0.1");
        args.add(long(server->P2pPort()));
        EXPECT_FALSE(p->fun("login", args).isError());
        return p;
    }
    // The server's call, and frames until the runtime has handed it over.
    void fromServer(const std::string& function, const std::string& payload, const std::string& target = "chat")
    {
        const size_t before = marker->ids.size();
        server->Send(0, target, function, payload);
        server->Send(0, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->ids.size() > before; }));
    }
    static long var(Item* on, const char* name)
    {
        VREF v = on ? on->getVar(name) : VREF();
        return v ? v->to_long() : -999;
    }
    static double real(Item* on, const char* name)
    {
        VREF v = on ? on->getVar(name) : VREF();
        return v ? v->to_double() : -999.0;
    }
    static bool traced(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        for (const std::string& line : keepingprobe::g_traced)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    static constexpr int32_t kSelfRole = 31;
    static constexpr int32_t kArea = 30;
    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<CallCounter> marker;
    script::VREFT<OwnBody> own;
    script::VREFT<Item> selfCharacter;
    script::VREFT<Item> group;
    script::VREFT<ksChat> chat;
    script::VREFT<ChatFsm> fsm;
    script::VREFT<ChatPosMgr> posmgr;
    script::VREFT<ActionRecorder> action;
    script::VREFT<xp2pctr> peers;
};
} // namespace chattree
