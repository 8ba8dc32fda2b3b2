// CharAutoPath: planning a walk on the area's navigation mesh, the ray
// shortening, and the frame step that turns the body from waypoint to
// waypoint until it arrives, a key interrupts or the state machine leaves
// the walking state.
#include "game/autopath/charautopath.h"

#include <cmath>
#include <string>

#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "model/pathmesh.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "window.h"

namespace
{
constexpr const char* kClientDb = CGameStatic::kClientDb;
constexpr const char* kServerDb = "k_g_server.mdb";
// The heading keeps the walk's own constant, not pi: paths head as they
// always have.
constexpr float kHeadingPi = 3.14f;
constexpr float kPi = 3.1415927f;

int id(const char* name)
{
    return script::ScrivoObject::hascord(name, -1);
}

// Null for an empty reference and for an item already destroyed, which a reference can outlive.
// The pointer is borrowed: hold a reference of your own across script calls.
Item* live(const script::VREFT<Item>& item)
{
    return item && !item->isDestroyed() ? item.get() : nullptr;
}

// The map types whose walk uses kTownWalkState and ends in kTownStandState; the others use
// kWalkState and kStandState.
bool isTownWalkType(int mapType)
{
    return mapType == 2 || mapType == 6 || mapType == 7;
}

// (p - q) in x and z, scaled to length 1 (zero stays zero).
K3Vector2 flatDir(const K3Vector3& p, const K3Vector3& q)
{
    // The result's y holds the world's z. Two equal points give the zero vector, so a dot product
    // with it is 0; the passed tests below rely on that.
    K3Vector2 v(p.x - q.x, p.z - q.z);
    return v.Normalize();
}

float dot(const K3Vector2& a, const K3Vector2& b)
{
    return a.x * b.x + a.y * b.y;
}

int defaultSlotState()
{
    return GameInput::GetGameInputSlotState(0);
}

// Shared by all the walkers, not kept per object. It is never null, because SetSlotStateReader
// puts the default back when given null.
CharAutoPath::SlotStateFn g_slotState = &defaultSlotState;
} // namespace

void CharAutoPath::SetSlotStateReader(SlotStateFn fn)
{
    g_slotState = fn ? fn : &defaultSlotState;
}

CharAutoPath::CharAutoPath() = default;

CharAutoPath::~CharAutoPath() = default;

// A null out gives 0 even for the known interface. For any other id out is set to null, so the
// caller is not left with an old pointer.
int CharAutoPath::QueryInterface2(uint64_t iid, void** out)
{
    if (out && iid == IID_IPhysicsEventListener)
    {
        *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

void CharAutoPath::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("CharAutoPath::update enter\n");
    Item::update();
    probe->trace("CharAutoPath::update leave\n");
}

void CharAutoPath::OnCreated()
{
    // Called only to fill the cached reference; the result is not needed. If the window has no big
    // map yet, later calls search again.
    BigMap();
}

bool CharAutoPath::OnDelete()
{
    // The raw interface pointers are dropped together with the items that vouch for them. Once
    // m_fsmItem is empty, Fsm() can no longer notice a destroyed machine and would hand m_pFsm out
    // as it is.
    m_pFsm = nullptr;
    m_fsmItem = nullptr;
    m_pPosmgr = nullptr;
    m_posmgrItem = nullptr;
    m_scene = nullptr;
    m_phyMgr = nullptr;
    m_bigMap = nullptr;
    return Item::OnDelete();
}

// ------------------------------------------------------------ partners

int CharAutoPath::SlotState() const
{
    return g_slotState();
}

FsmInterface* CharAutoPath::Fsm() const
{
    // m_pFsm is a raw pointer and cannot tell whether its object is gone, so the item held beside
    // it is asked first. Call this again after running a script instead of keeping the result.
    // Posmgr() works the same way.
    if (m_fsmItem && m_fsmItem->isDestroyed())
        return nullptr;
    return m_pFsm;
}

PosmgrInterface* CharAutoPath::Posmgr() const
{
    if (m_posmgrItem && m_posmgrItem->isDestroyed())
        return nullptr;
    return m_pPosmgr;
}

// Null when the area has no live scene or the item found is no MapScene. The mesh belongs to the
// scene and must not be kept beyond it.
PathEngine::_Mesh* CharAutoPath::GetNavMesh() const
{
    auto* scene = dynamic_cast<MapScene*>(live(m_scene));
    return scene ? &scene->GetNavMesh() : nullptr;
}

Item* CharAutoPath::GetPhyMgr() const
{
    return live(m_phyMgr);
}

LogicMap* CharAutoPath::Map()
{
    return GetItemLogicMap(this);
}

// Uses the cached item while it lives and searches the window again once it has been destroyed, so
// a big map that was closed and made anew is picked up.
Item* CharAutoPath::BigMap()
{
    if (Item* cached = live(m_bigMap))
        return cached;
    m_bigMap = nullptr;
    Window* window = getWindow();
    Item* found = window ? window->find("BigMap", 10) : nullptr;
    if (found && !found->isDestroyed())
        m_bigMap = script::VREFT<Item>(found);
    return live(m_bigMap);
}

void CharAutoPath::BigMapEnd(bool clearPath)
{
    Item* big = BigMap();
    if (!big)
        return;
    // The scripts may delete the big map: keep it for the two calls.
    script::VREFT<Item> keep(big);
    if (clearPath)
        big->fun(id("ClearPath"), script::ARGS(), nullptr);
    // Tested again because ClearPath may itself have destroyed the big map.
    if (!big->isDestroyed())
        big->scriptprc("AutoPathEnd");
}

void CharAutoPath::ClearAPChgNode(LogicMap* map)
{
    if (map)
        map->fun(id("ClearAPChgNode"), script::ARGS(), nullptr);
}

bool CharAutoPath::BodyPos(K3Vector3& out)
{
    PosmgrInterface* posmgr = Posmgr();
    if (!posmgr)
        return false;
    // Starts from the last known position, so whatever GetPos does not write keeps its old value.
    // On false, out is left untouched.
    out = m_lastBody;
    posmgr->GetPos(&out.x, &out.y, &out.z);
    m_lastBody = out;
    return true;
}

K3Vector3 CharAutoPath::RelativeBodyPos()
{
    K3Vector3 body(0, 0, 0);
    BodyPos(body);
    // Without the area's row the position stays as it is.
    D3DXVECTOR3 relative(body);
    CGameStatic::GetRelatPos(&body, m_nCurArea, &relative);
    return K3Vector3(relative);
}

void CharAutoPath::SwitchTo(int state)
{
    if (FsmInterface* fsm = Fsm())
    {
        // The switch may run code that deletes the machine's item, so a reference is held until it
        // returns.
        script::VREFT<Item> keep(live(m_fsmItem));
        fsm->SwitchState(state);
    }
}

void CharAutoPath::RunOnWindow(const char* name, Item* npc)
{
    Window* window = getWindow();
    if (!window || !name || !*name)
        return;
    // A copy: the script may change the name it was started by.
    const std::string procedure(name);
    if (npc)
        window->scriptprc(procedure.c_str(), script::ARGS(static_cast<script::ScriptObject*>(npc)));
    else
        window->scriptprc(procedure.c_str());
}

// ------------------------------------------------------------ the area

void CharAutoPath::SetCurArea(int areaId)
{
    m_nCurArea = areaId;
    int32_t key = areaId;
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsReady())
        return;
    // The navigation mesh has coordinates relative to this origin, while the body and m_nodes are
    // in world coordinates. StartEnd adds the origin to the points found, and RePlan subtracts it
    // from the body.
    m_areaOrigin = K3Vector3(row.GetFloat(4), row.GetFloat(5), row.GetFloat(6));
    const char* name = row.GetString(2);
    Item* group = getGroup();
    Item* found = group && name && *name ? group->find(name, 10) : nullptr;
    auto* scene = dynamic_cast<MapScene*>(found);
    if (!scene || scene->isDestroyed())
    {
        // Without a scene GetNavMesh gives null and StartEnd refuses, instead of planning on the
        // mesh of the area just left.
        m_scene = nullptr;
        return;
    }
    m_scene = script::VREFT<Item>(scene);
    m_phyMgr = script::VREFT<Item>(scene->GetPhyMgr());
}

// ------------------------------------------------------------ planning

bool CharAutoPath::CanStartInState()
{
    // States 300 to 399 may always start a walk; any other must be in the parent's list. If
    // "GameAPState" answers "1,7", a walk can start in 1, 7 and 300 to 399; if it fails, only in
    // the latter.
    FsmInterface* fsm = Fsm();
    Item* parent = getParent();
    if (!fsm || !parent)
        return false;
    std::vector<int> allowed;
    const script::CFUNRESULT r = parent->scriptprc("GameAPState");
    if (r.IsCall() && !r.isError() && r.hasValue())
    {
        const char* text = static_cast<const char*>(r.value()->to_string());
        if (text)
            allowed = SplitStringToInts(text, ",", 0);
    }
    // The procedure above may have destroyed the machine, so it is asked for again before fsm is
    // used.
    if (!Fsm())
        return false;
    const int state = fsm->GetStateValueA();
    if (state >= 300 && state <= 399)
        return true;
    for (int s : allowed)
        if (s == state)
            return true;
    return false;
}

// Plans a walk and starts it; true means that a new one began. Both points are relative to the
// area's origin, as the mesh is. Refusals before m_nodes is cleared leave the old nodes in place,
// but the script has been replaced by then, except by the very first test.
bool CharAutoPath::StartEnd(const K3Vector3& start, const K3Vector3& end, const char* script)
{
    if (m_bKeyInterrupted || !m_bEnabled)
        return false;
    // The text "0" counts as no script, like null and an empty name.
    if (script && *script && std::string(script) != "0")
    {
        m_strScript = script;
        m_bHasScript = true;
    }
    else
    {
        m_bHasScript = false;
        m_strScript.clear();
    }
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("寻路结束点坐标:x:[%f] y:[%f] z:[%f] \n", double(end.x), double(end.y), double(end.z));
    if (!CanStartInState())
    {
        if (Item* parent = getParent())
            parent->scriptprc("CanNotAutoPath");
        return false;
    }
    LogicMap* map = Map();
    if (!map)
        return false;
    if (CGameStatic::IsBattleMap(map->GetMapType()))
    {
        // On a battle map the body needs its own row in rolescp, and a 1 in column 16 refuses the
        // walk.
        int32_t key = m_nBodyId;
        TBDATA::CDBRow role(kServerDb, "rolescp", 0, &key, 0);
        if (!role.IsReady() || role.GetInt(16) == 1)
            return false;
    }
    probe->trace("CharAutoPath::MoveTo 寻路起始位置:X:[%f],Y:[%f],Z:[%f],终点位置X:[%f],Y:[%f],Z:[%f]\n",
                 double(start.x), double(start.y), double(start.z), double(end.x), double(end.y), double(end.z));
    // Kept relative to the area's origin, because RePlan passes it back in here. m_destination, by
    // contrast, is in world coordinates.
    m_end = end;
    const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    // Only a standing body is refused a short walk. One already walking may be planned again close
    // to its goal.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < m_fMinPathDis && !m_bWalking)
        return false;

    // The given heights are left out of the lines, so only x and z choose the spot on the mesh.
    const K3Line3 fromLine{K3Vector3(start.x, 1000, start.z), K3Vector3(0, -1000, 0)};
    const K3Line3 toLine{K3Vector3(end.x, 1000, end.z), K3Vector3(0, -1000, 0)};
    PathEngine::_Mesh* mesh = GetNavMesh();
    if (!mesh)
        return false;
    PathEngine::LocationInfo from{}, to{};
    if (!mesh->Pick(fromLine, from) || !mesh->Pick(toLine, to))
    {
        // The state is switched before StopAutoPath, which clears the m_bWalking tested here.
        if (Fsm() && m_bWalking)
        {
            LogicMap* current = Map();
            if (!current)
                return false;
            SwitchTo(isTownWalkType(current->GetMapType()) ? kTownStandState : kStandState);
        }
        StopAutoPath();
        return false;
    }
    // A search that finds nothing leaves the mesh's last path in place.
    mesh->path.clear();
    mesh->FindPath(from, to);
    mesh->FixPath(2);
    const int n = int(mesh->path.size());
    probe->trace("CharAutoPath::MoveTo 寻路节点数量:[%d]\n", n);
    if (!getParent())
        return false;
    // Fewer than two points make no walk: the request did not start one.
    if (n < 2)
        return false;

    m_nodes.clear();
    std::vector<K3Vector3> raw;
    for (int i = 0; i < n; ++i)
    {
        const K3Vector3& p = mesh->path[size_t(i)].pos;
        const K3Vector3 w(p.x + m_areaOrigin.x, p.y + m_areaOrigin.y, p.z + m_areaOrigin.z);
        probe->trace("CharAutoPath::MoveTo 寻路节点位置:[%d] X:[%f]Y:[%f]Z:[%f]\n", i, double(w.x), double(w.y),
                     double(w.z));
        // SmoothPath casts its rays at one single height. In the layered area, where a target also
        // counts by its height, the mesh's own points are kept.
        if (m_nCurArea == kLayeredArea)
            m_nodes.push_back(w);
        else
            raw.push_back(w);
    }
    if (m_nCurArea != kLayeredArea)
        SmoothPath(raw, m_nodes);
    m_nLastStep = currentTimeMillis();
    StartWalk();
    if (Window* window = getWindow())
        window->scriptprc("AutoPathBegin");
    return true;
}

// Drops the points a straight line can skip. From each point kept it tries the farthest first and
// steps back until one is in sight. With five points, if 4 and 3 are hidden from 0 but 2 is not,
// and 4 is seen from 2, the result is 0, 2, 4. The two ends always stay.
void CharAutoPath::SmoothPath(const std::vector<K3Vector3>& in, std::vector<K3Vector3>& out)
{
    Item* physics = GetPhyMgr();
    const size_t n = in.size();
    if (!physics || n <= 2)
    {
        out = in;
        return;
    }
    out.clear();
    out.reserve(n);
    K3Vector3 body(0, 0, 0);
    BodyPos(body);
    const float rayHeight = body.y + 0.5f;
    script::VREFT<Item> keep(physics);

    out.push_back(in[0]);
    size_t i = 0, j = n - 1;
    while (true)
    {
        bool visible = true;
        // A direct neighbour is taken without a ray, since the mesh path already joins the two.
        // This also ends the search: j never steps back as far as i.
        if (j > i + 1)
        {
            const K3Vector3 a(in[i].x, rayHeight, in[i].z);
            const K3Vector3 b(in[j].x, rayHeight, in[j].z);
            const K3Vector3 d(b.x - a.x, b.y - a.y, b.z - a.z);
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Two points on one spot see each other; no ray of zero direction.
            if (length >= 0.001f && !physics->isDestroyed())
            {
                script::VREFT<script::Vector3Object> cell(new script::Vector3Object(length, 0.0f, 0.0f));
                script::ARGS args;
                args.add(double(a.x));
                args.add(double(a.y));
                args.add(double(a.z));
                args.add(double(d.x / length));
                args.add(double(d.y / length));
                args.add(double(d.z / length));
                args.add(static_cast<script::ScriptObject*>(cell.get()));
                const script::CFUNRESULT r = physics->fun(id("CastRay"), args, nullptr);
                // An answered call counts as a hit. If CastRay is missing or fails, the line
                // counts as free.
                visible = !r.IsCall() || r.isError();
            }
        }
        if (visible)
        {
            out.push_back(in[j]);
            if (j == n - 1)
                return;
            i = j;
            j = n - 1;
        }
        else
            --j;
    }
}

// ------------------------------------------------------------ walking

void CharAutoPath::StartWalk()
{
    if (!Posmgr())
        return;
    // The nodes run backwards: 0 is the destination and the last one the start. With five nodes
    // the body heads for 3 first and m_nNextIndex is 2. With two, the target is the destination
    // itself and the index is -1, so FollowPath has nothing left to do.
    const int count = int(m_nodes.size());
    m_nNextIndex = count;
    if (count < 2)
        return;
    m_destination = m_nodes[0];
    m_curTarget = m_nodes[size_t(count - 2)];
    m_reference = m_nodes[size_t(count - 1)];
    m_nNextIndex = count - 3;
    m_nLastStep = currentTimeMillis();
    HeadTo(m_curTarget);
    LogicMap* map = Map();
    if (!map)
        return;
    // A walk planned again while it runs keeps its state, so the machine does not enter the
    // walking state a second time.
    if (Fsm() && !m_bWalking)
        SwitchTo(isTownWalkType(map->GetMapType()) ? kTownWalkState : kWalkState);
    m_bWalking = true;
}

void CharAutoPath::HeadTo(const K3Vector3& point)
{
    // A slot state other than 8 counts as the player taking over. m_bKeyInterrupted then makes
    // StartEnd refuse until OnUpdate clears it.
    if (SlotState() != 8 && m_bCheckKeyDown)
    {
        StopAutoPath();
        m_bKeyInterrupted = true;
        return;
    }
    PosmgrInterface* posmgr = Posmgr();
    if (!posmgr)
        return;
    K3Vector3 p(0, 0, 0);
    BodyPos(p);
    // The angle is measured from the z axis, because x is the first argument. The heading is this
    // angle turned by half a turn: a point straight along +z gives a = 0, h = -3.14 and a yaw of
    // about -179.9 degrees.
    const float a = std::atan2(point.x - p.x, point.z - p.z);
    ixprobe::getInstance()->trace("角度偏移==============%f   %f\n", double(a * 180.0f / kHeadingPi), double(a));
    const float h = a - kHeadingPi;
    const float f = posmgr->GetRote() * kPi / 180.0f;
    // The turn still to make, in degrees, brought back by one full turn if it falls outside 0 to
    // 360.
    float t = (h - f) * 180.0f / kPi;
    if (t > 360.0f)
        t -= 360.0f;
    else if (t < 0.0f)
        t += 360.0f;
    const float yaw = h * 180.0f / kPi;
    // True only for turns between 120 and 240 degrees, which is more than 120 whichever way round.
    // At 180 the body gets 10; at 300, only 60 the other way, it gets 100.
    if (std::fabs(t) > 120.0f && std::fabs(360.0f - t) > 120.0f)
        posmgr->RoteTo(10.0f, yaw);
    else
        posmgr->RoteTo(100.0f, yaw);
    const float dx = point.x - p.x, dy = point.y - p.y, dz = point.z - p.z;
    // In milliseconds, since OnUpdate compares it with the clock to notice a body that is stuck.
    // The height difference counts towards the length here.
    m_nLegTime = int32_t(std::sqrt(dx * dx + dy * dy + dz * dz) / kWalkSpeed);
}

void CharAutoPath::FollowPath(const K3Vector3& body)
{
    // Positive once the body is beyond the target, seen along the line from m_reference to it.
    // With the reference at x = 0 and the target at x = 10, a body at 12 gives 1 and one at 8
    // gives -1; exactly on the target it is 0 and the heading stays.
    const float passed = dot(flatDir(body, m_curTarget), flatDir(m_curTarget, m_reference));
    const bool reachable = m_nCurArea != kLayeredArea || std::fabs(m_curTarget.y - body.y) <= 1.0f;
    if (!Posmgr() || !(passed > 0) || !m_bWalking || m_nNextIndex < 0 || !reachable)
        return;
    // Nodes the body has already passed are skipped; the first one still
    // ahead (or the destination) becomes the target.
    K3Vector3 taken = m_curTarget;
    while (m_nNextIndex >= 0 && m_nNextIndex < int(m_nodes.size()))
    {
        const K3Vector3& n = m_nodes[size_t(m_nNextIndex)];
        taken = n;
        // Negative means that node n still lies ahead, so it is taken. m_curTarget stays the old
        // target throughout the loop and is replaced only after it.
        if (dot(flatDir(body, n), flatDir(n, m_curTarget)) < 0)
            break;
        --m_nNextIndex;
    }
    m_curTarget = taken;
    HeadTo(m_curTarget);
    m_nLastStep = currentTimeMillis();
    // Moves on to the node after the one taken: if 2 was passed and 1 taken, the index becomes 0.
    // Below 0 the body is on its way to the destination, and the arrival is left to OnUpdate.
    --m_nNextIndex;
}

void CharAutoPath::RePlan()
{
    if (!Posmgr())
        return;
    K3Vector3 body(0, 0, 0);
    BodyPos(body);
    // Back to coordinates relative to the area, which StartEnd expects and in which m_end is kept.
    const K3Vector3 start(body.x - m_areaOrigin.x, body.y - m_areaOrigin.y, body.z - m_areaOrigin.z);
    // A copy, because StartEnd overwrites m_strScript while it reads its argument.
    const std::string script = m_strScript;
    if (m_bHasScript && !script.empty())
        StartEnd(start, m_end, script.c_str());
    else
        StartEnd(start, m_end, nullptr);
}

// Resets the flags and tells the big map, but does not touch the state machine: a caller that
// wants the body to stand must switch it, and do so first if it tests m_bWalking. The pending legs
// in the map stay too, so callers clear them with ClearAPChgNode.
void CharAutoPath::StopAutoPath()
{
    m_bWalking = false;
    m_bToNpc = false;
    m_bHasScript = false;
    m_nNpcRoleId = 0;
    BigMapEnd(false);
}

// Only asks and starts nothing. The y of point is the z on the mesh, relative to the area's
// origin. The state is checked only if the point lies on the mesh.
bool CharAutoPath::CanAutoPathTo(PathEngine::_Mesh* mesh, const K3Vector2& point)
{
    const K3Line3 line{K3Vector3(point.x, 100, point.y), K3Vector3(0, -1000, 0)};
    if (!mesh)
        return false;
    PathEngine::LocationInfo at{};
    return mesh->Pick(line, at) && CanStartInState();
}

void CharAutoPath::OnUpdate(unsigned long tick)
{
    (void)tick;
    const int64_t now = currentTimeMillis();
    const int slot = SlotState();
    LogicMap* map = Map();
    if (!map)
        return;
    // The steps below run scripts that may release the map, so it is held for the whole frame.
    script::VREFT<Item> keepMap(map);
    const int mapType = map->GetMapType();

    if (slot != 8 && m_bCheckKeyDown)
    {
        StopAutoPath();
        if (mapType == 2)
            ClearAPChgNode(map);
        // Set after the stop and kept until a frame without a pressed key clears it below. Until
        // then StartEnd refuses, so no script can restart the walk under the player's hands.
        m_bKeyInterrupted = true;
        BigMapEnd(true);
        return;
    }
    m_bKeyInterrupted = false;

    // A leg that takes over a second longer than planned is planned again from where the body is:
    // with a leg time of 2500, after 3500 milliseconds.
    if (m_bWalking && now - m_nLastStep > int64_t(m_nLegTime) + 1000)
        RePlan();

    if (m_bWalking && Fsm())
    {
        const int c = Fsm()->GetStateValueA();
        const bool combat = CGameStatic::IsBattleMap(mapType) != 0;
        // On a battle map three further states besides kWalkState keep the walk alive; elsewhere
        // only kTownWalkState does. Any other state means that something else has taken the body
        // over, and the route is dropped.
        const bool walkingState =
            combat ? (c == kWalkState || c == 167 || c == 168 || c == 1) : c == kTownWalkState;
        if (!walkingState)
        {
            if (mapType == 2)
                ClearAPChgNode(map);
            StopAutoPath();
            BigMapEnd(true);
            return;
        }
    }

    K3Vector3 body = m_lastBody;
    if (Posmgr() && m_bWalking)
        BodyPos(body);

    // The same test as in FollowPath, but against the destination, and 0 counts as well: a body
    // exactly on the spot gives the zero vector and must still arrive.
    const float passed = dot(flatDir(body, m_destination), flatDir(m_destination, m_reference));
    const bool reachable = m_nCurArea != kLayeredArea || std::fabs(m_destination.y - body.y) <= 1.0f;
    if (passed >= 0 && m_bWalking && reachable)
    {
        const float fx = body.x - m_destination.x, fz = body.z - m_destination.z;
        // Past the destination but too far to the side is no arrival. The walk goes on, and the
        // time limit above plans it again.
        if (std::sqrt(fx * fx + fz * fz) > kArriveDistance)
            return;
        if (Fsm())
        {
            LogicMap* current = Map();
            if (!current)
                return;
            SwitchTo(isTownWalkType(current->GetMapType()) ? kTownStandState : kStandState);
            BigMapEnd(false);
        }
        // An NPC that is no longer there ends the route, with the pending legs on a type 2 map,
        // and no script runs.
        if (m_bToNpc && !ArriveAtNpc())
        {
            StopAutoPath();
            if (mapType == 2)
                ClearAPChgNode(Map());
            return;
        }
        // Must come before StopAutoPath, which clears m_bHasScript. A script already run by
        // ArriveAtNpc has left m_strScript empty and does not run twice.
        if (m_bHasScript && !m_strScript.empty())
            RunOnWindow(m_strScript.c_str(), nullptr);
        StopAutoPath();
    }
    // After an arrival m_bWalking is false, so this returns without a new heading unless the
    // script has started another walk.
    FollowPath(body);
}
