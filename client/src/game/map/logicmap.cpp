// LogicMap: users by role id, the area's NPCs, check points, contact
// notices and the map's script methods. Rows are opened by key on every
// call; nothing here caches a row.
#include "game/map/logicmap.h"

#include <cmath>
#include <cstring>
#include <string>

#include "gamebodyshare.h"
#include "gameinputstate.h"
#include "gamestatic/gamestatic.h"
#include "hitselect.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "system.h"
#include "toolset.h"
#include "window.h"

namespace
{
constexpr const char* kServerDb = CGameStatic::kServerDb;
constexpr const char* kClientDb = CGameStatic::kClientDb;
// QueryInterface2 compares the asked id with these two values and with no others; each stands for
// one of the base classes it can hand out.
constexpr uint64_t kLogicMapInterfaceId = 0x90AAD2BD12C054F4ull;
constexpr uint64_t kContactInterfaceId = 0xB8E3E2D154E44FF6ull;
// Clicks closer together than this are one click.
constexpr int64_t kClickGapMs = 10;

// Finds one row by an integer key in the given column. The wrappers below fix database, table and
// key column; a key without a row is noticed by the callers through IsReady(), which they ask
// before reading a column.
TBDATA::CDBRow openRow(const char* db, const char* table, int keyColumn, int32_t key)
{
    return TBDATA::CDBRow(db, table, keyColumn, &key, 0);
}
TBDATA::CDBRow roleRow(int32_t roleId)
{
    return openRow(kServerDb, "rolescp", 0, roleId);
}
// The role id is column 1 of this table, while "rolescp" and "role_pos_rote" have it in column 0.
TBDATA::CDBRow userRow(int32_t roleId)
{
    return openRow(kServerDb, "userscp", 1, roleId);
}
TBDATA::CDBRow areaRow(int32_t areaId)
{
    return openRow(kClientDb, "mapareadef", 3, areaId);
}

// Reads x, y and z from columns 1 to 3. Without a row the answer is false and out keeps its old
// value, so callers must test the result before they use the position.
bool rowPosition(int32_t roleId, K3Vector3& out)
{
    TBDATA::CDBRow row = openRow(kServerDb, "role_pos_rote", 0, roleId);
    if (!row.IsReady())
        return false;
    out = K3Vector3(row.GetFloat(1), row.GetFloat(2), row.GetFloat(3));
    return true;
}

// An NPC whose "userscp" row exists with a non-zero column 10 is left out of
// the area's lists.
bool npcLeftOut(int32_t roleId)
{
    TBDATA::CDBRow user = userRow(roleId);
    // A missing row counts as "not left out". getScopeObj is stricter: there an NPC without the
    // row is skipped.
    return user.IsReady() && user.GetInt(10) != 0;
}

float distance3(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The push of a point that sits on a body's centre and on the scene origin
// alike: the load-time vector (1, 0), made on first use.
const D3DXVECTOR2& fixedDirection()
{
    // A function-local static is built on the first call, so its use does not depend on the order
    // in which the globals of different source files are initialised.
    static const D3DXVECTOR2 direction(1, 0);
    return direction;
}

// A call's answer with a value whose integer is wanted: false without one.
bool resultLong(const script::CFUNRESULT& r, long& out)
{
    // Three things fail here: no call took place, the call ended in an error, or it gave no value.
    // In each case out stays as the caller set it, so callers give it a default first.
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return false;
    out = r.value()->to_long();
    return true;
}

// Calls a script method by name: the name is turned into the member id on each call. The item is
// used without a null test, so the caller must have one.
script::CFUNRESULT callMethod(Item* item, const char* name, const script::Argument& args)
{
    return item->fun(script::ScrivoObject::hascord(name, -1), args, nullptr);
}

// The character item that sends for the player: "selfcharacter"'s parent
// (its connection).
Item* senderOf(Item* self)
{
    return self && !self->isDestroyed() ? self->getParent() : nullptr;
}
} // namespace

// A filter for FindUsers that accepts each user and does not look at its data. A null filter has
// the same effect there.
bool AllUsers(Item*, void*)
{
    return true;
}
bool AllUsersNear(Item*, void*)
{
    return true;
}
bool AllUsersAround(Item*, void*)
{
    return true;
}

// Optional hook for the item under which RetryPick looks for "MgrPicking"; while it is null the
// map's parent item is used.
LogicMap::DisplayMapFn LogicMap::s_displayMap = nullptr;
// Optional hook behind the camera callback; while it is null the callback does nothing.
LogicMap::CameraUpdateFn LogicMap::s_cameraUpdate = nullptr;

LogicMap::LogicMap()
{
    // The table gets the address of a member, so the entry is good only while this object lives at
    // the same place. DropHandles takes it out again.
    m_nAPNodeHandle = qfx::NativeObjectTable::instance().add(kAPNodeListType, &m_vecAPChgNode);
    // The callback ignores its user pointer, because the hook it forwards to is static and shared
    // by the whole class. The moved flag goes on as 1 or 0.
    m_cameraCb.fn = [](void*, bool moved)
    {
        if (s_cameraUpdate)
            s_cameraUpdate(moved ? 1 : 0);
    };
    m_cameraCb.user = this;
    m_nCameraCbHandle = qfx::NativeObjectTable::instance().add(VViewRig::kUpdateCbType, &m_cameraCb);
}

LogicMap::~LogicMap()
{
    DropHandles();
}

// Removes both entries by their address and sets the handles to 0. It runs from OnDelete and again
// from the destructor, which also covers a map destroyed without OnDelete. After it,
// "GetNextAPNode" and "InitCam" give out 0 instead of a stale handle.
void LogicMap::DropHandles()
{
    qfx::NativeObjectTable::instance().removeObject(&m_vecAPChgNode);
    qfx::NativeObjectTable::instance().removeObject(&m_cameraCb);
    m_nAPNodeHandle = 0;
    m_nCameraCbHandle = 0;
}

bool LogicMap::OnDelete()
{
    // A deleted map's records are nothing to scripts and the camera any more.
    DropHandles();
    return Item::OnDelete();
}

// Answers 1 with the pointer, or 0. An unknown id sets *out to null, while a null out is refused
// untouched. The casts must stay: the result travels as void*, so it has to point at the exact
// base part the caller will cast it back to. Unknown ids are not passed on to Item.
int LogicMap::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == kLogicMapInterfaceId)
        *out = static_cast<CS_MapInterface*>(this);
    else if (id == kContactInterfaceId)
        *out = static_cast<IPhysNotifyContact*>(this);
    else
    {
        *out = nullptr;
        return 0;
    }
    return 1;
}

void LogicMap::update()
{
    // The scope object lives until the function returns and so spans the whole of Item::update().
    xprobescope scope(__FILE__, __LINE__, "LogicMap::update");
    Item::update();
}

void LogicMap::OnUpdate(unsigned long tick)
{
    // Check points are only aged here; whether a character stands in one is tested by
    // CheckPUpdate.
    if (!m_checkM.Empty())
        m_checkM.Expire();
    // A radius above 0 is the mark of an armed distance event. CheckDisEvent sets it to -1 when it
    // fires, so the test costs nothing in between.
    if (m_disEvent.radius > 0)
        CheckDisEvent();
    Item::OnUpdate(tick);
}

// ------------------------------------------------------------ users

void LogicMap::AddUser(int roleId, Item* item)
{
    // A null or deleted item is ignored and leaves the version alone. Otherwise an entry with the
    // same role id is replaced, and the map holds a reference to the item.
    if (!item || item->isDestroyed())
        return;
    m_mapUser[roleId] = script::VREFT<Item>(item);
    ++m_nUserVersion;
}

bool LogicMap::DelUser(int roleId)
{
    // The version goes up even if the role id was not registered; the return value tells whether
    // an entry was removed.
    ++m_nUserVersion;
    return m_mapUser.erase(roleId) > 0;
}

// The lookup also cleans up: an entry whose item is gone is erased and the version raised. It can
// therefore change m_mapUser and must not be called from inside a loop over that map, since the
// erased entry may be the one the loop stands on.
Item* LogicMap::FindUserByID(int roleId)
{
    auto it = m_mapUser.find(roleId);
    if (it == m_mapUser.end())
        return nullptr;
    if (!it->second || it->second->isDestroyed())
    {
        m_mapUser.erase(it);
        ++m_nUserVersion;
        return nullptr;
    }
    return it->second.get();
}

// Definition ids are not indexed, so this opens the "rolescp" row of one user after another and
// compares column 5. The map is ordered by role id, so with several matches the lowest role id
// wins.
Item* LogicMap::FindUserByDefID(int defId)
{
    for (auto& [roleId, item] : m_mapUser)
    {
        TBDATA::CDBRow role = roleRow(roleId);
        if (role.IsReady() && role.GetInt(5) == defId)
            return item.get();
    }
    return nullptr;
}

// Appends the live users that pass the filter; a null filter passes them all. out is not cleared
// and the answer is its whole size, so the vector must come in empty if the result is to be the
// number of matches. With firstOnly the walk stops at the first match, the one with the lowest
// role id.
int LogicMap::FindUsers(UserFilter filter, void* data, std::vector<Item*>& out, bool firstOnly)
{
    for (auto& [roleId, item] : m_mapUser)
    {
        if (!item || item->isDestroyed() || (filter && !filter(item.get(), data)))
            continue;
        out.push_back(item.get());
        if (firstOnly)
            break;
    }
    return int(out.size());
}

// Replaces out with the map as it stands. Entries are not filtered by whether their item still
// lives, so callers that need live items test them or use FindUsers.
int LogicMap::GetAllUsers(std::vector<std::pair<int, Item*>>& out)
{
    out.clear();
    for (auto& [roleId, item] : m_mapUser)
        out.emplace_back(roleId, item.get());
    return int(out.size());
}

// Object type 4 marks a boss here and in getBossArea. The list is appended in role id order, and
// "GetBossId" relies on that when it takes the first entry.
int LogicMap::GetBosses(std::vector<std::pair<int, Item*>>& out)
{
    for (auto& [roleId, item] : m_mapUser)
        if (item && item->getObjectType() == 4)
            out.emplace_back(roleId, item.get());
    return int(out.size());
}

int LogicMap::getBossArea(std::vector<int>& out)
{
    for (auto& [roleId, item] : m_mapUser)
    {
        if (!item || item->isDestroyed() || item->getObjectType() != 4)
            continue;
        TBDATA::CDBRow role = roleRow(roleId);
        // One area (column 9) is added for each boss, so two bosses in the same area give that
        // area twice.
        if (role.IsReady())
            out.push_back(role.GetInt(9));
    }
    return int(out.size());
}

// Collects the other players (object type 1) whose "userscp" column 3 equals that of roleId. ids
// and items run in parallel. The role itself is not counted: in a team of five the answer is 4. -1
// means that roleId has no row, which differs from 0, no teammates.
int LogicMap::getTeammate(int roleId, std::vector<int>& ids, std::vector<Item*>& items)
{
    ids.clear();
    items.clear();
    TBDATA::CDBRow own = userRow(roleId);
    if (!own.IsReady())
        return -1;
    const int32_t team = own.GetInt(3);
    for (auto& [id, item] : m_mapUser)
    {
        if (!item || item->getObjectType() != 1 || id == roleId)
            continue;
        TBDATA::CDBRow user = userRow(id);
        if (user.IsReady() && user.GetInt(3) == team)
        {
            ids.push_back(id);
            items.push_back(item.get());
        }
    }
    return int(ids.size());
}

void LogicMap::AreaEvent(int roleId, int flag)
{
    if (!flag)
        return;
    // The area that is sent is that of the player's own role, not that of roleId; roleId only
    // chooses the item that is told.
    TBDATA::CDBRow self = roleRow(m_nSelfRoleId);
    if (!self.IsReady())
        return;
    const long area = self.GetInt(9);
    if (Item* item = FindUserByID(roleId))
    {
        // Held because the script functions called next may delete the item or take it out of the
        // map.
        script::VREFT<Item> keep(item);
        const script::ARGS args(area);
        item->fun("MyChgArea", args);
        item->funtoallsub("MyChgArea", args, nullptr, 1000);
    }
}

// ------------------------------------------------------------ the area's NPCs

void LogicMap::chgArea(int nextAreaId)
{
    if (nextAreaId == 0)
        return;
    m_vecAreaNpc.clear();
    TBDATA::CDBTable npcs;
    // The pieces join to "SELECT * FROM rolessvp WHERE RoleType=2". The temporary string lives
    // until the end of this statement, so its c_str() is valid during the call.
    npcs.Select(kServerDb,
                (std::string("SELECT * FROM ") + "rolessvp" + " WHERE " + "RoleType" + "=" + "2").c_str());
    const int count = npcs.GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = npcs.GetRow(i);
        if (!row)
            continue;
        const int32_t id = row->GetInt(0);
        TBDATA::CDBRow role = roleRow(id);
        // The query picks by role type alone, so the area has to be checked per role in "rolescp",
        // column 9. A role without that row is dropped.
        if (role.IsReady() && role.GetInt(9) == nextAreaId && !npcLeftOut(id))
            m_vecAreaNpc.push_back(id);
    }
}

void LogicMap::GetNpcId(std::vector<int>& out)
{
    // The pruning is done on the member itself. An NPC dropped here stays away, even if its column
    // 10 goes back to 0, until chgArea builds the list again.
    std::erase_if(m_vecAreaNpc, [](int id) { return npcLeftOut(id); });
    out = m_vecAreaNpc;
}

// Finds the area's NPCs within radius of centre; one exactly at the radius counts. An NPC needs a
// "userscp" row with column 10 at 0, a stored position and a registered item. The previous content
// of out is replaced.
void LogicMap::getScopeObj(std::vector<Item*>& out, float radius, const K3Vector3& centre)
{
    std::vector<Item*> found;
    for (int id : m_vecAreaNpc)
    {
        TBDATA::CDBRow user = userRow(id);
        K3Vector3 position;
        if (!user.IsReady() || user.GetInt(10) != 0 || !rowPosition(id, position))
            continue;
        if (distance3(position, centre) <= radius)
            if (Item* item = FindUserByID(id))
                found.push_back(item);
    }
    out = std::move(found);
}

// With fromDatabase false the answer is a copy of the list chgArea built, without the pruning of
// GetNpcId. With true it is worked out afresh from the registered users that share the player's
// present area, so it follows roles that moved since. Without a row for the player it is empty.
void LogicMap::GetCurAreaNPC(std::vector<int>& out, bool fromDatabase)
{
    out.clear();
    if (!fromDatabase)
    {
        out = m_vecAreaNpc;
        return;
    }
    TBDATA::CDBRow self = roleRow(ownbody::RoleId());
    if (!self.IsReady())
        return;
    const int32_t area = self.GetInt(9);
    for (auto& [id, item] : m_mapUser)
    {
        TBDATA::CDBRow role = roleRow(id);
        if (!role.IsReady() || role.GetInt(9) != area || !item)
            continue;
        const int type = item->getObjectType();
        // Object types 1 and 3 are left out of this answer, though getTeammate looks for type 1
        // and GetNearNPC for type 3.
        if (type != 1 && type != 3)
            out.push_back(id);
    }
}

// Finds the registered item of type 3 nearest to the player and puts its distance into distance.
// With a maximum of 10 and items at 12, 7 and 7, the answer is the first of the two at 7. An item
// at exactly 10 is not taken. If the player has no position row, distance is not written.
Item* LogicMap::GetNearNPC(float& distance, float maximum)
{
    K3Vector3 self;
    if (!rowPosition(ownbody::RoleId(), self))
        return nullptr;
    distance = maximum;
    Item* best = nullptr;
    for (auto& [id, item] : m_mapUser)
    {
        K3Vector3 position;
        if (!item || item->getObjectType() != 3 || !rowPosition(id, position))
            continue;
        const float d = distance3(position, self);
        if (distance > d)
        {
            distance = d;
            best = item.get();
        }
    }
    // distance began at maximum and shrinks only when best is set, so a value still equal to
    // maximum means nothing was near enough.
    return maximum > distance ? best : nullptr;
}

// ------------------------------------------------------------ scenes

Item* LogicMap::FindInWindow(const char* name)
{
    Window* window = getWindow();
    Item* found = window && name ? window->find(name, 10) : nullptr;
    // A found item that is already deleted is answered as null, so callers need one null test
    // only.
    return found && !found->isDestroyed() ? found : nullptr;
}

Item* LogicMap::FindInGroup(const char* name)
{
    Item* group = getGroup();
    Item* found = group && name ? group->find(name, 5) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// Finds the scene by name if there is one, and areaId then plays no part. With a null name the
// item's name comes from column 2 of the area's "mapareadef" row. Either way the item must also
// answer to the "MapScene" interface, so another item that happens to bear the name is refused.
Item* LogicMap::GetMapScene(int areaId, const char* name)
{
    Item* item = nullptr;
    if (name)
        item = FindInWindow(name);
    else
    {
        TBDATA::CDBRow area = areaRow(areaId);
        if (!area.IsReady())
            return nullptr;
        item = FindInWindow(area.GetString(2));
    }
    if (!item)
        return nullptr;
    VREF self = item->exuviate();
    if (!self || !self->QueryInterface(qfx_singlebyte::XString("MapScene")))
        return nullptr;
    return item;
}

// ------------------------------------------------------------ check points

void LogicMap::AddCheckPoint(int areaId, int roleId, const K3Vector3& centre, int type, int checkId,
                             float radius, int lifetime, int key)
{
    // Mind which id goes where: the record's id is the caller's key, while checkId is stored as
    // result, the role as tag and the area as subject.
    CheckM::Record r;
    r.tag = roleId;
    r.id = key;
    r.type = type;
    r.position = centre;
    r.subject = areaId;
    r.result = checkId;
    r.radius = radius;
    r.lifetime = lifetime;
    m_checkM.Add(r);
}

// Tests each registered character against the check points and reports hits to the server.
// Characters without shared data, without both role rows or without a position are passed over.
void LogicMap::CheckPUpdate()
{
    if (m_checkM.Empty())
        return;
    // The scripts a message reaches may change the map: walk a copy.
    const std::map<int, script::VREFT<Item>> users = m_mapUser;
    for (const auto& [roleId, item] : users)
    {
        // Not each registered item carries shared role data; the cast gives null for those that do
        // not, and they are skipped below.
        auto* holder = item && !item->isDestroyed() ? dynamic_cast<ShareDtHolder*>(item.get()) : nullptr;
        ShareDt* dt = holder ? holder->GetShareDt() : nullptr;
        if (!dt || !dt->rolescp.IsReady() || !dt->rolessvp.IsReady())
            continue;
        const int32_t area = dt->rolescp.GetInt(9);
        const int32_t id = dt->rolescp.GetInt(0);
        K3Vector3 position;
        if (!rowPosition(id, position))
            continue;
        const int32_t type = dt->rolessvp.GetInt(14);
        // The point is matched by the character's type (column 14 of "rolessvp"), position and
        // area together. Zero or less means no hit.
        const int32_t c = m_checkM.inCheckp(type, position, area);
        if (c <= 0)
            continue;
        // The sender is looked up anew for each hit, because a message before may have changed the
        // window's items.
        if (Item* sender = senderOf(FindInWindow("selfcharacter")))
        {
            const std::string text = std::to_string(c);
            sender->tos("_tosTriggerCheck", text.c_str(), -1, 0);
            CGameStatic::FlowStatAdd(15, 0);
        }
        // Asked again after each hit: once no record is left, the other characters need no test.
        if (m_checkM.Empty())
            break;
    }
}

// ------------------------------------------------------------ contact

void LogicMap::onContactObjAndObj(Item* a, Item* b)
{
    Item* pa = a ? a->getParent() : nullptr;
    Item* pb = b ? b->getParent() : nullptr;
    if (!pa || !pb || (pa->getObjectType() != 5 && pb->getObjectType() != 5))
        return;
    script::VREFT<Item> keepA(pa), keepB(pb);
    int32_t rid[2] = {0, 0};
    // Each row is a pair of self and other, so one loop body serves both directions.
    Item* sides[2][2] = {{pa, pb}, {pb, pa}};
    for (int i = 0; i < 2; ++i)
    {
        Item* own = sides[i][0];
        // The role id is asked for before "OnContact" runs, as that script may change or delete
        // the character. If no integer comes back, the id stays 0 and is sent as 0.
        const script::CFUNRESULT r = callMethod(own, "GetMyRid", script::ARGS());
        own->scriptprc("OnContact", script::ARGS(static_cast<script::ScriptObject*>(sides[i][1])));
        long value = 0;
        if (resultLong(r, value))
            rid[i] = int32_t(value);
    }
    if (Item* sender = senderOf(FindInGroup("selfcharacter")))
    {
        uint8_t payload[8];
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 4; ++k)
                payload[i * 4 + k] = uint8_t(uint32_t(rid[i]) >> (8 * k));
        sender->tos("tosOnContact", payload, 8, 0);
        CGameStatic::FlowStatAdd(20, 0);
    }
}

// ------------------------------------------------------------ placement

bool LogicMap::PushApart(int areaId, float r, D3DXVECTOR2& p)
{
    Item* scene = GetMapScene(areaId);
    if (!scene)
        return false;
    D3DXVECTOR2 o(0, 0);
    {
        script::VREFT<Item> keep(scene);
        const script::CFUNRESULT origin = callMethod(scene, "GetOrigin", script::ARGS());
        D3DVECTOR v{0, 0, 0};
        // If the scene gives no usable vector, the origin stays at (0, 0).
        if (origin.IsCall() && origin.hasValue() && _FromScriptObject(origin.value().get(), v))
            o = D3DXVECTOR2(v.x, v.z);
    }
    struct Circle
    {
        D3DXVECTOR2 centre;
        float radius;
    };
    // The circles are gathered once, before the rounds. Only p moves afterwards, so the script
    // calls and physics queries are not repeated per round.
    std::vector<Circle> circles;
    const std::map<int, script::VREFT<Item>> users = m_mapUser;
    for (const auto& [roleId, item] : users)
    {
        if (!item || item->isDestroyed())
            continue;
        long area = 0;
        // Users that do not answer with an integer area are skipped, just like those in another
        // area.
        if (!resultLong(callMethod(item.get(), "GetAreaID", script::ARGS()), area) || area != areaId)
            continue;
        Item* body = item->find("PhyBody", 0);
        void* part = nullptr;
        if (!body || body->QueryInterface2(IID_IPhysics4Game, &part) <= 0 || !part)
            continue;
        auto* phys = static_cast<IPhysics4Game*>(part);
        D3DXVECTOR3 at(0, 0, 0);
        phys->IPhy_GetPos(&at);
        circles.push_back({D3DXVECTOR2(at.x, at.z), phys->IPhy_GetRad()});
    }
    constexpr float eps = 0.00001f;
    // A push out of one circle can lead into the next, so up to three rounds are made. Each
    // applies just the largest push found, and a round without overlap ends the loop.
    for (int round = 0; round < 3; ++round)
    {
        float best = 0;
        D3DXVECTOR2 direction(0, 0);
        for (const Circle& c : circles)
        {
            D3DXVECTOR2 f(p.x - c.centre.x, p.y - c.centre.y);
            float h = r + c.radius;
            const float l = f.x * f.x + f.y * f.y;
            // The right side is about (h - eps) squared, so bodies that merely touch do not count
            // as overlapping. Without that margin, a point just pushed to the rim could be found
            // again in the next round through rounding.
            if (!(l <= h * h - 2 * h * eps))
                continue;
            const D3DXVECTOR2 toOrigin(o.x - p.x, o.y - p.y);
            const float c2 = toOrigin.x * toOrigin.x + toOrigin.y * toOrigin.y;
            // Chooses the way out on the origin's side. Take radii of 1 each, a circle at (5, 0)
            // and the origin at (10, 0). From (6, 0) the point already lies on that side and moves
            // out by 2 - 1 = 1. From (4, 0) it goes through by 1 + 2 = 3. Both end at (7, 0), just
            // touching. A point on the origin itself goes outward.
            if (c2 < eps || toOrigin.x * f.x + toOrigin.y * f.y > eps)
                h = h - std::sqrt(l); // outward
            else
            {
                h = std::sqrt(l) + h; // through to the far side
                f = D3DXVECTOR2(-f.x, -f.y);
            }
            // On the circle's centre f has no length and cannot be normalised, so the direction to
            // the origin takes its place, or the fixed one if the point is on the origin too.
            if (l < eps)
                f = c2 > eps ? toOrigin : fixedDirection();
            if (h > best)
            {
                best = h;
                D3DXVec2Normalize(&direction, &f);
            }
        }
        if (best < eps)
            break;
        p.x += best * direction.x;
        p.y += best * direction.y;
    }
    return true;
}

void LogicMap::PlaceNpcOnGround(int areaId, K3Vector3& position, float facing, IPhysics4Game* body)
{
    // Ground correction is made only in the current area, m_mapIds[2]. In other areas the body is
    // simply set to the position as given.
    if (body && areaId == m_mapIds[2])
        if (Item* scene = GetMapScene(areaId))
        {
            script::VREFT<Item> keep(scene);
            D3DXVECTOR2 p(position.x, position.z);
            if (PushApart(areaId, body->IPhy_GetRad(), p))
                if (Item* physics = scene->find("SPhysics", 0))
                {
                    // The height comes back in place, in the vector's x.
                    script::VREFT<script::Vector3Object> cell(new script::Vector3Object(0.0f, 0.0f, 0.0f));
                    script::ARGS args;
                    args.add(double(p.x));
                    args.add(double(p.y));
                    args.add(static_cast<script::ScriptObject*>(cell.get()));
                    const script::CFUNRESULT r = callMethod(physics, "GetHgt", args);
                    // The position is changed only after the height call worked, so a failure
                    // leaves the caller's position whole and not half moved.
                    if (r.IsCall() && !r.isError())
                    {
                        position.x = p.x;
                        position.z = p.y;
                        const float h = cell->get(0);
                        // The ground can only lift the NPC: at height 3, ground at 5 gives 5,
                        // while ground at 1 leaves 3.
                        if (h > position.y)
                            position.y = h;
                    }
                }
        }
    // Reached on each path, corrected or not, so the body gets its place and facing even when the
    // scene or its physics item was not found.
    if (body)
    {
        body->IPhy_SetPos(position);
        body->IPhy_SetDir(facing);
    }
}

// ------------------------------------------------------------ picking

void LogicMap::RetryPick()
{
    if (!m_pCamera || m_pCamera->isDestroyed())
        m_pCamera = script::VREFT<Item>(FindInWindow("MgrCamera"));
    if (!m_pCamera)
        return;
    VREF canPick = m_pCamera->getVar("_canpick");
    // A camera without the variable counts as one that forbids picking.
    if (!canPick || canPick->to_long() == 0)
        return;
    if (!m_pPicking || m_pPicking->isDestroyed())
    {
        Item* display = s_displayMap ? s_displayMap() : getParent();
        m_pPicking = script::VREFT<Item>(display ? display->find("MgrPicking", 0) : nullptr);
    }
    if (!m_pPicking)
        return;
    callMethod(m_pPicking.get(), "PickTryPicking", script::ARGS(1L, 0L));
}

// ------------------------------------------------------------ distance event

bool LogicMap::ArmDisEvent(script::MemberArgs& a)
{
    const long given = a.toLong(0);
    const int32_t roleId = given > 0 ? int32_t(given) : m_nSelfRoleId;
    K3Vector3 position;
    if (!rowPosition(roleId, position))
        return false;
    // The position is taken once, at arming time. The event measures from this fixed point and
    // does not follow the role.
    m_disEvent.position = position;
    m_disEvent.argument = int32_t(a.toLong(1));
    // A radius of 0 or less leaves the event disarmed, because OnUpdate tests for a value above 0.
    m_disEvent.radius = float(a.toDouble(2));
    m_disEvent.function = a.cstr(3);
    m_disEvent.mode = a.count() >= 5 ? uint8_t(a.toLong(4) != 0) : 1;
    return true;
}

void LogicMap::CheckDisEvent()
{
    D3DXVECTOR3 self(0, 0, 0);
    if (!CGameStatic::getRole_Pos_rote(m_nSelfRoleId, &self, nullptr))
        return;
    const float d = distance3(self, m_disEvent.position);
    // Both comparisons are strict. With radius 5, mode 1 fires at distance 6 and mode 0 at
    // distance 4; at exactly 5 neither does.
    const bool fire = m_disEvent.mode ? m_disEvent.radius < d : m_disEvent.radius > d;
    if (!fire)
        return;
    // Disarmed before the function runs, so that a function arming the next
    // event keeps it.
    m_disEvent.radius = -1;
    // A copy, because the function that is run may arm a new event and overwrite the stored name
    // while the call still uses it.
    const std::string function = m_disEvent.function;
    if (Item* group = getGroup())
    {
        script::VREFT<Item> keep(group);
        group->scriptprc(function.c_str(), script::ARGS(long(m_disEvent.argument)));
    }
}

// ------------------------------------------------------------ script methods

script::Ret LogicMap::PVPTeamReady()
{
    std::vector<int> ids;
    std::vector<Item*> items;
    const int n = getTeammate(m_nSelfRoleId, ids, items);
    // Too few teammates: the count itself is the answer, and -1 for a missing row passes through
    // here as well.
    if (n < 4)
        return script::Ret::integer(n);
    for (int id : ids)
    {
        TBDATA::CDBRow role = roleRow(id);
        // This is tested before the count of four, so a larger team also answers 1000 if one
        // member has definition 10 or 60. Four without such a member give 100, six without give
        // the error.
        if (role.IsReady() && (role.GetInt(5) == 10 || role.GetInt(5) == 60))
            return script::Ret::integer(1000);
    }
    return n == 4 ? script::Ret::integer(100) : script::Ret::err();
}

script::Ret LogicMap::MouseEnterMap(script::MemberArgs& a)
{
    // The event code, the pick record's handle and the hold flag are all
    // needed; a handle that does not resolve counts as missing.
    if (a.count() < 3)
        return script::Ret::err();
    auto* hit = static_cast<VPicking::PickHit*>(
        qfx::NativeObjectTable::instance().find(a.toLong(1), VPicking::kPickHitType));
    if (!hit)
        return script::Ret::err();
    if (a.toLong(2) == 1 && !gameinput::LeftButtonHeld())
        return script::Ret::err();
    const int64_t now = System::currentTimeMillis();
    // With the last click at 1000, a call at 1009 is refused and one at 1010 goes on. A time
    // before the last click is refused too.
    if (now < m_nLastEnterTime || now - m_nLastEnterTime < kClickGapMs || m_bDragState || m_nMapType == 3)
        return script::Ret::err();
    // The time is noted before the event code is looked at, so a refused event of code 2 also
    // holds back a click that follows within the gap.
    m_nLastEnterTime = now;
    if (a.toLong(0) == 2)
        return script::Ret::err();
    script::ARGS target;
    target.add(double(hit->vPoint[0]));
    target.add(double(hit->vPoint[1]));
    target.add(double(hit->vPoint[2]));
    // The walk goes through the script method by name, with three arguments and so without a
    // target name. Its result is not looked at: the answer is ok even if "MapAutoPath" refuses.
    script_callfunc(script::ScrivoObject::hascord("MapAutoPath", -1), target, nullptr);
    return script::Ret::ok();
}

// Passes the walk to the current area's scene as start x, y, z, then target x, y, z, then a name.
// Map types 1 and 5 do not walk this way. A missing area row, player position or scene ends in the
// error before any call is made.
script::Ret LogicMap::MapAutoPath(script::MemberArgs& a)
{
    if (a.count() < 3 || m_nMapType == 1 || m_nMapType == 5)
        return script::Ret::err();
    TBDATA::CDBRow area = areaRow(m_mapIds[2]);
    if (!area.IsReady())
        return script::Ret::err();
    Item* scene = FindInWindow(area.GetString(2));
    D3DXVECTOR3 self(0, 0, 0);
    if (!CGameStatic::getRole_Pos_rote(m_nSelfRoleId, &self, nullptr) || !scene)
        return script::Ret::err();
    script::VREFT<Item> keep(scene);
    script::ARGS args;
    args.add(double(self.x));
    args.add(double(self.y));
    args.add(double(self.z));
    args.add(a.toDouble(0));
    args.add(a.toDouble(1));
    args.add(a.toDouble(2));
    // The name is read only when there are exactly four arguments; otherwise the scene gets an
    // empty one, so its argument count stays at seven.
    const std::string name = a.count() == 4 ? std::string(a.cstr(3)) : std::string();
    args.add(name.c_str());
    long accepted = 0;
    // A call that fails, gives no value or gives 0 counts as refused.
    if (resultLong(callMethod(scene, "autoPath", args), accepted) && accepted != 0)
        return script::Ret::integer(1);
    return script::Ret::err();
}

// Finds the exit among the "mapbirthdef" rows related to the current area and takes the first
// whose column 2 is exitId. An exit leads either to another page or to the next area. An unknown
// exit changes nothing and still answers ok.
script::Ret LogicMap::ChgAreaScript(long exitId)
{
    const int32_t current = m_mapIds[2];
    TBDATA::CDBRow area = areaRow(current);
    if (!area.IsReady())
        return script::Ret::err();
    // Column 10 may hold a condition script, run on the player's body. The exit is closed if it
    // gives 0, and also if there is no body to run it on. An area without one is left freely.
    if (const char* condition = area.GetString(10))
    {
        Item* body = ownbody::Body();
        if (body && Toolset::RunGameScriptFun(body, condition) == 0)
        {
            ixprobe::getInstance()->trace("Logicmap 换区条件不满足:[%s]\r\n", condition);
            return script::Ret::err();
        }
        if (!body)
        {
            ixprobe::getInstance()->trace("Logicmap 换区条件不满足:[%s]\r\n", condition);
            return script::Ret::err();
        }
    }
    xref<TBDATA::CRelateTable> relations = area.GetRelateTable();
    if (!relations || !relations->SelectRelate("mapbirthdef"))
        return script::Ret::err();
    const int count = relations->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = relations->GetDbRow(i);
        if (!row || !row->IsReady() || row->GetInt(2) != exitId)
            continue;
        Item* group = getGroup();
        // Leaving area 10000 stores the exit id on the group first, before a page load can take
        // over below.
        if (current == 10000 && group)
        {
            script::VREFT<script::LongObject> value(new script::LongObject(exitId));
            group->setVar("_ToVillageE", value.get());
        }
        const int32_t next = row->GetInt(3);
        const char* page = row->GetString(5);
        ixprobe* probe = ixprobe::getInstance();
        probe->trace("LogicMap:chgArea\t当前区域ID:[%d], 下一个区域:[%d]\n", current, next);
        probe->traceLevel(446, "LogicMap:chgArea\t当前区域ID:[%d], 下一个区域:[%d]\n", current, next);
        // A name of up to two characters counts as no page. With a page the area change below is
        // skipped, so neither "SeverSetpos" nor chgArea runs.
        if (page && std::strlen(page) > 2)
        {
            if (group)
                group->load(page, 0);
            break;
        }
        if (Item* self = FindInGroup("selfcharacter"))
        {
            script::VREFT<Item> keep(self);
            callMethod(self, "SeverSetpos", script::ARGS(long(next)));
        }
        // Follows the move request so that the NPC list belongs to the area being entered.
        chgArea(next);
        break;
    }
    return script::Ret::ok();
}

script::CFUNRESULT LogicMap::Logic_Script(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    // The class name in front makes this a direct call of the LogicMap version, also when a
    // derived class overrides the method.
    return LogicMap::script_callfunc(id, args, extra);
}

// The table is built once, on the first call, and shared by all maps. Its lambdas therefore
// capture nothing and receive the map as an argument. Ret::ok() answers without a value,
// Ret::err() is the script's CFUN_ERR.
const script::MemberTable& LogicMap::scriptMemberTable()
{
    using M = script::Members<LogicMap>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LogicMap, Item>({
        M::method("SetAPChgNode",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      APChgNode node;
                      node.areaId = int32_t(a.toLong(0));
                      VREF at = a.value(1);
                      D3DVECTOR v{0, 0, 0};
                      // If the second argument is no vector, the node is still added, with the
                      // position (0, 0, 0) or its default.
                      if (at && _FromScriptObject(at.get(), v))
                          node.position = K3Vector3(v);
                      node.script = a.cstr(2);
                      node.npcRoleId = int32_t(a.toLong(3));
                      m.m_vecAPChgNode.push_back(node);
                      return Ret::ok();
                  })
            .doc("(area id, position, script, NPC role id) appends an area-change node of a multi-area walk"),
        M::method("ClearAPChgNode",
                  [](LogicMap& m, MemberArgs&)
                  {
                      m.m_vecAPChgNode.clear();
                      return Ret::ok();
                  })
            .doc("empties the area-change node list"),
        M::method("GetNextAPNode", [](LogicMap& m, MemberArgs&) { return Ret::integer(long(m.m_nAPNodeHandle)); })
            .doc("the handle of the area-change node list (native-object table)"),
        M::method("PVPTeamReady", [](LogicMap& m, MemberArgs&) { return m.PVPTeamReady(); })
            .doc("the player's teammates below 4 (-1 without a team row); 1000 with one of definition 10 or 60, "
                 "100 for four; CFUN_ERR for more"),
        M::method("CheckDisEvent",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      // Fewer than four arguments, or a role without a position, arm nothing, yet
                      // the script still gets ok.
                      if (a.count() >= 4)
                          m.ArmDisEvent(a);
                      return Ret::ok();
                  })
            .doc("(role id, argument, radius, function [, mode]) arms the distance event at the role's position: "
                 "mode 1 (default) fires when the player is farther, 0 when nearer; the group's function gets the "
                 "argument"),
        M::method("SetDragState",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_bDragState = a.toLong(0) != 0;
                      return Ret::ok();
                  })
            .doc("(flag) while set, clicks on the map do not walk"),
        M::method("SetDefUserEvt",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::ok();
                      const int32_t defId = int32_t(a.toLong(0));
                      const std::string text(a.cstr(1));
                      // A copy of the map, since the scripts may add or remove users. Whether an
                      // item is deleted is asked inside the loop, because an earlier script may
                      // have deleted a later one.
                      const std::map<int, script::VREFT<Item>> users = m.m_mapUser;
                      for (const auto& [roleId, item] : users)
                      {
                          TBDATA::CDBRow role = roleRow(roleId);
                          if (item && !item->isDestroyed() && role.IsReady() && role.GetInt(5) == defId)
                              Toolset::RunGameScriptFun(item.get(), text.c_str());
                      }
                      return Ret::ok();
                  })
            .doc("(definition id, script) runs the script on every registered role of that definition"),
        M::method("GetBossId",
                  [](LogicMap& m, MemberArgs&)
                  {
                      std::vector<std::pair<int, Item*>> bosses;
                      if (m.GetBosses(bosses) == 0)
                          return Ret::err();
                      return Ret::integer(bosses.front().first);
                  })
            .doc("the role id of the first registered boss; CFUN_ERR without one"),
        M::method("CheckTrigger",
                  [](LogicMap& m, MemberArgs&)
                  {
                      m.CheckPUpdate();
                      return Ret::ok();
                  })
            .doc("tests the registered characters against the check points now"),
        M::method("FindUserByDefID",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      Item* item = a.count() >= 1 ? m.FindUserByDefID(int(a.toLong(0))) : nullptr;
                      return item ? Ret::object(item) : Ret::ok();
                  })
            .doc("(definition id) the first registered role of that definition; no value without one"),
        M::method("FindUserByID",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      Item* item = a.count() >= 1 ? m.FindUserByID(int(a.toLong(0))) : nullptr;
                      return item ? Ret::object(item) : Ret::ok();
                  })
            .doc("(role id) the registered character; no value without one"),
        M::method("MouseEnterMap", [](LogicMap& m, MemberArgs& a) { return m.MouseEnterMap(a); })
            .doc("(event code, pick hit handle, hold flag) walks to the picked point; refused within 10 ms of "
                 "the last click, while dragging, on map type 3, for event code 2 and for a hold without the left "
                 "button"),
        M::method("GetMapType", [](LogicMap& m, MemberArgs&) { return Ret::integer(m.m_nMapType); })
            .doc("the map type"),
        M::method("SetMapAutoPath",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      TBDATA::CDBRow area = areaRow(m.m_mapIds[2]);
                      if (!area.IsReady())
                          return Ret::err();
                      // Only a missing argument or area row is an error; without the scene item
                      // nothing is handed on and the answer is still ok.
                      if (Item* scene = m.FindInWindow(area.GetString(2)))
                      {
                          script::VREFT<Item> keep(scene);
                          script::ARGS same;
                          for (int i = 0; i < a.count(); ++i)
                          {
                              VREF v = a.value(i);
                              same.add(v.get());
                          }
                          callMethod(scene, "SetAutoPath", same);
                      }
                      return Ret::ok();
                  })
            .doc("(...) hands the arguments to the current area scene's \"SetAutoPath\""),
        M::method("MapAutoPath", [](LogicMap& m, MemberArgs& a) { return m.MapAutoPath(a); })
            .doc("(x, y, z [, name]) walks the player to the point through the area scene's \"autoPath\": 1, or "
                 "CFUN_ERR when refused"),
        M::method("chgArea",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return m.ChgAreaScript(a.toLong(0));
                  })
            .doc("(exit id) leaves the current area by that exit: loads the exit's page, or moves the player to "
                 "the next area"),
        M::method("GetMapId", [](LogicMap& m, MemberArgs&) { return Ret::integer(m.m_mapIds[0]); })
            .doc("the map id"),
        M::method("GetMapScene",
                  [](LogicMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1 || a.count() > 2)
                          return Ret::err();
                      // The string is kept in a variable because the call below uses its c_str().
                      const std::string name = a.count() == 2 ? std::string(a.cstr(1)) : std::string();
                      // One argument passes a null name and so looks the scene up by area id; with
                      // two, the name decides.
                      Item* scene = m.GetMapScene(int(a.toLong(0)), a.count() == 2 ? name.c_str() : nullptr);
                      return scene ? Ret::object(scene) : Ret::err();
                  })
            .doc("(area id [, item name]) the area's scene; CFUN_ERR without one"),
        M::method("CnvertAreaIdToLocal",
                  [](LogicMap&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Area 10023 gives 3. A negative id keeps its sign in C++: -17 gives -7.
                      return Ret::integer(a.toLong(0) % 10);
                  })
            .doc("(area id) the area's local number (the id modulo 10)"),
        M::method("InitCam",
                  [](LogicMap& m, MemberArgs&)
                  {
                      Item* camera = m.FindInWindow("MgrCamera");
                      if (!camera)
                          return Ret::err();
                      script::VREFT<Item> keep(camera);
                      // The camera gets the table handle and not a pointer, so it has to look the
                      // callback up in the native-object table, where DropHandles removes it.
                      callMethod(camera, "SetUpdateCb", script::ARGS(long(m.m_nCameraCbHandle)));
                      return Ret::ok();
                  })
            .doc("hands \"MgrCamera\" the game camera's update callback; CFUN_ERR without the camera"),
    });
    return t;
}
