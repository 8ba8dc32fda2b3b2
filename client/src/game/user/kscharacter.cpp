// KscCharacter: the setters, area changes, server placement, death, revival
// and level-up into the role's shared rows, and the shared send steps.
#include "kscharacter.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "cs_mapinterface.h"
#include "aicontrolinterface.h"
#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "window.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "soundmanagerinterface.h"
#include "toolset.h"
#include "xmem.h"
#include "xp2pctr.h"

namespace
{
// State numbers for the machine. ServerSetPos starts from kStandby or kStandbyAlt, and
// kStandbyWait then overrides either.
constexpr int kStandby = 1;
constexpr int kStandbyAlt = 202;
constexpr int kStandbyWait = 93;
constexpr int kReliveState = 92;

// The interface of that id the item offers; null when it offers none.
void* askItem(Item* item, uint64_t id)
{
    // Stays null for a null item too. Callers cast the void pointer straight to the interface
    // type, so the id and the type of the cast must belong together.
    void* out = nullptr;
    if (item)
        item->QueryInterface2(id, &out);
    return out;
}

// A live item of that name under the character's window, or null.
Item* inWindow(Item* who, const char* name, int depth)
{
    Window* window = who ? who->getWindow() : nullptr;
    Item* found = window ? window->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// The parent's direct child of that name.
Item* childOf(Item* parent, const char* name, int depth)
{
    Item* found = parent ? parent->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// The item a script variable of the parent holds, or null.
Item* itemVar(Item* parent, const char* name)
{
    script::ScriptObject* o = parent ? parent->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    // The result is a plain pointer that outlives this reference, so callers that go on to run
    // script on the item take a reference of their own.
    VREF asItem = o->QueryInterface("Item");
    return dynamic_cast<Item*>(asItem.get());
}

void runParent(Item* parent, const char* name, const script::Argument& args = script::Argument())
{
    if (parent)
        parent->scriptprc(name, args);
}

void cameraLimit(Item* who, int32_t area)
{
    if (Item* camera = inWindow(who, "MgrCamera", 5))
    {
        // Held for the length of the call, since the script it runs may remove the item. The other
        // keep and hold references here serve the same purpose.
        script::VREFT<Item> keep(camera);
        camera->fun("SwitchLimitStatic", script::ARGS(long(area), 1L));
    }
}

// The hit world of the area under the window, or null.
Item* hitWorld(Item* who, int32_t area)
{
    // An empty name means the area has no hit world, and the window is not searched.
    const std::string name = CGameStatic::GetHitworldName(area);
    return name.empty() ? nullptr : inWindow(who, name.c_str(), 10);
}

void initBodyPhysics(Item* parent, Item* world)
{
    Item* bodyphy = itemVar(parent, "bodyphy");
    if (!bodyphy)
        return;
    script::VREFT<Item> keep(bodyphy);
    script::ARGS args;
    // Without a world InitOK is called with no argument at all, not with a null one.
    if (world)
        args.add(static_cast<script::ScriptObject*>(world));
    bodyphy->scriptprc("InitOK", args);
}
} // namespace

KscCharacter::KscCharacter() = default;

KscCharacter::~KscCharacter()
{
    m_pAIData = nullptr;
}

void KscCharacter::update()
{
    xprobescope scope(__FILE__, __LINE__, "KscCharacter::update");
    Item::update();
}

bool KscCharacter::OnDelete()
{
    // Dropped before the base class deletes, and once more in the destructor for an object that
    // did not come through here.
    m_pAIData = nullptr;
    return Item::OnDelete();
}

// Null covers both missing shared data and an invalid row. Script can drop the rows, so ask again
// after running any rather than keep the pointer.
TBDATA::CDBRow* KscCharacter::ReadyScp()
{
    ShareDt* dt = GetShareDt();
    return dt && dt->rolescp.IsValid() ? &dt->rolescp : nullptr;
}

// ---- setters ----

void KscCharacter::SetPhysics(Item* item)
{
    // As in the setters below, a null item leaves the earlier pointer in place, while an item
    // without the interface replaces it with null.
    if (item)
        m_pPhysics = static_cast<IPhysics4Game*>(askItem(item, IID_IPhysics4Game));
}

void KscCharacter::SetPartsMgr(Item* item)
{
    if (item)
        m_pPartsMgr = askItem(item, kPartsMgrId);
}

void KscCharacter::SetFsm(Item* item)
{
    if (item)
        m_pFsm = static_cast<FsmInterface*>(askItem(item, FsmInterface::kId));
}

void KscCharacter::SetEntrancePos(Item* item)
{
    if (item)
        m_pEntrancePos = static_cast<EntrancePosMgr*>(askItem(item, EntrancePosMgr::kId));
}

void KscCharacter::SetPosMgr(Item* item)
{
    if (item)
        m_pPosMgr = static_cast<PosmgrInterface*>(askItem(item, PosmgrInterface::kId));
}

void KscCharacter::SetSound(Item* item)
{
    if (item)
        m_pSoundMgr = static_cast<SoundManagerInterface*>(askItem(item, SoundManagerInterface::kId));
}

void KscCharacter::SetIAIData(Item* item)
{
    if (!item)
        return;
    // The proxy hands out a new object, which the reference takes.
    m_pAIData = static_cast<IAIDataSet*>(askItem(item, IAIDataSet::kId));
}

void KscCharacter::TestMsg()
{
    xmem buffer(__FILE__, __LINE__, "KscCharacter::TestMsg", 64, 64);
    SendPackage(buffer);
}

int KscCharacter::GetDeadState()
{
    // Column 14 is set by OnDead and cleared by OnReLive. Without a role row the answer is 0, the
    // same as alive.
    TBDATA::CDBRow* scp = ReadyScp();
    return scp && scp->GetBOOL(14) ? 1 : 0;
}

// ---- area and placement ----

void KscCharacter::SeverSetpos(int32_t area, int32_t entrance)
{
    // Without an entrance manager the map is unknown: 0.
    const int32_t message[3] = {m_pEntrancePos ? m_pEntrancePos->GetMapId() : 0, area, entrance};
    Item* parent = getParent();
    if (!parent)
        return;
    static constexpr char kName[] = "_ChgArea";
    parent->tos(kName, message, int(sizeof message), 0);
    // Counts the name without its terminator plus the payload: 8 + 12 = 20 bytes for each request.
    CGameStatic::FlowStatAdd(uint32_t(sizeof kName - 1 + sizeof message), 0);
}

bool KscCharacter::GetEntrPos(int32_t map, int32_t area, int32_t entrance, K3Vector3* out)
{
    (void)map;
    if (!m_pEntrancePos || !out || entrance == 0)
        return false;
    // Entrance 0 has no position. A negative number asks for the area's own entrance position, a
    // positive one for that entrance in the area.
    return entrance < 0 ? m_pEntrancePos->GetAreaEntrancePos(area, *out)
                        : m_pEntrancePos->GetEntrPos(area, entrance, *out);
}

// Moves the character to an entrance of another area: the role row, m_AreaId and the sound scene
// first, then the parent's script, the command recorder and the placement itself.
void KscCharacter::ChgArea(int32_t map, int32_t area, int32_t entrance)
{
    script::VREFT<KscCharacter> hold(this);
    // m_AreaId still holds the old area here; ServerSetPos sets the camera limit for the new one.
    cameraLimit(this, m_AreaId);
    if (TBDATA::CDBRow* scp = ReadyScp())
        scp->SetInt(9, area);
    K3Vector3 pos(0, 0, 0);
    const bool found = GetEntrPos(map, area, entrance, &pos);
    if (m_pEntrancePos)
        m_AreaId = m_pEntrancePos->GetCurArea();
    if (m_pSoundMgr)
        m_pSoundMgr->SetScene(m_AreaId);
    // Without a position only the row, the area id and the sound have followed; the script, the
    // recorder and the placement are skipped.
    if (!found)
        return;
    m_EntrPos = pos;
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    runParent(parent, "ChgArea", script::ARGS(long(m_AreaId)));
    // Told before the placement, because a recorded move takes the body's position when it is
    // written: one written after ServerSetPos could carry the new place as its target.
    if (Item* cmd = childOf(parent, "CmdGen", 0))
    {
        script::VREFT<Item> keep(cmd);
        cmd->fun("StartCmdChgArea", script::ARGS(long(area), long(entrance)));
    }
    ServerSetPos(&pos);
}

// Places the character at the point and brings everything around it in line: state machine, body
// physics, camera, scripts and child items. It works from m_AreaId, so the caller must have set
// the new area first.
void KscCharacter::ServerSetPos(const K3Vector3* pos)
{
    TBDATA::CDBRow* scp = ReadyScp();
    if (!scp || !pos)
        return;
    script::VREFT<KscCharacter> hold(this);
    if (m_pPosMgr)
    {
        // Without an entrance manager there is no facing: the rotation stays.
        if (m_pEntrancePos)
            m_pPosMgr->SetRoteImm(m_pEntrancePos->GetEntranceRote());
        D3DXVECTOR3 at(pos->x, pos->y, pos->z);
        m_pPosMgr->SetPosImm(&at);
    }
    int standby = scp->GetInt(16) == 1 ? kStandbyAlt : kStandby;
    LogicMap* map = GetItemLogicMap(this);
    // Without a logic map the position is already applied, but the state, physics, camera and
    // notices below are left out.
    if (!map)
        return;
    script::VREFT<Item> keepMap(map);
    const int mapType = map->GetMapType();
    if (mapType == 2)
        standby = kStandbyWait;
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    if (m_pFsm)
    {
        // Read before ChgAreaExclude runs, so a switch made by that script is not seen in the
        // checks below.
        const int current = m_pFsm->GetStateValueA();
        if (current == 94 || current == 95 || current == 96 || m_SettleState == 2)
            standby = kStandbyWait;
        m_bPosApplied = true;
        // Stays 0 across the script call and the state switch and goes back to 1 after them; a
        // return added in between would leave it at 0.
        m_pFsm->SetStateValueD(0);
        std::vector<int> excluded;
        if (parent)
        {
            script::CFUNRESULT r = parent->scriptprc("ChgAreaExclude");
            const std::string text = r.IsCall() && r.hasValue() ? std::string(r.to_scriptobject()->to_string().str()) : "";
            // An empty answer lists nothing (not a state 0).
            if (!text.empty())
                excluded = SplitStringToInts(text, ",", 0);
        }
        // The script names states that must survive the placement: with an answer of "94,95" a
        // character in state 94 stays there, while one in state 1 is switched to the standby
        // chosen above.
        if (std::find(excluded.begin(), excluded.end(), current) == excluded.end())
            m_pFsm->SwitchState(standby);
        m_pFsm->SetStateValueD(1);
    }
    Item* world = hitWorld(this, m_AreaId);
    // An area id that ends in 0 gets no hit world unless the map type is 5: on a type 2 map, area
    // 1020 runs InitOK without a world and area 1021 with its own.
    if (m_AreaId % 10 == 0 && mapType != 5)
        world = nullptr;
    initBodyPhysics(parent, world);
    if (Item* camera = inWindow(this, "MgrCamera", 5))
    {
        script::VREFT<Item> keep(camera);
        script::ARGS reset("Reset");
        reset.add(0L);
        camera->fun("ProcessInput", reset);
        camera->fun("SwitchLimitStatic", script::ARGS(long(m_AreaId), 1L));
        ixprobe::getInstance()->trace("KscCharacter::ServerSetPos 摄像机Reset成功！\n");
        ixprobe::getInstance()->traceLevel(446, "摄像机Reset成功！\n");
    }
    if (parent && parent->getObjectOfValue("__cam"))
    {
        ixprobe::getInstance()->traceLevel(446, "摄像机改为自由视角成功！\n");
        runParent(parent, "SetCam", script::ARGS(0L, 1L));
    }
    ixprobe::getInstance()->trace("人物换区调用MyChgArea,区域ID:[%d]\n", m_AreaId);
    if (parent)
        parent->funtoallsub("MyChgArea", script::ARGS(long(m_AreaId)), nullptr, 0);
    if (Item* aidt = itemVar(parent, "_aidt"))
    {
        script::VREFT<Item> keep(aidt);
        aidt->fun("EnterArea", script::ARGS(long(m_AreaId)));
    }
    // Comes before OnEndLoading, so the child items already know the new area when that script
    // runs. The area's own hint scripts follow last.
    NotifyEnterArea();
    runParent(parent, "OnEndLoading");
    CChgAreaScp(m_AreaId);
}

int32_t KscCharacter::SetPosInArea(int32_t areaKey, float x, float y, float z)
{
    script::VREFT<KscCharacter> hold(this);
    int area = 0;
    K3Vector3 pos(x, y, z);
    // Without an entrance manager the area stays 0, which is then stored in m_AreaId and the row,
    // and the position stays as the caller gave it.
    if (m_pEntrancePos)
        m_pEntrancePos->GetAreaByIndex(areaKey, area, pos);
    m_AreaId = area;
    TBDATA::CDBRow* scp = ReadyScp();
    if (!scp)
        return m_AreaId;
    scp->SetInt(9, m_AreaId);
    scp->Update();
    if (m_pFsm)
    {
        m_bPosApplied = true;
        // State and position go to the machine in one call; unlike ServerSetPos, this path does
        // not use the position manager.
        m_pFsm->SwitchStateToPos(kStandby, pos.x, pos.y, pos.z);
    }
    // A missing hit world leaves the body physics alone here, where ServerSetPos would run InitOK
    // without a world.
    if (Item* world = hitWorld(this, m_AreaId))
        if (itemVar(getParent(), "bodyphy"))
            initBodyPhysics(getParent(), world);
    NotifyEnterArea();
    return m_AreaId;
}

// ---- death, revival, level-up ----

void KscCharacter::OnDead()
{
    script::VREFT<KscCharacter> hold(this);
    // Runs before the row changes, so the script still sees the values from before the death. The
    // row is fetched only afterwards, as the script may have dropped it.
    runParent(getParent(), "OnDead");
    if (TBDATA::CDBRow* scp = ReadyScp())
    {
        scp->SetInt(2, 0);
        scp->SetInt(4, 0);
        scp->SetBOOL(14, true);
        scp->Update();
    }
}

void KscCharacter::OnReLive(const int32_t* values)
{
    TBDATA::CDBRow* scp = ReadyScp();
    if (!scp)
        return;
    script::VREFT<KscCharacter> hold(this);
    // Null values leave columns 2 and 3 as they are; the revival itself goes on.
    if (values)
    {
        scp->SetInt(2, values[0]);
        scp->SetInt(3, values[1]);
    }
    // The flags are cleared before the state switch and the script, so GetDeadState already
    // answers 0 while those run. Update waits until the script is done.
    scp->SetBOOL(14, false);
    scp->SetBOOL(15, false);
    if (m_pFsm)
        m_pFsm->SwitchState(kReliveState);
    runParent(getParent(), "OnReLive");
    // The script may have dropped the rows.
    if (TBDATA::CDBRow* again = ReadyScp())
        again->Update();
}

void KscCharacter::ApplyLevelUp(const LevelUp& record)
{
    ShareDt* dt = GetShareDt();
    if (!dt || !dt->rolescp.IsValid())
        return;
    script::VREFT<KscCharacter> hold(this);
    // Both rows are written and updated before any script runs, so OnLevelUp and the effect find
    // the new values in place.
    dt->rolesvp.SetInt(5, record.level);
    dt->rolesvp.SetInt(4, record.valueC);
    dt->rolesvp.Update();
    dt->rolescp.SetInt(2, record.valueA);
    dt->rolescp.SetInt(3, record.valueB);
    dt->rolescp.Update();
    if (Window* window = getWindow())
        window->scriptprc("OnLevelUp", script::ARGS(long(record.level)));
    if (Item* eff = childOf(getParent(), "EffMgr", 0))
    {
        script::VREFT<Item> keep(eff);
        eff->scriptprc("CreateEff", script::ARGS(19L, 14L));
    }
}

void KscCharacter::SetFightGroup(int32_t group)
{
    ixprobe::getInstance()->trace("设置战斗组2：%d\n", group);
    // The group is not stored here: without a body physics item the call leaves only its first
    // trace.
    if (Item* bodyphy = itemVar(getParent(), "bodyphy"))
    {
        ixprobe::getInstance()->trace("设置战斗组3：%d\n", group);
        script::VREFT<Item> keep(bodyphy);
        bodyphy->scriptprc("SetGroupId", script::ARGS(long(group)));
    }
}

void KscCharacter::NotifyEnterArea()
{
    Item* parent = getParent();
    // Each child is looked up just before its call, so one that an earlier handler removed is
    // passed over. m_AreaId must already be the new area.
    for (const char* name : {"Action", "BodyFp", "autoPath"})
        if (Item* child = childOf(parent, name, 1))
        {
            script::VREFT<Item> keep(child);
            child->fun("OnEnterArea", script::ARGS(long(m_AreaId)));
        }
}

void KscCharacter::SendAIEvent(int32_t objectId, const char* name)
{
    LogicMap* map = GetItemLogicMap(this);
    Item* target = map ? map->FindUserByID(objectId) : nullptr;
    // Only objects of type 2 get events. An unknown id, or a target without an "_ai" item that
    // offers the control interface, ends the call without a trace.
    if (!target || target->getObjectType() != 2)
        return;
    Item* ai = itemVar(target, "_ai");
    auto* control = static_cast<IAIControl*>(askItem(ai, IAIControl::kId));
    if (!control)
        return;
    // Lives on the stack and is passed by address, so it is valid only until PostEvent returns.
    AIEventInfo event;
    event.id = 0;
    event.name = name ? name : "";
    event.target = -1;
    control->PostEvent(&event, getParent());
}

// Finds the area's "mapareadef" row, goes through its related "areaClewMsgDef" rows and runs the
// script text in column 9 of those meant for the character's side. A negative side runs nothing.
void KscCharacter::CChgAreaScp(int32_t area)
{
    const int32_t side = GetSideId();
    if (side < 0)
        return;
    TBDATA::CDBRow row(CGameStatic::kClientDb, "mapareadef", 3, &area, 0);
    if (!row.IsValid())
        return;
    xref<TBDATA::CRelateTable> relations = row.GetRelateTable();
    if (!relations || !relations->SelectRelate("areaClewMsgDef"))
        return;
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    const int count = relations->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> hint = relations->GetDbRow(i);
        // Column 2 must equal the side exactly: for side 1, rows holding 1, 2 and 1 run the first
        // and the third, in table order.
        if (!hint || !hint->IsValid() || hint->GetInt(2) != side)
            continue;
        if (const char* text = hint->GetString(9))
            Toolset::RunGameScriptFun(parent, text);
    }
}

// ---- send steps ----

void KscCharacter::ServerStep(Item* who, const char* name, xmem* buffer)
{
    if (!who || !name || !buffer)
        return;
    const int size = int(buffer->getSize());
    who->tos(name, buffer->getBuf(0, 0), size, 0);
    // Counted as in SeverSetpos, the name without its terminator plus the payload: a 5-letter name
    // with 30 bytes adds 35.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + size_t(size)), 0);
}

// Unlike ServerStep, this adds nothing to the flow count itself. Without a peer object it returns
// false and sends nothing.
bool KscCharacter::SendToPeersImpl(xp2pctr* peers, Item* who, const char* name, const void* data, int size)
{
    if (!peers)
        return false;
    // sendCall traces a missing sender itself.
    return peers->sendCall(who, name, static_cast<const char*>(data), size);
}
