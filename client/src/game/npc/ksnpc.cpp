// ksNpc: the init record, the NPC's data and initialisation, its table rows
// and its lifecycle.
#include "game/npc/ksnpc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "aicontrolinterface.h"
#include "cs_mapinterface.h"
#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "game/npc/objdb.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "soundmanagerinterface.h"
#include "toolset.h"
#include "window.h"

namespace
{
constexpr const char* kServerDb = CGameStatic::kServerDb;

// Copies the bytes instead of casting the pointer, because values in a packed record need not be
// aligned. The caller must have checked that offset + sizeof(T) lies within the data.
template <class T> T readAt(const char* data, int offset)
{
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// Treats an item already marked destroyed like a missing one, so callers need a single null test.
Item* live(Item* item)
{
    return item && !item->isDestroyed() ? item : nullptr;
}

// The item a script variable of the parent holds, or null.
Item* itemVar(Item* parent, const char* name)
{
    script::ScriptObject* o = parent ? parent->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    VREF asItem = o->QueryInterface("Item");
    return live(dynamic_cast<Item*>(asItem.get()));
}

Item* inWindow(Item* who, const char* name, int depth)
{
    Window* window = who ? who->getWindow() : nullptr;
    return window ? live(window->find(name, depth)) : nullptr;
}

// The cast from void* is unchecked: T must be the interface that belongs to id. A null item, or
// one that leaves out untouched, gives null.
template <class T> T* ask(Item* item, uint64_t id)
{
    void* out = nullptr;
    if (item)
        item->QueryInterface2(id, &out);
    return static_cast<T*>(out);
}
} // namespace

// ---- the character ----

ksNpc::ksNpc() = default;

ksNpc::~ksNpc()
{
    m_ThinkText.clear();
    m_InstRow = nullptr;
}

// Each interface is a base class with its own address inside the object, so the pointer is
// converted before it becomes a void*; ask casts it back to exactly that type. No reference is
// added for the caller. An unknown id yields null and 0.
int ksNpc::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == MsgSendInterface::kId)
    {
        *out = static_cast<MsgSendInterface*>(this);
        return 1;
    }
    if (id == IAIEvent::kId)
    {
        *out = static_cast<IAIEvent*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// True only says that the object database was there to take the id; whether the id has rows shows
// in the row pointers that CreateNeedTable fetches.
bool ksNpc::LoadDefinition(int32_t objectId)
{
    if (!m_pObjDB)
        return false;
    m_pObjDB->SetObjIDNew(objectId);
    return true;
}

// Caches the control once found. While it is null every call looks again, which lets NpcInit ask
// repeatedly as scripts may create "_ai" along the way. OnDelete drops the cached pointer.
IAIControl* ksNpc::GetAIControl()
{
    if (!m_pAI)
        m_pAI = ask<IAIControl>(itemVar(getParent(), "_ai"), IAIControl::kId);
    return m_pAI;
}

// What counts is whether the parent script function returns a value at all, not which value it is.
bool ksNpc::IsOpenAINpc(int32_t objectId)
{
    return scriptprc("GetOpenAINPC", script::ARGS(long(objectId))).hasValue();
}

// Either source is enough: the parent's object type 4 or the boss mark of the init record.
bool ksNpc::IsBoss()
{
    Item* parent = getParent();
    return (parent && parent->getObjectType() == 4) || m_InitData.boss;
}

// Leaves the body where it is, with only a trace, when the map, the physics or the position is
// missing.
void ksNpc::SnapToGround(int32_t area, const float* pos, float dir)
{
    LogicMap* map = GetItemLogicMap(this);
    if (!map || !m_pPhysics || !pos)
    {
        ixprobe::getInstance()->trace("【Npc】创建时停靠地面失败！\n");
        return;
    }
    K3Vector3 at{pos[0], pos[1], pos[2]};
    map->PlaceNpcOnGround(area, at, dir, m_pPhysics);
}

// Opens the NPC's rows in the server tables under its role id and fills them from m_InitData and
// the definition rows. NpcInit must have stored the record and called LoadDefinition before.
// Tables that fail to open are skipped one by one; false is returned only without an object
// database.
bool ksNpc::CreateNeedTable()
{
    if (!m_pObjDB)
        return false;
    ShareDt& dt = m_ShareDt;
    // The embedded rows are members: a reference of the object's own keeps
    // a release by a holder from freeing them.
    if (!m_bRowsPinned)
        m_RoleStateRow.AddRef();
    PinRows();
    const int32_t role = m_InitData.roleId;
    dt.usersvp.Open(kServerDb, "usersvp", 0, &role, 1);
    dt.userscp.Open(kServerDb, "userscp", 0, &role, 1);
    dt.userssvp.Open(kServerDb, "userssvp", 0, &role, 1);
    dt.rolessvp.Open(kServerDb, "rolessvp", 0, &role, 1);
    dt.rolesvp.Open(kServerDb, "rolesvp", 0, &role, 1);
    dt.rolescp.Open(kServerDb, "rolescp", 0, &role, 1);
    dt.role_show.Open(kServerDb, "role_show", 0, &role, 1);

    m_InstRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "NpcInstInfo", 0, &role, 1));
    if (m_InstRow->IsValid())
    {
        m_InstRow->SetInt(1, m_InitData.dataId);
        m_InstRow->SetInt(2, m_InitData.area);
        // x, y and z go to columns 3, 4 and 5.
        for (int i = 0; i < 3; ++i)
            m_InstRow->SetFloat(3 + i, m_InitData.pos[i]);
        m_InstRow->SetFloat(6, m_InitData.dir);
        m_InstRow->SetFloat(7, m_InitData.scale);
    }
    m_RoleStateRow.Open(kServerDb, "role_state", 0, &role, 1);

    if (dt.usersvp.IsValid())
    {
        // An NPC has no account of its own, so its role id also serves as user id; NpcInit reads
        // column 1 back into m_UserId.
        dt.usersvp.SetInt(1, role);
        dt.usersvp.SetInt(0, role);
        dt.usersvp.Update();
    }
    if (dt.userscp.IsValid())
    {
        dt.userscp.SetInt(1, role);
        dt.userscp.Update();
    }

    // Any of the three rows can be null independently of the others, so every use below tests its
    // own.
    TBDATA::CDBRow* def = m_pObjDB->DefRow();
    TBDATA::CDBRow* logic = m_pObjDB->LogicRow();
    TBDATA::CDBRow* status = m_pObjDB->StatusRow();
    if (def)
        m_DropCount = def->GetInt(9);
    if (!status)
        alert("[ksNpc] npcdef.npcstatusdef表中缺少NPC(%i)对应的记录！", m_InitData.objectId);
    // Without a definition the columns that need it keep their values.
    const int32_t kind = logic ? logic->GetInt(12) : 0;
    if (logic)
    {
        // OnCreated starts the fight only when this is set.
        m_bFightSound = logic->GetInt(4) == 1;
        m_HitStop = logic->GetFloat(17);
    }

    if (dt.rolessvp.IsValid())
    {
        if (logic)
            dt.rolessvp.SetInt(14, kind);
        if (status)
            dt.rolessvp.SetInt(41, status->GetInt(12));
        dt.rolessvp.Update();
    }
    if (dt.rolescp.IsValid())
    {
        dt.rolescp.SetInt(43, m_InitData.objectId);
        if (logic)
        {
            dt.rolescp.SetInt(5, logic->GetInt(2));
            const char* text = logic->GetString(3);
            dt.rolescp.SetString(6, text ? text : "");
        }
        if (status)
        {
            // The fraction of the life is cut, so 99.9 is stored as 99. The dead mark below was
            // taken from the uncut value in NpcInit.
            dt.rolescp.SetInt(2, int32_t(m_InitData.life));
            dt.rolescp.SetBOOL(14, m_bDead);
            dt.rolescp.SetInt(1, 10);
            dt.rolescp.SetInt(3, status->GetInt(5));
        }
        dt.rolescp.Update();
    }
    if (dt.role_show.IsValid())
    {
        const auto& shows = m_pObjDB->ShowRows();
        // The show rows fill columns 1 to 15 and any further rows are dropped. The definition's
        // columns 14 to 17 go to columns 24 to 27, clear of that range.
        const size_t count = shows.size() < 15 ? shows.size() : 15;
        for (size_t i = 0; i < count; ++i)
            dt.role_show.SetInt(int(i) + 1, shows[i]->GetInt(1));
        if (def)
            for (int i = 0; i < 4; ++i)
                dt.role_show.SetInt(24 + i, def->GetInt(14 + i));
        dt.role_show.Update();
    }
    if (dt.rolessvp.IsValid() && status)
    {
        dt.rolessvp.SetInt(6, int32_t(m_InitData.value22));
        dt.rolessvp.SetInt(30, status->GetInt(8));
        dt.rolessvp.SetInt(31, status->GetInt(9));
        dt.rolessvp.Update();
    }
    if (dt.rolesvp.IsValid() && def)
    {
        const char* name = def->GetString(4);
        // This is the kind's general name; NpcInit2 replaces it when the parent's script supplies
        // one for this NPC.
        dt.rolesvp.SetString(3, name ? name : "");
        dt.rolesvp.SetInt(20, def->GetInt(11));
        dt.rolesvp.Update();
    }
    return true;
}

// Sets the NPC up from one record, in an order the steps depend on: the record is stored, the NPC
// registered in the map, the definition chosen and the rows filled before scripts, AI, physics and
// sound are told, since these read the earlier results. allowScript concerns only the script text
// carried by the record.
void ksNpc::NpcInit(const NpcInitData* record, bool allowScript)
{
    if (!record)
        return;
    // The scripts called below can release the NPC or its parent; these references keep both alive
    // until the method returns.
    script::VREFT<ksNpc> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    LogicMap* map = GetItemLogicMap(this);
    // A record for another role: the map forgets the old one, whose entry
    // would hold the group for as long as the map lives.
    if (map && m_InitData.roleId != 0 && m_InitData.roleId != record->roleId)
        map->DelUser(m_InitData.roleId);
    m_InitData = *record;
    // The script bytes belong to the caller's buffer.
    m_InitData.script = nullptr;
    m_Mode = record->mode;
    // Must precede CreateNeedTable, which writes the mark into the rolescp row. A life of exactly
    // 0 is dead.
    m_bDead = record->life <= 0.0f;
    m_RoleId = record->roleId;
    const int32_t role = record->roleId;
    const int32_t area = record->area;

    // The map stores the parent, not this object, under the role id; OnDelete removes the entry by
    // the same id.
    if (map)
        map->AddUser(role, parent);
    LoadDefinition(record->objectId);
    CreateNeedTable();
    // CreateNeedTable has already run its update of this row, so the area is written out by the
    // separate Update further down.
    if (m_ShareDt.rolescp.IsValid())
        m_ShareDt.rolescp.SetInt(9, area);
    if (parent)
    {
        // Hands the parent this object and the shared rows before any of its init scripts run.
        script::CLALLFUNEXDATA extra("SETBODYID", this, &m_ShareDt);
        parent->script_callfunc(script::idOf("SETBODYID"), script::ARGS(long(role)), &extra);
    }

    // Called for its effect on the cache. If the parent has no "_ai" yet, the call after the
    // "NPCInit" script searches again.
    GetAIControl();
    if (parent)
        parent->scriptprc("NPCInit", script::ARGS(long(role), long(m_ShareDt.rolescp.GetInt(5))));
    if (IAIControl* ai = GetAIControl())
    {
        ai->SetObjectId(record->objectId);
        // The side value the player's entry stored for a side map.
        ai->SetAIValue(map ? map->GetTypeParam() : 0);
    }
    // A negative dataId means there is no data to load. The id is set first because LoadData is
    // called without it.
    if (Item* reader = itemVar(parent, "_dtrw"); reader && record->dataId >= 0)
    {
        script::VREFT<Item> keep(reader);
        reader->fun("dataid", script::ARGS(long(record->dataId)));
        reader->fun("LoadData", script::ARGS(0L));
    }
    if (m_pObjDB)
        m_pObjDB->scriptprc("OnLoadOK", script::ARGS());

    TBDATA::CDBRow* logic = m_pObjDB ? m_pObjDB->LogicRow() : nullptr;
    if (m_pPhysics)
    {
        SnapToGround(area, record->pos, record->dir);
        // The definition's body radius first, so that the offset lifts the
        // body by the radius it really has.
        if (logic)
            m_pPhysics->IPhy_SetRad(logic->GetFloat(14));
        const float radius = m_pPhysics->IPhy_GetRad();
        // With a base of 1.0 in column 18 and a radius of 0.4 the body is lifted by 0.6. Without a
        // logic row the offset is 0.
        const float base = logic ? logic->GetFloat(18) : radius;
        m_pPhysics->IPhy_SetOffset(D3DXVECTOR3(0, logic ? base - radius : 0.0f, 0));
    }
    else
        ixprobe::getInstance()->trace("【Npc】初始化时无物理接口！\n");

    if (m_Mode == 2 || m_bAgent)
        AskSelfThink(1, 0);
    if (Item* ui = inWindow(this, "gameui", 0))
    {
        script::VREFT<Item> keep(ui);
        ui->scriptprc("SetId", script::ARGS(2L, long(role)));
    }
    if (Item* action = parent ? live(parent->find("Action", 2)) : nullptr)
    {
        script::VREFT<Item> keep(action);
        script::ARGS args;
        for (float v : record->pos)
            args.add(double(v));
        action->fun("SetCustomColor", args);
    }
    if (parent)
    {
        const float scale = (logic ? logic->GetFloat(5) : 1.0f) * record->scale;
        script::ARGS args;
        // A definition scale of 1.5 and a record scale of 2 give 3. Without a logic row the body
        // gets 1, whatever the record says.
        args.add(double(logic ? scale : 1.0f));
        parent->scriptprc("ScaleBody", args);
    }

    if (m_pSoundMgr)
        m_pSoundMgr->SetScene(area);
    m_ShareDt.rolescp.Update();
    m_AreaId = area;

    // The row is looked up through the address of m_AreaId, so the member must already hold the
    // new area.
    TBDATA::CDBRow areaRow(CGameStatic::kClientDb, "mapareadef", 3, &m_AreaId, 0);
    if (areaRow.IsValid() && m_pEntrancePos)
        m_pEntrancePos->SetMapById(areaRow.GetInt(0));
    // The body physics is told of its hit world only when the area names one, the window contains
    // it and the parent has "bodyphy".
    const std::string worldName = CGameStatic::GetHitworldName(m_AreaId);
    if (Item* world = worldName.empty() ? nullptr : inWindow(this, worldName.c_str(), 10))
        if (Item* bodyphy = itemVar(parent, "bodyphy"))
        {
            script::VREFT<Item> keep(bodyphy);
            script::ARGS args;
            args.add(static_cast<script::ScriptObject*>(world));
            bodyphy->scriptprc("InitOK", args);
        }

    // Read from the caller's record, because the pointer in m_InitData was cleared above.
    if (record->scriptLength && record->script)
    {
        if (allowScript)
        {
            // The length is given explicitly, as the script bytes need not end with a zero.
            const std::string text(record->script, record->scriptLength);
            Toolset::RunGameScriptFun(parent, text.c_str());
        }
        else
            ixprobe::getInstance()->trace(
                "ksNpc::NpcInit: init script not from the game connection, dropped\n");
    }

    bool withPlayer = false;
    if (CGameBody* self = CGameBody::SelfBody())
    {
        // Without a local player, or without an answer from it, withPlayer stays false and the NPC
        // shows only in the areas listed below.
        script::CFUNRESULT r = self->fun("GetAreaID", script::ARGS());
        withPlayer = r.hasValue() && r.value()->to_long() == m_AreaId;
    }
    // Multiples of 100000 pass the remainder test, such as 300000. The three ids named before it
    // leave a remainder (500010 leaves 10) and have to be listed.
    const bool everywhere =
        m_AreaId == 10000 || m_AreaId == 10001 || m_AreaId == 500010 || (m_AreaId % 100000) == 0;
    Show_Hide(everywhere || withPlayer, IsBoss());

    TBDATA::CDBRow user(kServerDb, "usersvp", 0, &role, 0);
    if (user.IsValid())
        m_UserId = user.GetInt(1);
    if (!parent || parent->getObjectType() != 3)
    {
        // A missing item or one of another class gives null. For a parent of type 3 the member is
        // not touched.
        Item* peers = inWindow(this, "xp2pctr", 10);
        m_pPeerCtl = dynamic_cast<xp2pctr*>(peers);
    }
    // Made as the group's child: an item nobody holds would be lost.
    if (map && map->GetMapType() == 5 && logic && logic->GetBOOL(16) && parent)
        if (Item* control = parent->__NEW(__FILE__, __LINE__, "AIGroupCtlC", nullptr, false))
        {
            script::VREFT<Item> keep(control);
            control->setParent(parent, nullptr);
            control->setName("AIGroupCtl");
            control->fun("SETBODYID", script::ARGS(long(m_UserId)));
        }

    NotifyEnterArea();
    // One more search, in case "_ai" appeared during the steps since the last one; the calls below
    // depend on it.
    GetAIControl();
    if (map)
        if (Item* scene = map->GetMapScene(area))
        {
            if (Item* world = live(scene->find("AIEWorld", 0)); world && m_pAIData)
                m_pAIData->SetAIWorld(world);
            auto* mapScene = dynamic_cast<MapScene*>(scene);
            // The cast gives null for a scene that is no MapScene, and the AI then gets no physics
            // manager.
            if (Item* manager = mapScene ? mapScene->GetPhyMgr() : nullptr)
                if (IAIControl* ai = GetAIControl())
                    ai->SetPhysicsManager(manager);
        }
    // Comes after the AI world and the physics manager have been handed over, so the AI enters the
    // area with both in place where they exist.
    if (IAIControl* ai = GetAIControl())
        ai->EnterArea(area);
    if (IsOpenAINpc(record->objectId))
        m_OpenAIArea = m_AreaId;
}

// Reads a head of three name keys and a visibility byte, then the usual record behind it. Short or
// malformed data is refused before any member changes. True means the record was applied, even
// when there is no parent to name or hide.
bool ksNpc::NpcInit2(const char* data, int length, bool allowScript)
{
    NpcInitData record;
    if (!data || length < NpcInitData::kInit2Head ||
        !NpcInitData::Read(data + NpcInitData::kInit2Head, length - NpcInitData::kInit2Head, &record))
    {
        ixprobe::getInstance()->trace("ksNpc::NpcInit2: short or bad record (%d bytes), refused\n", length);
        return false;
    }
    // The length test above covers these reads only while kInit2Head is at least 13: three 4-byte
    // keys and the byte at 12.
    m_NameKeyA = readAt<int32_t>(data, 0);
    m_NameKeyB = readAt<int32_t>(data, 4);
    m_NameKeyC = readAt<int32_t>(data, 8);
    const uint8_t shown = readAt<uint8_t>(data, 12);
    m_bResShown = shown != 0;
    NpcInit(&record, allowScript);
    Item* parent = getParent();
    if (!parent)
        return true;
    script::VREFT<Item> keep(parent);
    script::ARGS keys{long(m_NameKeyA), long(m_NameKeyB)};
    keys.add(long(m_NameKeyC));
    script::CFUNRESULT name = parent->scriptprc("GetNKName", keys);
    // Has to follow NpcInit, whose CreateNeedTable stores the kind's name in this column and would
    // overwrite the individual one.
    if (name.hasValue() && m_ShareDt.rolesvp.IsValid())
    {
        const std::string text(name.value()->to_string().str());
        m_ShareDt.rolesvp.SetString(3, text.c_str());
    }
    // NpcInit decides visibility by area alone, so a hidden NPC is hidden only after it has run.
    if (!shown)
        parent->scriptprc("Show_Hide", script::ARGS(0L));
    return true;
}

// ---- lifecycle ----

void ksNpc::OnCreated()
{
    KscCharacter::OnCreated();
    m_NameKeyC = m_NameKeyB = 0;
    if (m_ShareDt.rolescp.IsValid())
        m_ShareDt.rolescp.SetBOOL(19, m_bAgent);
    // The fight begins only from the state -1, so one already under way is not started twice; an
    // agent never starts it here.
    if (m_InitData.fightAtCreation && !m_bAgent && m_bFightSound && m_FightState == -1)
        AIOnFt(true);
    if (IsOpenAINpc(m_InitData.objectId))
        if (Item* group = getGroup())
            group->funtoallsub("NPCChgArea", script::ARGS(long(m_InitData.area), long(m_InitData.objectId)),
                               nullptr, 0);
    // Cleared first, so a missing window or variable means off; any value above 0 means on.
    m_bHitFilter = false;
    if (Window* window = getWindow())
        if (VREF filter = window->getOwnVar("NSPeCf_HTiotsMe"))
            m_bHitFilter = filter->to_double() > 0;
}

bool ksNpc::OnDelete()
{
    // Leaves the map first, while the NPC's partners are still set: the area event is sent before
    // the entry it concerns is deleted.
    if (LogicMap* map = GetItemLogicMap(this))
    {
        map->AreaEvent(m_InitData.roleId, 0);
        map->DelUser(m_InitData.roleId);
    }
    // The partners go with the NPC: none of them keeps it or its group alive.
    m_pPeerCtl = nullptr;
    m_pObjDB = nullptr;
    m_MapItem = nullptr;
    m_pMapIf = nullptr;
    m_pAI = nullptr;
    return ksChat::OnDelete();
}

void ksNpc::OnUpdate(unsigned long updateCount)
{
    // The height is checked on every 100th update only, such as 200 and 300, so a fallen body can
    // stay below for up to 99 updates.
    if (m_pPosMgr && updateCount % 100 == 0)
    {
        float x = 0, y = 0, z = 0;
        m_pPosMgr->GetPos(&x, &y, &z);
        // A body that fell through the ground goes back to its spawn place.
        if (y < -1000.0f)
        {
            // The spawn place is the position of the last record NpcInit applied.
            const D3DXVECTOR3 spawn(m_InitData.pos[0], m_InitData.pos[1], m_InitData.pos[2]);
            m_pPosMgr->SetPosImm(&spawn);
        }
    }
    ksChat::OnUpdate(updateCount);
}
