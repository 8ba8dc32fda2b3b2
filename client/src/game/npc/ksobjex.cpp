// ksObjEx and ksNpcEx: the "SetParams" sequence, the object's rows, area
// and view visibility, the position messages and the script members.
#include "game/npc/ksobjex.h"

#include <cmath>
#include <cstring>
#include <string>

#include "cs_mapinterface.h"
#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/npc/objdb.h"
#include "game/npc/objexparams.h"
#include "game/user/kscharacter.h"
#include "game/user/ksself.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iobjposemgr.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "lm3dmovable.h"
#include "scriptvalue.h"
#include "toolset.h"

namespace
{
constexpr const char* kServerDb = CGameStatic::kServerDb;
constexpr int kSyncPose = script::idOf("SyncPose");
constexpr int kNetScriptFun = script::idOf("NetScriptFun");
constexpr int kSetParams = script::idOf("SetParams");
// netFunIds hands out this list, while netFun tests the same three ids by hand, so a new message
// has to be added in both places.
constexpr int kIds[] = {kSyncPose, kNetScriptFun, kSetParams};
// The map type on which the view budget decides what shows.
constexpr int kVillageMapType = 2;

// Treats a destroyed item like a null one, so callers need just one null test before they use the
// result.
Item* live(Item* item)
{
    return item && !item->isDestroyed() ? item : nullptr;
}

Item* child(Item* parent, const char* name)
{
    return parent ? live(parent->find(name, 0)) : nullptr;
}

// The interface pointer travels through a void pointer, so T must be exactly the type that the id
// stands for; nothing here can catch a mismatch. A null item, or a query that leaves out
// untouched, gives null.
template <class T> T* ask(Item* item, uint64_t id)
{
    void* out = nullptr;
    if (item)
        item->QueryInterface2(id, &out);
    return static_cast<T*>(out);
}

// The kind's npcbase row.
TBDATA::CDBRow baseRow(int32_t typeId)
{
    return TBDATA::CDBRow(ObjDB::kNpcDb, "npcbase", 0, &typeId, 0);
}

using script::MemberArgs;
using script::Ret;
using M = script::Members<ksObjEx>;
} // namespace

ksObjEx::ksObjEx() = default;

ksObjEx::~ksObjEx()
{
    // The rows go before the item part.
    m_PosRow = nullptr;
    m_RoleRow = nullptr;
}

int ksObjEx::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    // The cast matters because the listener is the second base class and lies at another address
    // than the Item part; a bare this stored in the void pointer would be read as the wrong
    // object.
    if (id == IID_IPhysicsEventListener)
    {
        *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

std::span<const int> ksObjEx::netFunIds()
{
    return kIds;
}

// The body is a sibling, found by name among the parent's children. The pointer is borrowed, so
// fetch it again after a script call instead of storing it.
IPhysics4Game* ksObjEx::Physics()
{
    return ask<IPhysics4Game>(child(getParent(), "PhyBody"), IID_IPhysics4Game);
}

IObjPoseMgr* ksObjEx::Pose()
{
    return ask<IObjPoseMgr>(child(getParent(), "ModelPose"), IID_IObjPoseMgr);
}

// ---- configuration ----

void ksObjEx::SetParams(const ObjExParams* params)
{
    if (!params)
        return;
    // Both references last until return, because the script run and the parent calls below may
    // drop the last other reference to this item or its parent.
    script::VREFT<ksObjEx> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    LogicMap* map = GetItemLogicMap(this);
    // A record for another role: the map forgets the old registration of
    // our body, which would keep it alive for as long as the map lives.
    if (map && m_RoleId != 0 && m_RoleId != params->roleId && parent && map->FindUserByID(m_RoleId) == parent)
        map->DelUser(m_RoleId);
    // The ids have to be set before the steps below: m_TypeId keys the npcbase row, m_RoleId keys
    // both rows in CreateDbRec, and MyChgArea compares m_AreaId. They stay set when a later check
    // returns early.
    m_TypeId = params->typeId;
    m_AreaId = params->areaId;
    m_RoleId = params->roleId;
    // The record carries an age, which is turned into a time on this client's clock: with the
    // clock at 1000000 and an age of 2500, the birth time is 997500.
    m_BirthTime = currentTimeMillis() - params->age;
    D3DXVECTOR3 pos(params->pos[0], params->pos[1], params->pos[2]);
    const D3DXQUATERNION quat(params->quat[0], params->quat[1], params->quat[2], params->quat[3]);

    TBDATA::CDBRow base = baseRow(m_TypeId);
    // A kind without an npcbase row stops here, before any row is written, the body is placed or
    // the role is registered.
    if (!base.IsValid())
        return;
    if (!PrepareInit(params->tail, params->tailLength))
        return;
    // The rows receive the record's own position. The ground height found further down changes
    // just the local pos, so it reaches the body but not role_pos_rote.
    if (!CreateDbRec(params->pos, params->quat))
        return;

    if (IPhysics4Game* body = Physics())
    {
        // The radius is read back from the body, and the offset lowers by that amount: a radius of
        // 0.5 gives the offset (0, -0.5, 0).
        body->IPhy_SetRad(base.GetFloat(3));
        const float r = body->IPhy_GetRad();
        body->IPhy_SetOffset(D3DXVECTOR3(0, -r, 0));
        body->IPhy_SetMovFlag(base.GetBOOL(9));
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &quat);
        // The flag is read at this point, so SetTouchGnd has an effect only if it was called
        // before the record arrives. Without a map, a scene or an SPhysics child the record's
        // height stays.
        if (m_bTouchGround && map)
            if (Item* scene = map->GetMapScene(m_AreaId))
                if (Item* physics = child(scene, "SPhysics"))
                {
                    script::VREFT<Item> keep(physics);
                    // The height comes back in place, in the cell's x.
                    script::VREFT<script::Vector3Object> cell(new script::Vector3Object(pos.y, 0.0f, 0.0f));
                    // For the position (10, 5, 20) the script gets 10, 20 and a cell holding 5. If
                    // it writes 3.2 into the cell, the body is placed at height 3.2; if it writes
                    // nothing, the height remains 5.
                    script::ARGS args;
                    args.add(double(pos.x));
                    args.add(double(pos.z));
                    args.add(static_cast<script::ScriptObject*>(cell.get()));
                    const script::CFUNRESULT r = physics->fun("GetHgt", args);
                    const float h = cell->get(0);
                    // All three tests are needed: a call that did not run or failed proves nothing
                    // about the cell, and a height that is not finite would spoil the pose matrix.
                    if (r.IsCall() && !r.isError() && std::isfinite(h))
                        pos.y = h;
                }
        // D3DX keeps the translation in the fourth row. The rotation call above fills the whole
        // matrix, so the position has to be written after it.
        m._41 = pos.x;
        m._42 = pos.y;
        m._43 = pos.z;
        body->IPhy_SetGbPose(m);
        body->IPhy_SetIMass(base.GetFloat(5));
    }
    // The kind's scale times the record's: 1.5 and 2 give 3 on each axis. Body and model get the
    // same value, so that the collision shape fits what is drawn.
    const float s = base.GetFloat(6) * params->scale;
    const D3DXVECTOR3 scale(s, s, s);
    if (IPhysics4Game* body = Physics())
        body->IPhy_Scale(scale);
    if (IObjPoseMgr* pose = Pose())
        pose->SetScale(scale);

    FinishInit();
    // Comes after the body is set up, because hiding saves the body's gravity and switches its
    // collision off.
    MyChgArea();

    // Without a map the init script, SetMyRid and SETBODYID are skipped along with the
    // registration.
    if (!map)
        return;
    if (parent)
        map->AddUser(m_RoleId, parent);
    // The parent is tested again because the scripts run by MyChgArea may have destroyed it since
    // the start.
    if (params->scriptLength && params->script && parent && !parent->isDestroyed())
    {
        // The script is given as a pointer and a length; the copy supplies the terminator that
        // c_str needs.
        const std::string text(params->script, params->scriptLength);
        Toolset::RunGameScriptFun(parent, text.c_str());
    }
    SetParentInfo();
    // Looked up afresh, since the init script or SetMyRid may have destroyed or changed the
    // parent.
    if (Item* p = live(getParent()))
    {
        script::VREFT<Item> keep(p);
        p->fun("SETBODYID", script::ARGS(long(m_RoleId)));
    }
}

bool ksObjEx::CreateDbRec(const float* pos, const float* quat)
{
    const int32_t role = m_RoleId;
    m_RoleRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolescp", 0, &role, 1));
    const bool roleOk = m_RoleRow->IsValid();
    if (roleOk)
    {
        m_RoleRow->SetInt(5, m_TypeId);
        m_RoleRow->SetInt(9, m_AreaId);
    }
    // Written even when the role row was not.
    m_PosRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "role_pos_rote", 0, &role, 1));
    const bool posOk = m_PosRow->IsValid();
    if (posOk)
    {
        // Columns 1 to 3 take x, y and z; CheckViewDistance reads columns 1 and 3 of the player's
        // position row in the same layout.
        for (int i = 0; i < 3; ++i)
            m_PosRow->SetFloat(1 + i, pos[i]);
        const D3DXQUATERNION q(quat[0], quat[1], quat[2], quat[3]);
        D3DXVECTOR3 axis;
        float angle = 0;
        // Only the angle is stored, in radians, and the axis is dropped: the quaternion (0,
        // 0.7071, 0, 0.7071), a quarter turn about y, gives about 1.5708.
        D3DXQuaternionToAxisAngle(&q, &axis, &angle);
        m_PosRow->SetFloat(5, angle);
    }
    return roleOk && posOk;
}

void ksObjEx::SetParentInfo()
{
    Item* parent = live(getParent());
    if (!parent)
        return;
    script::VREFT<Item> keep(parent);
    // The reference above keeps the parent valid for setObjectType even if this call destroys it.
    parent->fun("SetMyRid", script::ARGS(long(m_RoleId)));
    TBDATA::CDBRow base = baseRow(m_TypeId);
    if (base.IsValid())
        parent->setObjectType(base.GetInt(4));
}

// ---- visibility ----

void ksObjEx::MyChgArea()
{
    ksSelf* self = ksSelf::s_pSelf;
    const bool shown = !self || self->GetAreaId() == m_AreaId;
    // The gravity swap below depends on this exit. Hiding a body with gravity 9.8 saves 9.8 and
    // sets 0; a second hide would save that 0, and showing the object again could not bring 9.8
    // back.
    if (shown == isVisible())
        return;
    script::VREFT<ksObjEx> hold(this);
    setVisible(shown);
    if (IPhysics4Game* body = Physics())
    {
        // With collision off and gravity at zero, a hidden body neither blocks others nor falls
        // while nobody sees it.
        body->IPhy_SetCollisionFlag(shown);
        if (shown)
            body->IPhy_SetG(m_SavedGravity);
        else
        {
            m_SavedGravity = body->IPhy_GetG();
            body->IPhy_SetG(0.0f);
        }
    }
    if (Item* parent = live(getParent()))
    {
        script::VREFT<Item> keep(parent);
        parent->scriptprc("add_removeMyObj", script::ARGS(long(shown)));
        parent->scriptprc("Show_Hide", script::ARGS(long(shown)));
    }
}

void ksObjEx::OnUpdate(unsigned long tick)
{
    // The caller's tick decides, not a counter kept here: the check runs at ticks 0, 10, 20 and so
    // on.
    if (tick % 10 == 0)
        CheckViewDistance();
}

void ksObjEx::CheckViewDistance()
{
    LogicMap* map = GetItemLogicMap(this);
    if (!map || map->GetMapType() != kVillageMapType)
        return;
    TBDATA::CDBRow* self = ksSelf::GetSelfPosRote();
    if (!self)
        return;
    script::VREFT<ksObjEx> hold(this);
    Item* parent = live(getParent());
    script::VREFT<Item> keepParent(parent);
    const float selfX = self->GetFloat(1), selfZ = self->GetFloat(3);
    // Starts at the player's own place, so an object without a movable Action item counts as being
    // at distance 0.
    float x = selfX, z = selfZ;
    if (auto* movable = dynamic_cast<LM3D_Movable*>(child(parent, "Action")))
    {
        const K3Vector3 at = movable->get_Pos();
        x = at.x;
        z = at.z;
    }
    // Height is ignored: a player at x 10, z 20 and an object at x 13, z 24 are 5 apart.
    const double dx = double(selfX) - x, dz = double(selfZ) - z;
    const double length = std::sqrt(dx * dx + dz * dz);
    // A distance beyond the integers counts as the farthest.
    const int distance = std::isfinite(length) && length < 2147483647.0 ? int(length) : 2147483647;
    // The answer goes to the parent's script alone. This item's own visible flag stays as it is,
    // so the comparison in MyChgArea is not affected.
    const bool shown = CGameStatic_3d::TryShowChatBubble(distance);
    if (parent)
        parent->scriptprc("Show_Hide", script::ARGS(long(shown)));
}

// ---- position messages ----

void ksObjEx::SyncPose()
{
    if (!IsPoseOwner())
        return;
    IPhysics4Game* body = Physics();
    Item* parent = live(getParent());
    if (!body || !parent)
        return;
    D3DXVECTOR3 at(0, 0, 0);
    body->IPhy_GetPos(&at);
    ObjExPose pose;
    pose.pos[0] = at.x;
    pose.pos[1] = at.y;
    pose.pos[2] = at.z;
    const std::string bytes = pose.Write();
    script::VREFT<Item> keep(parent);
    parent->tos("SyncPose", bytes.data(), int(bytes.size()), 0);
    // Counts the message name along with the payload: n bytes of pose add 8 + n.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen("SyncPose") + bytes.size()), 0);
    ixprobe::getInstance()->trace("【Sync】OE: %f, %f, %f\n", double(at.x), double(at.y), double(at.z));
}

void ksObjEx::OnSyncPose(const float* pos)
{
    // The reverse of the test in SyncPose: the client that sends the position ignores received
    // ones, so an echo cannot pull its body back.
    if (!pos || IsPoseOwner())
        return;
    IPhysics4Game* body = Physics();
    if (!body)
        return;
    body->IPhy_SetPos(D3DXVECTOR3(pos[0], pos[1], pos[2]));
    ixprobe::getInstance()->trace("【Sync】OE OnSync: %f, %f, %f\n", double(pos[0]), double(pos[1]),
                                  double(pos[2]));
}

void ksObjEx::IPhyEvt_OnCollision(int code, int contactBits)
{
    (void)contactBits;
    if (Item* parent = live(getParent()))
    {
        script::VREFT<Item> keep(parent);
        parent->scriptprc("OnCollision", script::ARGS(long(code)));
    }
}

// ---- item ----

long ksObjEx::netFun(int id, const char* data, IOMSG* msg)
{
    // Ids outside these three go to the base item. The three handled here return 1 even when their
    // payload is refused.
    if (id != kSyncPose && id != kNetScriptFun && id != kSetParams)
        return Item::netFun(id, data, msg);
    // A null pointer or a length of zero or less becomes size 0; a length of -1 cast directly to
    // size_t would turn into a huge one.
    const size_t size = data && msg && msg->length > 0 ? size_t(msg->length) : 0;
    script::VREFT<ksObjEx> hold(this);
    if (id == kSyncPose)
    {
        ObjExPose pose;
        if (!ObjExPose::Read(data, size, &pose))
        {
            ixprobe::getInstance()->trace(kRefused, "SyncPose", int(size));
            return 1;
        }
        OnSyncPose(pose.pos);
        return 1;
    }
    if (id == kNetScriptFun)
    {
        if (!KscCharacter::TakesServerScript("ksObjEx", "NetScriptFun", size, msg))
            return 1;
        Item* parent = live(getParent());
        if (!parent)
            return 1;
        script::VREFT<Item> keep(parent);
        // The temporary text lives until the end of this statement, so the c_str pointer holds for
        // the whole run.
        Toolset::RunGameScriptFun(parent, KscCharacter::NetScriptFunText(data, size).c_str());
        return 1;
    }
    ObjExParams params;
    if (!ObjExParams::Read(data, size, &params))
    {
        ixprobe::getInstance()->trace(kRefused, "SetParams", int(size));
        return 1;
    }
    // The record's script text runs only when it came over the game
    // connection.
    if (params.scriptLength && !KscCharacter::FromGameConnection(msg))
    {
        ixprobe::getInstance()->trace(
            "ksObjEx::netFun: SetParams script not from the game connection, dropped\n");
        // Just the script is dropped; the rest of the record still configures the object, and
        // SetParams skips its script step.
        params.script = nullptr;
        params.scriptLength = 0;
    }
    SetParams(&params);
    return 1;
}

bool ksObjEx::OnDelete()
{
    if (LogicMap* map = GetItemLogicMap(this))
    {
        // Only our own body's registration: another object may hold the id.
        Item* parent = getParent();
        // A registration left behind would keep the body alive as long as the map, so it is
        // removed before the item's own deletion runs.
        if (m_RoleId != 0 && parent && map->FindUserByID(m_RoleId) == parent)
            map->DelUser(m_RoleId);
    }
    return Item::OnDelete();
}

// ---- script members ----

const script::MemberTable& ksObjEx::scriptMemberTable()
{
    // Built once, on the first call, and shared by all objects; the lambdas capture nothing and
    // get their object as an argument.
    static const script::MemberTable t = script::MemberTable::make<ksObjEx, Item>({
        M::method("GetRid", [](ksObjEx& o, MemberArgs&) { return Ret::integer(o.m_RoleId); })
            .doc("the object's role id (the key of its rows and of its body in the logic map)"),
        M::method("GetTypeId", [](ksObjEx& o, MemberArgs&) { return Ret::integer(o.m_TypeId); })
            .doc("the object's kind (the key of its npcbase row)"),
        M::method("MyChgArea",
                  [](ksObjEx& o, MemberArgs&)
                  {
                      o.MyChgArea();
                      return Ret::ok();
                  })
            .doc("shows the object when the local player stands in its area (or there is none), else hides "
                 "it; nothing when that does not change"),
        M::method("SyncPose",
                  [](ksObjEx& o, MemberArgs&)
                  {
                      o.SyncPose();
                      return Ret::ok();
                  })
            .doc("sends the body's position to the server (\"SyncPose\") when this client owns it"),
        M::method("SetTouchGnd",
                  [](ksObjEx& o, MemberArgs& a)
                  {
                      // A call without arguments switches the flag off.
                      o.m_bTouchGround = a.count() > 0 && a.toLong(0) != 0;
                      return Ret::ok();
                  })
            .doc("(on) places the object on the ground of its area when it is next configured"),
        M::method("GetBirthTm",
                  [](ksObjEx& o, MemberArgs&) { return Ret::integer(long(int32_t(uint32_t(o.m_BirthTime)))); })
            .doc("the low 32 bits of the object's creation time in milliseconds"),
    });
    return t;
}
