// KsCheckMech: the view cone, the stall checks, the stall regions and the
// standing-place query (kscheckmech.h).
#include "kscheckmech.h"

#include <cmath>
#include <limits>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapdebugdraw.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "inspectkit.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "lm3dmovable.h"
#include "posmgrinterface.h"
#include "tbdata.h"
#include "window.h"

namespace
{
// The rolescp columns read here.
constexpr int kColArea = 9;
// A true value here keeps a character out of GetNearestRole, and is what lets one count as a place
// to stand on in GetStandNPC.
constexpr int kColStandPlace = 14;
constexpr int kColStallName = 41;
// The mapareadef columns of an area's origin, and its key.
constexpr int kColAreaKey = 3;
// The x column. SetCheckRgn reads y and z from the two columns after it, 5 and 6, so the three
// must stay adjacent and in that order.
constexpr int kColOriginX = 4;
// Object types of character items.
constexpr int kTypePlayer = 1;
constexpr int kTypeNpc = 3;
// A character of this type counts in GetStandNPC even when its row does not mark it as a standing
// place.
constexpr int kTypeStandAlways = 5;

constexpr float kPi = 3.1415927f;

// Looks up one row of the server table by role id. The row can come back not ready when there is
// no such role, so callers test IsReady before reading a column.
TBDATA::CDBRow roleRow(int32_t roleId)
{
    return TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
}

// A role counts as a stall keeper when its stall name column holds at least one character. A row
// that is not ready, a null name and an empty name all give false.
bool isStallKeeper(int32_t roleId)
{
    TBDATA::CDBRow row = roleRow(roleId);
    const char* name = row.IsReady() ? row.GetString(kColStallName) : nullptr;
    return name && *name;
}

// The model of a character: its child "Action" when that is a movable.
LM3D_Movable* modelOf(Item* character)
{
    return dynamic_cast<LM3D_Movable*>(character->find("Action", 0));
}

// Brings an angle into 0..360 with one step either way, as the facing and
// the bearing are compared.
float wrapOnce(float degrees)
{
    // 450 becomes 90 and -30 becomes 330, while exactly 360 stays 360. Only one turn is taken off
    // or added, so 800 would end at 440, still out of range; inputs must lie between -360 and 720.
    if (degrees > 360.0f)
        return degrees - 360.0f;
    if (degrees < 0.0f)
        return degrees + 360.0f;
    return degrees;
}

// A result without a value, or with a null object, reads as 0. A caller for whom 0 and no answer
// differ must test hasValue itself, as GetStandNPC does for CanPickObj.
long integerOf(const script::CFUNRESULT& r)
{
    script::ScriptObject* v = r.hasValue() ? r.to_scriptobject() : nullptr;
    return v ? v->to_long() : 0;
}
} // namespace

KsCheckMech::KsCheckMech() = default;

KsCheckMech::~KsCheckMech() = default;

void KsCheckMech::OnCreated()
{
    Item::OnCreated();
    setVisible(false);
}

void KsCheckMech::update()
{
    xprobescope scope(__FILE__, __LINE__, "KsCheckMech::update");
    Item::update();
}

void KsCheckMech::OnUpdate(unsigned long tick)
{
    // Without a bound map neither the selection nor the region boxes are updated, but the base
    // class still gets its tick below.
    if (m_bMapBound && BoundMap())
    {
        // The search walks all users of the map, so it runs only on ticks divisible by
        // kRefreshEvery; between them the last selection stands.
        if (tick % kRefreshEvery == 0)
            Refresh();
        // The service draws what it is given for one frame only.
        DrawRegions();
    }
    Item::OnUpdate(tick);
}

bool KsCheckMech::OnDelete()
{
    // The binding goes first, so that BoundMap gives null from here on and a Refresh called during
    // the teardown does nothing.
    m_bMapBound = false;
    m_map = nullptr;
    // A marked NPC that was destroyed meanwhile is nothing to cancel.
    if (m_markNpc.get())
        if (Window* window = getWindow())
            window->scriptprc("CancelCheckNpc", script::ARGS(long(m_nMarkNpcId), 1L));
    m_markNpc = nullptr;
    m_selNpc = nullptr;
    m_selRole = nullptr;
    return Item::OnDelete();
}

// ---- binding ----

bool KsCheckMech::SetBodyId(int32_t roleId, bool withShare)
{
    // The role id and the share flag are stored even when the item lies on no logic map. The call
    // then returns false and leaves the item unbound, so it has to be made again once the item is
    // on a map.
    m_nOwnRoleId = roleId;
    LogicMap* map = GetItemLogicMap(this);
    m_map = map;
    m_bMapBound = map != nullptr;
    m_bShare = withShare;
    return map != nullptr;
}

void KsCheckMech::BindPosMgr(Item* item)
{
    // The item must not be null. The interface pointer is a plain one that cannot tell when its
    // owner dies, so the item is kept beside it and PlayerPose and SelectNearest ask the item
    // before using the pointer. An item that lacks the interface clears both.
    void* part = nullptr;
    if (item->QueryInterface2(PosmgrInterface::kId, &part) <= 0)
        part = nullptr;
    m_pPosMgr = static_cast<PosmgrInterface*>(part);
    m_posMgrItem = part ? item : nullptr;
}

LogicMap* KsCheckMech::BoundMap()
{
    return m_bMapBound ? m_map.get() : nullptr;
}

const std::vector<std::pair<int, Item*>>& KsCheckMech::Users()
{
    // The copy stands while the map's user list is unchanged: the map holds
    // every item in it until it drops the entry.
    LogicMap* map = m_map.get();
    // A refill is needed when the map differs or its version has moved. The map itself has to be
    // compared too, since two maps can stand at the same version number. The returned reference is
    // to the shared member, so a later call may change the list under a caller still walking it.
    if (!map)
        m_users.clear();
    else if (map != m_usersOf || map->UserVersion() != m_nUsersVersion)
    {
        map->GetAllUsers(m_users);
        m_nUsersVersion = map->UserVersion();
    }
    m_usersOf = map;
    return m_users;
}

// Gives the player's position and facing in degrees. On false both outputs are left as they were,
// so callers must test the result before using them.
bool KsCheckMech::PlayerPose(D3DXVECTOR3& pos, float& facing)
{
    // A position manager whose item is gone is none.
    if (!m_pPosMgr || !m_posMgrItem.get())
        return false;
    m_pPosMgr->GetPos(&pos.x, &pos.y, &pos.z);
    facing = m_pPosMgr->GetRote();
    return true;
}

// ---- the view cone ----

void KsCheckMech::CollectCandidates(float r, float a, std::vector<Candidate>& out)
{
    // Cleared before the checks, because SelectNearest passes the same member vector each time:
    // without a pose or a map the result is an empty list, not the candidates of the last search.
    out.clear();
    D3DXVECTOR3 p;
    float facing = 0;
    if (!PlayerPose(p, facing) || !m_map.get())
        return;
    // The facing must be in 0..360 like the bearing, or the difference taken below could exceed a
    // full turn and the cone test would fail.
    facing = wrapOnce(facing);
    for (const auto& [roleId, character] : Users())
    {
        if (!character || character->isDestroyed() || roleId == m_nOwnRoleId)
            continue;
        LM3D_Movable* model = modelOf(character);
        if (!model)
            continue;
        const K3Vector3 q = model->get_Pos();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > r)
            continue;
        // Turns the direction to the character into the facing's convention: 270 degrees less the
        // mathematical angle. One standing towards +x has atan2 0 and gives 270; towards +z it has
        // 90 and gives 180; towards -x it has 180 and gives 90. The raw value spans 90 to 450, so
        // one wrap is enough.
        const float bearing = wrapOnce((3.0f * kPi / 2.0f - std::atan2(dz, dx)) * 180.0f / kPi);
        const float off = std::fabs(bearing - facing);
        // The second half handles the seam at 0/360. Facing 350 with a bearing of 10 differs by
        // 340; for a half-angle of 45 that is not below 315, so the character is kept, being
        // really 20 degrees off. A half-angle of 360 rejects nobody.
        if (off > a && off < 360.0f - a)
            continue;
        out.push_back({roleId, character, d});
    }
}

// Picks the nearest player and the nearest NPC from one candidate list. Without a live position
// manager both outputs keep what the caller put in; with one they are reset first, so finding
// nobody gives null. stallOnly narrows the players to stall keepers and has no effect on NPCs.
void KsCheckMech::SelectNearest(float r, float a, bool stallOnly, Item*& role, Item*& npc)
{
    if (!m_pPosMgr || !m_posMgrItem.get())
        return;
    role = nullptr;
    npc = nullptr;
    CollectCandidates(r, a, m_candidates);
    // Both searches start at the radius itself. If the value is still r after the loop, either
    // nobody was taken or the one taken stood exactly at r, and the tests at the end treat both
    // cases alike.
    float bestRole = r, bestNpc = r;
    for (const Candidate& c : m_candidates)
    {
        const int type = c.character->getObjectType();
        // With <= the later of two at equal distance wins. The distance is tested before the stall
        // keeper lookup, so the table is read only for a player who would become the nearest.
        if (type == kTypePlayer && c.distance <= bestRole)
        {
            if (stallOnly && !isStallKeeper(c.roleId))
                continue;
            bestRole = c.distance;
            role = c.character;
        }
        else if (type == kTypeNpc && c.distance <= bestNpc)
        {
            bestNpc = c.distance;
            npc = c.character;
        }
    }
    // One exactly at the radius is not near.
    if (bestRole == r)
        role = nullptr;
    if (bestNpc == r)
        npc = nullptr;
}

// Two searches over the full circle, as the keepers and the NPCs have separate distances. The
// keeper is looked for first, so with both too near the answer is -1. The NPC found by the first
// search is dropped, because it was measured against the wrong distance.
int KsCheckMech::CanStallSitDown()
{
    Item* role = nullptr;
    Item* npc = nullptr;
    SelectNearest(stallDistance, 360.0f, true, role, npc);
    if (role)
        return -1;
    role = npc = nullptr;
    SelectNearest(npcStallDistance, 360.0f, true, role, npc);
    return npc ? -2 : 1;
}

// Runs its own search instead of using SelectNearest, since it takes the object type as a
// parameter and leaves out standing places. Here a character exactly at the radius does count,
// because the best distance starts at infinity and only d > r rejects.
int32_t KsCheckMech::GetNearestRole(float r, float a, int k)
{
    D3DXVECTOR3 p;
    float facing = 0;
    if (!PlayerPose(p, facing) || !m_map.get())
        return -1;
    facing = wrapOnce(facing);
    int32_t found = -1;
    float best = std::numeric_limits<float>::infinity();
    for (const auto& [roleId, character] : Users())
    {
        if (!character || character->isDestroyed() || roleId == m_nOwnRoleId || character->getObjectType() != k)
            continue;
        LM3D_Movable* model = modelOf(character);
        if (!model)
            continue;
        const K3Vector3 q = model->get_Pos();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A later one at the same distance wins: the row is read only for
        // a character that would be taken.
        if (d > r || d > best)
            continue;
        const float bearing = wrapOnce((3.0f * kPi / 2.0f - std::atan2(dz, dx)) * 180.0f / kPi);
        const float off = std::fabs(bearing - facing);
        if (off > a && off < 360.0f - a)
            continue;
        TBDATA::CDBRow row = roleRow(roleId);
        // A character whose row cannot be read is passed over as well, and since best is not yet
        // changed, a farther one can still be found.
        if (!row.IsReady() || row.GetBOOL(kColStandPlace))
            continue;
        best = d;
        found = roleId;
    }
    return found;
}

// ---- the refresh ----

void KsCheckMech::Refresh()
{
    if (!BoundMap())
        return;
    // The present selection is handed in because SelectNearest returns without touching it when
    // the position manager is gone; starting from null would drop the selection and cancel the
    // mark in that case.
    Item* role = m_selRole.get();
    Item* npc = m_selNpc.get();
    SelectNearest(checkRadius, checkAngle, false, role, npc);
    m_selRole = role;
    m_selNpc = npc;
    MarkNpc(npc);
}

// Moves the mark to the given NPC, or removes it for null, and tells the window's script of the
// change. The same NPC again, or null with nothing marked, sends nothing, so the script hears of
// changes only and not of each refresh.
void KsCheckMech::MarkNpc(Item* npc)
{
    Item* marked = m_markNpc.get();
    if (!marked)
        m_nMarkNpcId = 0;
    if (npc == marked)
        return;
    Window* window = getWindow();
    if (npc)
    {
        // The new NPC is announced before the old one is cancelled, so for a moment the script has
        // both. An NPC without an "Action" child is not announced, yet it still becomes the marked
        // one below.
        if (window && npc->find("Action", 0))
            window->scriptprc("CheckNpc", script::ARGS(npc));
        if (window && marked && marked->find("Action", 0))
            window->scriptprc("CancelCheckNpc", script::ARGS(marked));
        m_markNpc = npc;
        // The id is fetched once here, while the NPC is at hand, because OnDelete cancels by id
        // and not by item. An NPC that gives no answer gets 0.
        m_nMarkNpcId = int32_t(integerOf(npc->fun(script::idOf("GetMyRid"), script::ARGS())));
        return;
    }
    // Here npc is null and differs from marked, so marked cannot be null and needs no test.
    if (window && marked->find("Action", 0))
        window->scriptprc("CancelCheckNpc", script::ARGS(marked));
    m_markNpc = nullptr;
    m_nMarkNpcId = 0;
}

void KsCheckMech::DrawRegions()
{
    InspectKit* draw = mapscene::DebugDrawService();
    if (!draw)
        return;
    // The boxes stand between heights 6 and 7; angle and height are not
    // drawn.
    for (const CheckRegion& g : m_regions)
    {
        // Area -1 stands for a region that is not set; CheckStallInRgn skips it by the same rule.
        if (g.area == -1)
            continue;
        // The position is the centre of the box. At x 100 and z 50 with width 10 and depth 4 it
        // reaches from (95, 6, 48) to (105, 7, 52).
        draw->DrawBox(D3DXVECTOR3(g.position.x - g.width / 2, 6.0f, g.position.z - g.depth / 2),
                      D3DXVECTOR3(g.position.x + g.width / 2, 7.0f, g.position.z + g.depth / 2), kRegionColour);
    }
}

// ---- stall regions ----

bool KsCheckMech::SetCheckRgn(int index, int32_t area, const D3DXVECTOR3& position, float width, float depth,
                              float angle)
{
    if (index < 0 || index >= kRegions)
        return false;
    CheckRegion g;
    g.position = position;
    g.width = width;
    g.depth = depth;
    g.angle = angle;
    g.area = area;
    // Regions are given relative to their area but stored in map coordinates, so that checking and
    // drawing need no lookup. With an origin of (100, 0, 200), a position of (5, 0, -10) is stored
    // as (105, 0, 190). Without an origin row the position is taken as it is.
    TBDATA::CDBRow origin(CGameStatic::kClientDb, "mapareadef", kColAreaKey, &area, 0);
    if (origin.IsReady())
    {
        g.position.x += origin.GetFloat(kColOriginX);
        g.position.y += origin.GetFloat(kColOriginX + 1);
        g.position.z += origin.GetFloat(kColOriginX + 2);
    }
    m_regions[size_t(index)] = g;
    return true;
}

// Answers 0 both for a player outside the regions and for a check that cannot be made: no shared
// rows given to SetBodyId, no own row, or no pose. Indices out of range are passed over, and the
// first region hit ends the search.
int KsCheckMech::CheckStallInRgn(const std::vector<long>& indices)
{
    if (!m_bShare)
        return 0;
    TBDATA::CDBRow self = roleRow(m_nOwnRoleId);
    D3DXVECTOR3 p;
    float facing = 0;
    if (!self.IsReady() || !PlayerPose(p, facing))
        return 0;
    const int32_t area = self.GetInt(kColArea);
    for (long i : indices)
    {
        if (i < 0 || i >= kRegions)
            continue;
        const CheckRegion& g = m_regions[size_t(i)];
        if (g.area == -1 || g.area != area)
            continue;
        // The sizes and the angle are cut to whole numbers here, so a width of 7.9 is checked as 7
        // while DrawRegions shows it in full.
        if (CGameStatic_3d::IsInRotatedRect(&p, &g.position, int(g.width), int(g.depth), int(g.angle)))
            return 1;
    }
    return 0;
}

// ---- standing places ----

int32_t KsCheckMech::GetStandNPC()
{
    // Asks for the map afresh instead of using the bound one, so this query works without an
    // earlier SETBODYID.
    LogicMap* map = GetItemLogicMap(this);
    Item* body = ownbody::Body();
    if (!map || !body)
        return -1;
    auto* model = dynamic_cast<LM3D_Movable*>(body->find("Action", 5));
    if (!model)
        return -1;
    // A temporary movement control serves as the probe: it takes the pose of the player's own
    // model and a small box, and is then tested against the control of each NPC. It is parented to
    // this item, so it must be deleted again before the method ends.
    script::VREFT<Item> probe(__NEW(__FILE__, __LINE__, "MovControl", nullptr, false));
    if (!probe)
        return -1;
    probe->setParent(this, nullptr);
    const D3DMATRIX pose = model->get_Matrix();
    script::ARGS box;
    box.add(_ToScriptObject(pose).get());
    box.add(_ToScriptObject(D3DVECTOR{0.3f, 1.0f, 0.3f}).get());
    probe->fun(script::idOf("SetCbvCoarse"), box);
    probe->fun(script::idOf("addCbv"), box);
    std::vector<int> ids;
    map->GetCurAreaNPC(ids, true);
    int32_t found = -1;
    for (int id : ids)
    {
        TBDATA::CDBRow row = roleRow(id);
        Item* npc = row.IsReady() ? map->FindUserByID(id) : nullptr;
        if (!npc)
            continue;
        // CanPickObj runs script code, which may delete the NPC; the reference keeps it valid for
        // the rest of this pass.
        script::VREFT<Item> hold(npc);
        const script::CFUNRESULT pick = npc->scriptprc("CanPickObj");
        // Only a negative answer rules the NPC out. One whose script returns nothing is still
        // considered, which is why hasValue is tested apart from the number.
        if (pick.hasValue() && integerOf(pick) < 0)
            continue;
        if (!row.GetBOOL(kColStandPlace) && npc->getObjectType() != kTypeStandAlways)
            continue;
        Item* control = npc->find("MovControl", 5);
        if (!control)
            continue;
        if (integerOf(probe->fun(script::idOf("IsInt"), script::ARGS(control))) != 0)
        {
            found = id;
            // Leaves the loop and not the method, so that the probe is deleted on this path too.
            // The first hit in the order of the area's list is taken, not the nearest.
            break;
        }
    }
    probe->del();
    return found;
}

// ---- scripts ----

struct KsCheckMechMembers
{
    using M = script::Members<KsCheckMech>;
    using MemberArgs = script::MemberArgs;
    using Ret = script::Ret;

    // A number setter: CFUN_ERR without argument.
    template <float KsCheckMech::*Field> static Ret setReal(KsCheckMech& m, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        m.*Field = float(a.toDouble(0));
        return Ret::ok();
    }
    template <int32_t KsCheckMech::*Field> static Ret setInt(KsCheckMech& m, MemberArgs& a)
    {
        if (a.count() < 1)
            return Ret::err();
        m.*Field = int32_t(a.toLong(0));
        return Ret::ok();
    }
    // The property forms: the angle and radius as read, the rest cut to a
    // whole number first.
    template <float KsCheckMech::*Field> static bool propReal(KsCheckMech& m, MemberArgs& a)
    {
        // Shares the conversion with the method form and only turns its result into the bool that
        // a property setter returns.
        return setReal<Field>(m, a).kind() != Ret::Err;
    }
    template <float KsCheckMech::*Field> static bool propWhole(KsCheckMech& m, MemberArgs& a)
    {
        if (a.count() < 1)
            return false;
        // The cut is towards zero: 7.9 is kept as 7 and -2.5 as -2.
        m.*Field = float(long(a.toDouble(0)));
        return true;
    }
    template <int32_t KsCheckMech::*Field> static bool propInt(KsCheckMech& m, MemberArgs& a)
    {
        if (a.count() < 1)
            return false;
        m.*Field = int32_t(long(a.toDouble(0)));
        return true;
    }
    // Scripts get the item itself or the number -1, never a null object.
    static Ret character(Item* item) { return item ? Ret::object(item) : Ret::integer(-1); }
};

const script::MemberTable& KsCheckMech::scriptMemberTable()
{
    using X = KsCheckMechMembers;
    using M = X::M;
    using script::MemberArgs;
    using script::Ret;
    // Built on the first call and shared by all instances, so the entries must not capture
    // anything; each gets its object as the parameter m. Several names appear both as a method and
    // as a setter, so a script can call them or assign to them.
    static const script::MemberTable t = script::MemberTable::make<KsCheckMech, Item>({
        M::method("SETBODYID",
                  [](KsCheckMech& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The rows count only when the role id is the sole argument. A second
                      // argument turns the share off, and CheckStallInRgn then answers 0.
                      const bool share = a.count() == 1 && a.extra() && a.extra()->data;
                      return m.SetBodyId(int32_t(a.toLong(0)), share) ? Ret::ok() : Ret::err();
                  })
            .doc("(role id) binds the player's role and the logic map of the displayed map holding the item; "
                 "with the player's shared rows as call data the stall regions can be checked"),
        M::method("SetPosMgr",
                  [](KsCheckMech& m, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      VREF as = o ? o->QueryInterface("Item") : VREF();
                      // An argument that is no item leaves the earlier position manager in place,
                      // and the call still reports success.
                      if (auto* item = dynamic_cast<Item*>(as.get()))
                          m.BindPosMgr(item);
                      return Ret::ok();
                  })
            .doc("(item) the player's position manager; an item without one clears it"),
        M::method("CheckRadius", &X::setReal<&KsCheckMech::checkRadius>).doc("(number) the view cone's radius"),
        M::method("CheckAngle", &X::setReal<&KsCheckMech::checkAngle>)
            .doc("(degrees) the view cone's half-angle"),
        M::method("CheckStallDis", &X::setReal<&KsCheckMech::stallDistance>)
            .doc("(number) within it another stall keeper forbids a stall"),
        M::method("CheckNPCStallDis", &X::setReal<&KsCheckMech::npcStallDistance>)
            .doc("(number) within it an NPC forbids a stall"),
        M::method("RoleColor", &X::setInt<&KsCheckMech::roleColour>).doc("(colour) kept"),
        M::method("NPCColor", &X::setInt<&KsCheckMech::npcColour>).doc("(colour) kept"),
        M::setter("CheckRadius", &X::propReal<&KsCheckMech::checkRadius>).doc("as the method"),
        M::setter("CheckAngle", &X::propReal<&KsCheckMech::checkAngle>).doc("as the method"),
        M::setter("CheckStallDis", &X::propWhole<&KsCheckMech::stallDistance>).doc("as the method, whole"),
        M::setter("CheckNPCStallDis", &X::propWhole<&KsCheckMech::npcStallDistance>)
            .doc("as the method, whole"),
        M::setter("RoleColor", &X::propInt<&KsCheckMech::roleColour>).doc("as the method"),
        M::setter("NPCColor", &X::propInt<&KsCheckMech::npcColour>).doc("as the method"),
        M::method("GetSelectRole", [](KsCheckMech& m, MemberArgs&) { return X::character(m.SelectedRole()); })
            .doc("() the nearest other player in the view cone at the last refresh, or -1"),
        M::method("GetSelectNpc", [](KsCheckMech& m, MemberArgs&) { return X::character(m.SelectedNpc()); })
            .doc("() the nearest NPC in the view cone at the last refresh, or -1"),
        M::method("MapSceneDel",
                  [](KsCheckMech& m, MemberArgs&)
                  {
                      m.MapSceneDel();
                      return Ret::ok();
                  })
            .doc("() stops the refresh and the stall check until the next SETBODYID"),
        M::method("GetNearestRole",
                  [](KsCheckMech& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::norun();
                      // The default of 1 is the player type. Radius and half-angle are read as
                      // whole numbers below, unlike those of CheckRadius and CheckAngle.
                      const int kind = a.count() > 2 ? int(a.toLong(2)) : 1;
                      return Ret::integer(m.GetNearestRole(float(a.toLong(0)), float(a.toLong(1)), kind));
                  })
            .doc("(radius, half-angle[, object type 1]) the role id of the nearest such character in the cone "
                 "that is no standing place, or -1"),
        M::method("CanStallSitDown",
                  [](KsCheckMech& m, MemberArgs&)
                  {
                      // Without a map the search would find nobody and the answer would be 1, so
                      // an unbound item reports an error instead of allowing the stall.
                      if (!m.BoundMap())
                          return Ret::err();
                      return Ret::integer(m.CanStallSitDown());
                  })
            .doc("() 1 when a stall may be opened here; -1 a stall keeper, -2 an NPC is too near"),
        M::method("CheckStallInRgn",
                  [](KsCheckMech& m, MemberArgs& a)
                  {
                      // Tests only that a position manager was once bound. If its item has gone
                      // since, PlayerPose fails and the script gets 0, not an error.
                      if (a.count() < 1 || !m.m_pPosMgr)
                          return Ret::err();
                      std::vector<long> indices;
                      for (int i = 0; i < a.count(); ++i)
                          indices.push_back(a.toLong(i));
                      return Ret::integer(m.CheckStallInRgn(indices));
                  })
            .doc("(region index ...) 1 when the player stands in one of the regions of its current area"),
        M::method("SetCheckRgn",
                  [](KsCheckMech& m, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      D3DXVECTOR3 p(0, 0, 0);
                      VREF v = a.value(2);
                      if (!v || !_FromScriptObject(v.get(), p) || !std::isfinite(p.x) || !std::isfinite(p.y) ||
                          !std::isfinite(p.z))
                          return Ret::err();
                      return m.SetCheckRgn(int(a.toLong(0)), int32_t(a.toLong(1)), p, float(a.toDouble(3)),
                                           float(a.toDouble(4)), float(a.toDouble(5)))
                                 ? Ret::ok()
                                 : Ret::err();
                  })
            .doc("(index 0-19, area, position, width, depth, angle) a stall region, its position relative to "
                 "the area's origin"),
        M::method("GetStandNPC", [](KsCheckMech& m, MemberArgs&) { return Ret::integer(m.GetStandNPC()); })
            .doc("() the role id of the NPC of the current area the player stands on, or -1"),
    });
    return t;
}
