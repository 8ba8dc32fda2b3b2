// KsPartsMgr: breaking a part off (kspartsmgr.h), the exchange between the
// instances of one character's parts manager in its group.
//
// Matrices are row-vector D3DX matrices (translation in the fourth row); a
// product A x B applies A first, so offset x bone puts the offset in the
// bone's frame.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamestatic/gamestatic.h"
#include "ihitbody.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "kspartsmgr.h"
#include "partsmatrix.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "sceneoffsethandle.h"

namespace
{
// The columns this code reads are 0 the part id, 1 the volume names, 2 the hit box ids, 3 the
// bone, 4 the offset text, 5 the id of what is spawned and 6 the value for ShowParts.
constexpr const char* kBreakTable = "PartsBreak";
constexpr float kPi = 3.14159265358979323846f;

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The lowest byte goes first whatever the machine's own order, matching i32At on the reading side:
// 0x01020304 becomes 04 03 02 01.
std::string put32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint8_t(v >> (8 * i)));
    return s;
}

// The bit pattern is copied, not converted to a number, so the receiver rebuilds exactly the same
// float.
std::string putFloat(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return put32(bits);
}

const char* text(const TBDATA::CDBRow& row, int column)
{
    const char* t = row.GetString(column);
    return t ? t : "";
}

// The pieces of a text between ";" (empty pieces dropped).
std::vector<std::string> pieces(const char* text)
{
    // "12;;7" gives "12" and "7". The last piece has no ";" behind it, so it is added after the
    // loop.
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = text; p && *p; ++p)
    {
        if (*p == ';')
        {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        }
        else
            piece.push_back(*p);
    }
    if (!piece.empty())
        out.push_back(piece);
    return out;
}

// A script call's integer answer; false when it gives no value.
bool askLong(Item* item, const char* method, const script::ARGS& args, long& out)
{
    // A null item counts as no answer, so callers can pass the result of find() straight in.
    if (!item)
        return false;
    const script::CFUNRESULT r = item->fun(script::idOf(method), args);
    if (r.isError() || !r.hasValue())
        return false;
    out = r.value()->to_long();
    return true;
}

// The cast from void* is unchecked: the id passed must be the one that belongs to T.
template <class T> T* interfaceOf(Item* item, uint64_t id)
{
    void* out = nullptr;
    if (!item || !item->QueryInterface2(id, &out))
        return nullptr;
    return static_cast<T*>(out);
}
} // namespace

bool KsPartsMgr::ParseFloats(const char* text, float* out, int n)
{
    return partsmatrix::ParseFloats(text, out, n);
}

D3DXMATRIX KsPartsMgr::ReadOffsetText(const char* text)
{
    return partsmatrix::ReadOffsetText(text);
}

D3DXMATRIX KsPartsMgr::ReadMatrixText(const char* text)
{
    return partsmatrix::ReadMatrixText(text);
}

// The answer is -1 when nothing is queued or the front row is not valid, which is why OnBreakReply
// also turns away a part id of -1.
int32_t KsPartsMgr::OldestBreak() const
{
    if (m_queBreak.empty() || !m_queBreak.front() || !m_queBreak.front()->IsValid())
        return -1;
    return m_queBreak.front()->GetInt(0);
}

// This is the first step of the exchange. Receivers of "_stocPartsBreaken" run ReplyForBreak,
// which sends a pose back as "_ctosPartsBreakenRep"; OnBreakReply then spawns the piece and sends
// "_stocPartsDel", on which receivers run DelBreakPart. A part without a PartsBreak row never
// enters the queue.
void KsPartsMgr::SendMsgBreak(int32_t partId)
{
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(CGameStatic::kClientDb, kBreakTable, 0, &partId, 0));
    if (!row->IsValid())
    {
        ixprobe::getInstance()->traceLevel(444, "【Break】没有PartsBreak记录: ShowId=%d\n", partId);
        return;
    }
    Item* character = getParent();
    if (!character)
        return;
    script::VREFT<Item> hold(character);
    const std::string payload = put32(uint32_t(partId));
    character->toG("_stocPartsBreaken", payload.data(), int(payload.size()), nullptr, false);
    // The row itself is queued, so OnBreakReply has the offset and spawn id at hand without a
    // second lookup, and the queue keeps the order in which breaks were started.
    m_queBreak.push_back(row);
}

// The reply carries the bone's pose when the way from the body's centre to the piece is clear, and
// otherwise the pose of the body itself, so that the piece does not appear behind a wall.
void KsPartsMgr::ReplyForBreak(int32_t partId)
{
    Item* character = getParent();
    if (!character)
        return;
    script::VREFT<Item> hold(character);
    long thinks = 0;
    // Only an instance whose "npccharacter" answers GetSelfThink with something other than 0
    // replies; the others stay silent.
    if (!askLong(character->find("npccharacter", 0), "GetSelfThink", script::ARGS(), thinks) || thinks == 0)
        return;

    // The identity is the last resort, used when the character has no physics body or the body
    // gives no pose.
    D3DXMATRIX pose = identity();
    if (auto* body = interfaceOf<IPhysics4Game>(character->find("PhyBody", 0), IID_IPhysics4Game))
        if (const D3DXMATRIX* world = body->IPhy_GetCtrPose())
            pose = *world;

    TBDATA::CDBRow row(CGameStatic::kClientDb, kBreakTable, 0, &partId, 0);
    const char* bone = row.IsValid() ? text(row, 3) : "";
    // An empty bone name leaves poses null, which skips the whole bone and wall test.
    IObjPoseMgr* poses = *bone ? interfaceOf<IObjPoseMgr>(character->find("ModelPose", 0), IID_IObjPoseMgr) : nullptr;
    if (poses)
    {
        const D3DXMATRIX offset = ReadOffsetText(text(row, 4));
        D3DXMATRIX boneWorld = identity();
        poses->GetBoneWorldMatrix(&boneWorld, poses->FindBone(bone), -1);
        D3DXMATRIX target;
        // The target is where the piece would sit and serves only as the end of the ray. The
        // offset is not part of the pose that is sent, because OnBreakReply applies column 4
        // itself.
        D3DXMatrixMultiply(&target, &offset, &boneWorld);

        // The way counts as blocked until a ray shows otherwise, so a missing area, map or scene
        // keeps the body's pose.
        bool blocked = true;
        long area = 0;
        LogicMap* logic = GetItemLogicMap(this);
        if (askLong(character, "GetAreaID", script::ARGS(), area) && logic)
        {
            auto* scene = dynamic_cast<MapScene*>(logic->GetMapScene(int(area)));
            Item* physics = scene ? scene->GetPhyMgr() : nullptr;
            const D3DXVECTOR3 from(pose._41, pose._42, pose._43);
            D3DXVECTOR3 dir = D3DXVECTOR3(target._41, target._42, target._43) - from;
            const float distance = D3DXVec3Length(&dir);
            // Two points that nearly coincide give no usable direction, so no ray is cast and the
            // body's pose stays.
            if (physics && distance > 0.00001f)
            {
                D3DXVec3Normalize(&dir, &dir);
                // The scene's ray: the reach goes in and the distance to the
                // nearest wall comes back; a miss answers an error.
                script::VREFT<script::Vector3Object> reach(new script::Vector3Object(distance, 0, 0));
                script::ARGS args;
                for (float v : {from.x, from.y, from.z, dir.x, dir.y, dir.z})
                    args.add(double(v));
                args.add(static_cast<script::ScriptObject*>(reach.get()));
                const script::CFUNRESULT r = physics->fun(script::idOf("CastRay"), args);
                // A call that answers without an error has met a wall. The error of a miss leaves
                // the way free.
                blocked = r.IsCall() && !r.isError();
            }
        }
        ixprobe::getInstance()->traceLevel(444, "【Break】计算断裂部件绑定姿态: ShowId=%u, 场景=%s.\n",
                                           unsigned(partId), blocked ? "Out" : "In");
        if (!blocked)
            pose = boneWorld;
    }

    std::string payload = put32(uint32_t(partId));
    // The walk relies on the matrix being 16 floats in a row from _11 on. Together with the id
    // that makes 4 + 16 x 4 = 68 bytes, the length netFun asks for.
    for (const float* e = &pose._11; e != &pose._11 + 16; ++e)
        payload += putFloat(*e);
    static const char kName[] = "_ctosPartsBreakenRep";
    character->tos(kName, payload.data(), int(payload.size()), 0);
    // The statistic counts name and data: 20 characters and 68 bytes make 88.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(kName) + payload.size()), 0);
}

// With breaks of parts 3 and 5 waiting, an answer for 5 is ignored until 3 has been answered. An
// accepted answer leads to one spawned object or NPC, placed from the received pose.
void KsPartsMgr::OnBreakReply(int32_t partId, const D3DXMATRIX& received)
{
    // Answers are matched against the oldest break only.
    if (OldestBreak() != partId || partId == -1)
        return;
    // The local reference keeps the row alive after it leaves the queue. The break is used up from
    // here on: the returns below do not put it back.
    xref<TBDATA::CDBRow> row = m_queBreak.front();
    m_queBreak.pop_front();

    Item* character = getParent();
    Item* group = getGroup();
    if (!character || !group)
        return;
    script::VREFT<Item> holdCharacter(character), holdGroup(group);
    // The group's variable must hold an Item; anything else makes the cast null and ends the break
    // here.
    VREF scriptVar = group->getVar("__MapScript");
    script::VREFT<Item> mapScript(dynamic_cast<Item*>(scriptVar.get()));
    if (!mapScript)
        return;
    long area = 0;
    if (!askLong(character, "GetAreaIdLocal", script::ARGS(), area))
        return;
    D3DXVECTOR3 offset(0, 0, 0);
    {
        // GetSceneOffset writes its result into offset through this handle. The braces end the
        // handle right after the call, since it refers to a local variable.
        qfx::NativeCallHandle handle(kSceneOffsetHandleType, &offset);
        const script::CFUNRESULT r =
            group->fun(script::idOf("GetSceneOffset"), script::ARGS(area, long(handle.handle())));
        if (r.isError() || !r.hasValue())
            return;
    }

    const std::string payload = put32(uint32_t(partId));
    // The group is told to remove the part only after the map script, the area and the scene
    // offset were all found; with any of them lacking, the part stays on the character.
    character->toG("_stocPartsDel", payload.data(), int(payload.size()), nullptr, false);

    const D3DXMATRIX local = ReadMatrixText(text(*row, 4));
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &local, &received);
    // The scene's offset is taken off the translation: a piece at x = 1030 in a scene with offset
    // 1000 is placed at 30.
    m._41 -= offset.x;
    m._42 -= offset.y;
    m._43 -= offset.z;
    // The length of the first row is the matrix's scale along x, passed on as the one scale of the
    // whole piece: a row of (0, 2, 0) gives 2.
    const float scale = std::sqrt(m._11 * m._11 + m._12 * m._12 + m._13 * m._13);
    // Column 5 chooses the kind as well as the id: 9999 is spawned through AddObjBreak, 10000
    // through AddObj.
    if (row->GetInt(5) >= 10000)
        GenNpc(*row, int32_t(area), scale, m, mapScript.get());
    else
        GenBreakObj(*row, int32_t(area), scale, m, mapScript.get());
}

void KsPartsMgr::GenBreakObj(const TBDATA::CDBRow& row, int32_t areaId, float scale, const D3DXMATRIX& m,
                             Item* mapScript)
{
    long objectId = 0;
    if (!askLong(getParent(), "GetObjID", script::ARGS(), objectId))
        return;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    D3DXQuaternionNormalize(&q, &q);
    // The order of the arguments is the agreement with the map script: spawn id, position,
    // rotation, area, scale, the character's object id and an empty text.
    script::ARGS args(long(row.GetInt(5)));
    for (float v : {m._41, m._42, m._43, q.x, q.y, q.z, q.w})
        args.add(double(v));
    args.add(long(areaId));
    args.add(double(scale));
    args.add(objectId);
    args.add("");
    mapScript->fun(script::idOf("AddObjBreak"), args);
}

// Position and scale come from the matrix, but the heading is the character's own GetDir; without
// that answer no NPC is made.
void KsPartsMgr::GenNpc(const TBDATA::CDBRow& row, int32_t areaId, float scale, const D3DXMATRIX& m,
                        Item* mapScript)
{
    Item* character = getParent();
    if (!character)
        return;
    const script::CFUNRESULT dir = character->fun(script::idOf("GetDir"), script::ARGS());
    if (dir.isError() || !dir.hasValue())
        return;
    // GetDir is converted from radians to degrees: half of pi becomes 90.
    const double degrees = dir.value()->to_double() * 180.0 / double(kPi);
    script::ARGS args(long(row.GetInt(5)));
    for (double v : {double(m._41), double(m._42), double(m._43), degrees})
        args.add(v);
    args.add("__BreakPart");
    args.add(long(areaId));
    args.add(1.0);
    args.add(double(scale));
    const script::CFUNRESULT r = mapScript->fun(script::idOf("AddObj"), args);
    if (!r.isError() && r.hasValue())
        ixprobe::getInstance()->traceLevel(444, "【Break】GenNpc: (%f, %f, %f)(%f)\n", double(m._41), double(m._42),
                                           double(m._43), degrees);
}

// Each of the three steps stands alone: a character lacking "Action", "BodyCbv" or the hit body
// still gets the others. Without a valid PartsBreak row nothing is removed.
void KsPartsMgr::DelBreakPart(int32_t partId)
{
    TBDATA::CDBRow row(CGameStatic::kClientDb, kBreakTable, 0, &partId, 0);
    Item* character = getParent();
    if (!row.IsValid() || !character)
        return;
    script::VREFT<Item> hold(character);
    if (Item* action = character->find("Action", 0))
        action->fun(script::idOf("ShowParts"), script::ARGS(long(row.GetInt(6))));
    const char* volumes = text(row, 1);
    if (*volumes)
        if (Item* cbv = character->find("BodyCbv", 0))
        {
            // The item is held because the loop makes several script calls on it.
            script::VREFT<Item> holdCbv(cbv);
            for (const std::string& name : pieces(volumes))
                cbv->fun(script::idOf("removeCbv"), script::ARGS(name.c_str()));
        }
    const char* boxes = text(row, 2);
    // The ids are read as unsigned decimals and keep their 32 bits when turned signed, so
    // "4294967295" addresses box -1.
    if (*boxes)
        if (auto* hits = interfaceOf<IHitBody>(character->find("PhyBody", 0), IID_IHitBody))
            for (const std::string& id : pieces(boxes))
                hits->RemoveBox(int32_t(uint32_t(std::strtoul(id.c_str(), nullptr, 10))));
}
