#pragma once
// The NPC tests' tree: a room (the connection's group, whose sends are
// kept) in window A holding the NPC group "npc" (its script records what
// the character runs on it) with the character "npccharacter", its ObjDB,
// state machine, brain "_ai", sound manager "bodysndmgr"; the character's
// physics body and position manager are test doubles. The local player is
// a CGameBody of role 4101 (rolescp area 30).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

#include "game/npc/ksnpc.h"
#include "game/npc/objdb.h"
#include "gamebodyshare.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "iomsg.h"
#include "item/itemtest.h"
#include "npcdoubles.h"
#include "npcworld.h"
#include "scriptvalue.h"

namespace npctest
{
inline constexpr int32_t kPlayer = 4101;
inline constexpr int32_t kPlayerArea = 30;

class NpcFixture : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite() { npcworld::world(); }
    void SetUp() override
    {
        TreeTest::SetUp();
        room = new Item();
        room->setName("room");
        room->setGroup(1);
        room->setParent(windowA.get(), nullptr);
        io = new SentLog();
        io->setParent(windowA.get(), nullptr);
        room->setIo(io.get());
        group = new Item();
        group->setName("npc");
        group->setParent(room.get(), nullptr);
        group->lml("var scaled = -1;\nvar inited = -1;\nvar initDef = -1;\nvar added = -1;\nvar shown = -1;\n"
                   "var ran = 0;\nvar nk = \"\";\n"
                   "void ScaleBody(s) { scaled = s; }\nvoid NPCInit(r, d) { inited = r; initDef = d; }\n"
                   "void add_removeMyObj(f) { added = f; }\nvoid Show_Hide(f) { shown = f; }\n"
                   "void GetNKName(a, b, c) { return nk; }\n");
        npc = new ksNpc();
        npc->setName("npccharacter");
        npc->setParent(group.get(), nullptr);
        db = new ObjDB();
        db->setParent(group.get(), nullptr);
        npc->m_pObjDB = db.get();
        fsm = new Fsm();
        fsm->setParent(group.get(), nullptr);
        npc->m_pFsm = fsm.get();
        npc->m_pPhysics = &body;
        npc->m_pPosMgr = &pos;
        brain = new Brain();
        brain->setParent(group.get(), nullptr);
        group->setVar("_ai", brain.get());
        sound = new Sound();
        sound->setParent(group.get(), nullptr);
        group->setVar("bodysndmgr", sound.get());
        // What ShowHide tells the body's information.
        info = new Item();
        info->setParent(group.get(), nullptr);
        info->lml("var shown = -1;\nvoid Show_Hide(f) { shown = f; }\n");
        group->setVar("bodyinfo", info.get());
        playerArea(kPlayerArea);
        // The role kinds: the local player and 4200 are players, 4300 an NPC.
        for (auto [role, kind] : {std::pair<int32_t, int32_t>{kPlayer, 1}, {4200, 1}, {4300, 2}})
        {
            kinds.emplace_back(npcworld::kServerDb, "rolessvp", 0, &role, 1);
            kinds.back().SetInt(0, role);
            kinds.back().SetInt(14, kind);
        }
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        self = nullptr;
        for (Item* i : std::initializer_list<Item*>{npc.get(), db.get(), fsm.get(), brain.get(), sound.get(),
                                                    info.get(), group.get(), room.get()})
            if (i)
                i->_tidyVar();
        info = nullptr;
        npc = nullptr;
        db = nullptr;
        fsm = nullptr;
        brain = nullptr;
        sound = nullptr;
        group = nullptr;
        io = nullptr;
        room = nullptr;
        // The scripts' closures hold their objects until the engine collects.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // The local player, in that area.
    void playerArea(int32_t area)
    {
        const int32_t role = kPlayer, user = kPlayer + 1;
        selfDt.usersvp.Open(npcworld::kServerDb, "usersvp", 0, &user, 1);
        selfDt.rolesvp.Open(npcworld::kServerDb, "rolesvp", 0, &role, 1);
        selfDt.rolescp.Open(npcworld::kServerDb, "rolescp", 0, &role, 1);
        selfDt.rolesvp.SetInt(0, role);
        selfDt.rolescp.SetInt(9, area);
        if (!self)
        {
            self = new CGameBody();
            self->setParent(windowA.get(), nullptr);
            self->SetBodyId(&selfDt);
            ownbody::Set(role, self.get());
        }
    }

    static NpcInitData record(int32_t kind, int32_t role, int32_t area)
    {
        NpcInitData r;
        r.objectId = kind;
        r.roleId = role;
        r.pos[0] = 10.0f;
        r.pos[1] = 20.0f;
        r.pos[2] = 30.0f;
        r.dir = 1.5f;
        r.dataId = -1;
        r.area = area;
        r.value22 = 12.75f;
        r.life = 50.0f;
        r.scale = 1.0f;
        return r;
    }
    // The record through its bytes, as a message brings it.
    void init(const NpcInitData& r, bool allowScript = true)
    {
        const std::string bytes = r.Write();
        NpcInitData read;
        ASSERT_TRUE(NpcInitData::Read(bytes.data(), int(bytes.size()), &read));
        npc->NpcInit(&read, allowScript);
    }
    // A message to the character, from a peer (no connection) unless given.
    long send(const char* name, const std::string& payload, Item* connection = nullptr)
    {
        IOMSG msg;
        msg.data = payload.empty() ? nullptr : payload.data();
        msg.length = int32_t(payload.size());
        msg.connection = connection;
        return npc->netFun(script::idOf(name), msg.data, &msg);
    }
    long var(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? v->to_long() : -999;
    }
    double real(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? v->to_double() : -999.0;
    }
    xref<TBDATA::CDBRow> row(const char* table, int32_t key)
    {
        return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(npcworld::kServerDb, table, 0, &key, 0));
    }
    int boxesWith(const std::string& part) const
    {
        int n = 0;
        for (const itemtest::Box& b : boxes)
            n += b.text.find(part) != std::string::npos;
        return n;
    }

    script::VREFT<Item> room;
    script::VREFT<SentLog> io;
    script::VREFT<Item> group;
    script::VREFT<ksNpc> npc;
    script::VREFT<ObjDB> db;
    script::VREFT<Fsm> fsm;
    script::VREFT<Brain> brain;
    script::VREFT<Sound> sound;
    script::VREFT<Item> info;
    script::VREFT<CGameBody> self;
    ShareDt selfDt;
    std::list<TBDATA::CDBRow> kinds;
    Body body;
    PosMgr pos;
};
} // namespace npctest
