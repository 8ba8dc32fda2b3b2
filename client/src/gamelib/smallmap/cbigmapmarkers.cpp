// CBigMap's markers: one picture per teammate, NPC, boss or fixed place,
// a child of the big map made from the page's class, placed from the role's
// world position, shown by area, with an optional task icon; the teammate
// handshake (the team listing and "ChatLoadOk", in either order) and the
// timed moves of bosses that OnUpdate plays.
//
// Roles are rows of k_g_server.mdb keyed by the role id: rolescp (column 9
// the area, 5 the NPC definition), rolessvp (must exist), rolesvp (column 3
// the name). Fixed markers have ids of 0 or below; their area is id / -10.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cbigmap.h"
#include "cs_mapinterface.h"
#include "interface/game/teamposmgr.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "scripttools/scripttools.h"
#include "window.h"

namespace
{
// The client database holds the area and display definitions and the server database the role
// rows; ClientRow and ServerRow below pick between them.
constexpr char kClientDb[] = "k_g_clinet.mdb";
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr int kGetMyRid = script::idOf("GetMyRid");

// Looks the id up in key column 0. The row can come back invalid, so callers test IsValid before
// they read a column.
TBDATA::CDBRow ServerRow(const char* table, int32_t id)
{
    return TBDATA::CDBRow(kServerDb, table, 0, &id, 0);
}
// The key column is a parameter because the tables differ: map_display_def is searched by column
// 0, mapareadef by column 3.
TBDATA::CDBRow ClientRow(const char* table, int keyColumn, int32_t key)
{
    return TBDATA::CDBRow(kClientDb, table, keyColumn, &key, 0);
}
std::string Text(const TBDATA::CDBRow& row, int column)
{
    // A std::string must not be built from a null pointer, so a missing text becomes an empty
    // string.
    const char* s = row.GetString(column);
    return s ? s : "";
}
// Column 14's left and top on a map of the size: false without the row or
// four pieces.
bool AreaCorner(int32_t areaId, const float mapSize[2], double corner[2])
{
    TBDATA::CDBRow display = ClientRow("map_display_def", 0, areaId);
    if (!display.IsValid())
        return false;
    const std::vector<std::string> rect = SplitString(Text(display, 14), ",", 0);
    if (rect.size() < 4)
        return false;
    // The corner is stored relative to a 512 by 512 square and scaled to the map's size. With
    // "0,0,128,64" and a map 1024 wide and 768 high, left is 128 * 1024 / 512 = 256 and top is 64
    // * 768 / 512 = 96.
    corner[0] = std::atof(rect[2].c_str()) * mapSize[0] / 512;
    corner[1] = std::atof(rect[3].c_str()) * mapSize[1] / 512;
    return true;
}
// Joins designations 0 to 2 with no separator. An empty result makes AddNpc show the role's name
// instead.
std::string Designations(int32_t id)
{
    std::string text;
    for (int n = 0; n < 3; ++n)
        text += ScriptTools::GetDesignation(id, n);
    return text;
}
} // namespace

// Deletes both items and then clears the handles. The marker itself stays in m_markers, so the
// caller has to erase or overwrite it.
void CBigMap::DeleteMarkerItems(Marker& m)
{
    if (Item* picture = m.picture.get())
        picture->del();
    if (Item* icon = m.taskIcon.get())
        icon->del();
    m.picture = nullptr;
    m.taskIcon = nullptr;
}

// A linear search by picture. Null never matches, so markers without a picture are not returned.
// The pointer refers into m_markers and is good only until that marker is erased or replaced.
const CBigMap::Marker* CBigMap::MarkerOfPicture(Item* picture) const
{
    for (const auto& [id, marker] : m_markers)
        if (picture && marker.picture.get() == picture)
            return &marker;
    return nullptr;
}

bool CBigMap::MarkerTopLeft(int areaId, float x, float z, double out[2])
{
    TBDATA::CDBRow area = ClientRow("mapareadef", 3, areaId);
    if (!area.IsValid())
        return false;
    // World z grows upwards while map y grows downwards, hence origin minus z on the second axis
    // and a plain offset on the first.
    float local[2] = {x - area.GetFloat(4), area.GetFloat(6) - z};
    double corner[2];
    if (!AreaCorner(areaId, m_mapSize, corner))
        return false;
    // An area's own image may not start at the area's origin, so the view offset is taken off in
    // world units, before scaling.
    if (m_nViewMode == kAreaView)
    {
        local[0] -= m_viewOffset[0];
        local[1] -= m_viewOffset[1];
    }
    // A view without a scale (a zero-size rectangle or image) places nothing.
    if (!smallmap::UsableScale(m_unitsPerPixel[0]) || !smallmap::UsableScale(m_unitsPerPixel[1]))
        return false;
    // The half arrow size is subtracted and the half rectangle size added after scaling. For
    // example, local 500 at 10 units per pixel is 50; with an arrow 16 wide, a corner at 256 and a
    // rectangle 100 wide the result is 50 - 8 + 256 + 50 = 348.
    for (int i = 0; i < 2; ++i)
        out[i] = double(local[i] / m_unitsPerPixel[i]) - m_arrowSize[i] / 2 + corner[i] + m_rectSize[i] / 2;
    return true;
}

// Makes the picture for a marker, stores it under the id and only then places it, since SetNPCPos
// works on stored markers. A teammate needs both the listing and ChatLoadOk before it gets this
// far; an NPC of another area is only queued in m_waiting.
void CBigMap::AddNpc(int id, const char* className, const char* name, float x, float z, int kind,
                     bool announced)
{
    const std::string given = name ? name : "";
    // The first of the two teammate signals to arrive leaves an entry in m_pending and stops here.
    // If ChatLoadOk came first, the entry is already there and the listing goes on to create the
    // marker with its own class name and position.
    if (kind == 1 && !announced)
    {
        bool pending = false;
        for (const PendingTeammate& p : m_pending)
            pending = pending || p.id == id;
        if (!pending)
        {
            const PendingTeammate entry{id, className ? className : "", given, x, z};
            m_announcements.push_back(entry);
            m_pending.push_back(entry);
            return;
        }
    }
    // Also stops the entries ChatLoadOk made itself, whose class name is empty: a repeated
    // ChatLoadOk before the listing creates nothing.
    if (!className || std::strlen(className) <= 2)
        return;
    // Creates an item of a page class as a child of the map, setting the parent if the new item
    // does not have it yet. The result may be null.
    auto makeChild = [this](const std::string& cls) -> Item*
    {
        Item* made = __NEW(__FILE__, __LINE__, cls.c_str(), this, true);
        if (made && made->getParent() != this)
            made->setParent(this, nullptr);
        return made;
    };
    // An id has at most one marker. The old items are deleted before the entry is overwritten,
    // otherwise their pictures would stay on the map with nothing left to remove them.
    auto store = [this](int32_t key, Marker marker)
    {
        auto it = m_markers.find(key);
        if (it != m_markers.end())
        {
            DeleteMarkerItems(it->second);
            it->second = std::move(marker);
        }
        else
            m_markers.emplace(key, std::move(marker));
    };
    if (kind == 4)
    {
        Item* picture = makeChild(className);
        if (picture)
            picture->scriptprc("SetDesignation", script::ARGS(given.c_str()));
        Marker m;
        m.picture = picture;
        m.name = given;
        m.x = x;
        m.z = z;
        m.kind = 4;
        // Integer division leaves ten ids to each area: -10050 and -10053 both give area 1005.
        m.area = id / -10;
        m.id = 0;
        store(id, std::move(m));
        SetNPCPos(id, x, z);
        return;
    }
    ixprobe::getInstance()->trace("CBigMap::AddNpc ID:[%d]  ClassName:[%s] Name:[%s] \n", id, className,
                                  given.c_str());
    TBDATA::CDBRow role = ServerRow("rolescp", id);
    if (!role.IsValid())
        return;
    const int32_t area = role.GetInt(9);
    if (!ServerRow("rolessvp", id).IsValid())
        return;
    TBDATA::CDBRow roleSvp = ServerRow("rolesvp", id);
    if (!roleSvp.IsValid())
        return;
    const std::string roleName = Text(roleSvp, 3);
    std::string cls = className;
    if (kind == 1)
    {
        // A teammate is added only if the logic map's interface knows the user. This is checked
        // before a slot is taken, so a failed lookup leaves the slots as they were.
        Window* window = getWindow();
        Item* holder = window ? window->find("KsLogicMap", 20) : nullptr;
        VREF logic = holder ? holder->QueryInterface("LogicMap") : VREF();
        Item* logicItem = dynamic_cast<Item*>(logic.get());
        void* part = nullptr;
        if (!logicItem || logicItem->QueryInterface2(CS_MapInterface::kId, &part) <= 0 || !part)
            return;
        if (!static_cast<CS_MapInterface*>(part)->FindUserByID(id))
            return;
        // The lowest free slot number becomes part of the class name, so "Teammate" in slot 2
        // creates "Teammate2". With no slot free the class of slot 1 is used and no holder is
        // recorded.
        int slot = 1;
        for (auto& [key, holderId] : m_slots)
            if (holderId == 0)
            {
                holderId = id;
                slot = key;
                break;
            }
        cls += std::to_string(slot);
    }
    Marker m;
    m.name = given;
    m.kind = uint8_t(kind);
    m.area = area;
    m.x = x;
    m.z = z;
    m.id = id;
    // Such an NPC gets no picture and no entry in m_markers yet; its data is kept without items.
    // Areas from 100000 up are exempt and get their picture at once.
    if (kind == 2 && area != m_nCurArea && area < 100000)
    {
        m_waiting.push_back(std::move(m));
        return;
    }
    Item* picture = makeChild(cls);
    if (picture)
    {
        const std::string designation = Designations(id);
        picture->scriptprc("SetDesignation",
                           script::ARGS(designation.empty() ? roleName.c_str() : designation.c_str()));
    }
    m.picture = picture;
    store(id, std::move(m));
    ixprobe::getInstance()->trace("CBigMap::AddNpc 增加NPC成功! 小地图位置: x:[%f] y:[%f]\n", double(x),
                                  double(z));
    SetNPCPos(id, x, z);
    // Page script and placement have run since the picture was made, so it is tested again before
    // the last call.
    if (picture && !picture->isDestroyed())
        picture->scriptprc("BindID", script::ARGS(long(id)));
}

// Places a stored marker at a world position. The area comes from the id for fixed markers and
// from the role's current row otherwise, not from the marker's own area field. Unknown ids,
// missing rows and unusable scales leave the marker unchanged.
void CBigMap::SetNPCPos(int id, float x, float z)
{
    if (m_markers.find(id) == m_markers.end())
        return;
    int32_t area = 0;
    if (id < 1)
        area = id / -10;
    else
    {
        TBDATA::CDBRow role = ServerRow("rolescp", id);
        if (!role.IsValid())
            return;
        area = role.GetInt(9);
    }
    double topLeft[2];
    if (!MarkerTopLeft(area, x, z, topLeft))
        return;
    auto it = m_markers.find(id);
    if (it == m_markers.end() || !it->second.picture)
        return;
    SetTeammateState();
    // Looked up again so that no iterator is carried across the visibility calls made for the
    // teammates.
    it = m_markers.find(id);
    if (it == m_markers.end())
        return;
    Marker& m = it->second;
    Item* picture = m.picture.get();
    if (!picture || !smallmap::PlaceTrunc(picture, topLeft[0], topLeft[1]))
        return;
    // The task icon sits directly on top of the picture: at picture y 100 an icon 16 high goes to
    // y 84.
    if (Item* icon = m.taskIcon.get())
        icon->setPos(picture->getX(), picture->getY() - icon->getHeight());
    // Stored only once the picture has been placed, so a failed placement keeps the previous
    // position.
    m.x = x;
    m.z = z;
}

// Sets each teammate's visibility from the area in its role row; without a row it stays as it was.
// SetNPCPos calls this on every placement, so one teammate's move refreshes them all.
void CBigMap::SetTeammateState()
{
    for (auto& [id, m] : m_markers)
    {
        if (m.kind != 1)
            continue;
        TBDATA::CDBRow role = ServerRow("rolescp", m.id);
        if (!role.IsValid())
            continue;
        const int32_t area = role.GetInt(9);
        // In the area view only teammates of the current area show. In other views all do, except
        // those in area 10000, which show only while that is the current area.
        const bool show = area == m_nCurArea || (m_nViewMode != kAreaView && area != 10000);
        if (Item* picture = m.picture.get())
            picture->setVisible(show);
        ixprobe::getInstance()->trace(
            "CBigMap::SetTeammateState rid:[%d] areaid:[%d] selfaid:[%d] showhide:[%d]\n", m.id, area,
            m_nCurArea, show ? 1 : 0);
    }
}

// Only ever shows a picture, never hides one; hiding is left to SetTeammateState and
// ShowAreaMarkers. Ids that hold no teammate slot are ignored.
void CBigMap::SetOtherArea(int id, int areaId)
{
    ixprobe::getInstance()->trace("CBigMap::SetOtherArea rid:[%d], areaid:[%d]\n", id, areaId);
    for (const auto& [slot, holder] : m_slots)
    {
        if (holder != id)
            continue;
        auto it = m_markers.find(id);
        Item* picture = it != m_markers.end() ? it->second.picture.get() : nullptr;
        if (picture && (m_nViewMode == kWorldView || (m_nViewMode == kAreaView && areaId == m_nCurArea)))
        {
            picture->setVisible(true);
            ixprobe::getInstance()->trace("CBigMap::SetOtherArea rid:[%d] 显示成功!\n", id);
        }
        return;
    }
}

void CBigMap::ShowAreaMarkers(int areaId)
{
    for (auto& [id, m] : m_markers)
    {
        // Uses the area stored when the marker was added, for every kind, without reading the role
        // row again.
        const bool show = m.area == areaId;
        if (Item* picture = m.picture.get())
            picture->setVisible(show);
        if (Item* icon = m.taskIcon.get())
            icon->setVisible(show);
    }
}

void CBigMap::DelNpc(int id)
{
    ixprobe::getInstance()->trace("CBigMap::DelNpc 删除NPC ID:[%d]\n", id);
    // The slot is freed before the marker is looked up, so it is released even when the teammate
    // has no marker.
    for (auto& [slot, holder] : m_slots)
        if (holder == id)
        {
            holder = 0;
            break;
        }
    auto it = m_markers.find(id);
    if (it == m_markers.end())
        return;
    DeleteMarkerItems(it->second);
    m_markers.erase(it);
}

void CBigMap::DelAllFellow()
{
    ixprobe::getInstance()->trace("CBigMap::DelAllFellow\n");
    for (auto it = m_markers.begin(); it != m_markers.end();)
        if (it->second.kind == 1)
        {
            DeleteMarkerItems(it->second);
            it = m_markers.erase(it);
        }
        else
            ++it;
    for (auto& [slot, holder] : m_slots)
        holder = 0;
    // With the pending entries gone, a teammate has to go through both steps of the handshake
    // again.
    m_pending.clear();
}

void CBigMap::DelOtherMarkers()
{
    if (m_markers.empty())
        return;
    // Keeps the teammates; erase returns the next iterator, so the loop advances by hand only when
    // nothing was removed.
    for (auto it = m_markers.begin(); it != m_markers.end();)
        if (it->second.kind != 1)
        {
            DeleteMarkerItems(it->second);
            it = m_markers.erase(it);
        }
        else
            ++it;
    if (m_markers.empty())
        return;
    m_moves.clear();
    m_waiting.clear();
}

bool CBigMap::GetMapPos(int index, float x, float z, float out[2])
{
    TBDATA::CDBRow area = ClientRow("mapareadef", 3, m_nCurArea);
    if (!area.IsValid())
        return false;
    const int32_t mapId = area.GetInt(0);
    // The map id's digits followed by the index's: a key beyond 32 bits (or
    // of a negative number) names no row.
    if (mapId < 0 || index < 0)
        return false;
    // Map 12 and index 3 give the key 123. The length test comes before the conversion because the
    // largest 32-bit value has ten digits.
    const std::string digits = std::to_string(mapId) + std::to_string(index);
    if (digits.size() > 10)
        return false;
    const long long key = std::strtoll(digits.c_str(), nullptr, 10);
    if (key > INT32_MAX)
        return false;
    double corner[2];
    if (!AreaCorner(int32_t(key), m_mapSize, corner))
        return false;
    if (!smallmap::UsableScale(m_unitsPerPixel[0]) || !smallmap::UsableScale(m_unitsPerPixel[1]))
        return false;
    const float world[2] = {x, z};
    for (int i = 0; i < 2; ++i)
    {
        // The same formula as in MarkerTopLeft, but x and z are scaled as they come, with no area
        // origin or view offset taken off.
        const double v =
            double(world[i] / m_unitsPerPixel[i]) - m_arrowSize[i] / 2 + corner[i] + m_rectSize[i] / 2;
        // On false the first coordinate may already be written, so callers must not use out then.
        if (!std::isfinite(v))
            return false;
        out[i] = float(v);
    }
    return true;
}

script::Ret CBigMap::ChatLoadOk(int id)
{
    for (const PendingTeammate& p : m_pending)
        if (p.id == id)
        {
            // Copied because AddNpc creates page items and runs script; the entry then does not
            // depend on m_pending staying unchanged.
            const PendingTeammate entry = p;
            AddNpc(id, entry.className.c_str(), entry.name.c_str(), entry.x, entry.z, 1, true);
            return script::Ret::ok();
        }
    const PendingTeammate entry{id, "", "", 0, 0};
    m_announcements.push_back(entry);
    m_pending.push_back(entry);
    return script::Ret::ok();
}

// Resets and reloads the map first, so that has happened even when an error is returned. Each
// listed teammate then enters the handshake at position 0, 0. A missing role row ends the listing,
// and teammates handled before it stay.
script::Ret CBigMap::SetCurMap(int mapId)
{
    ResetMap();
    LoadMapAreaInfo(mapId);
    Window* window = getWindow();
    Item* info = window ? window->find("VManInfo_logic", 20) : nullptr;
    VREF var = info ? info->getVar("_posmgr") : VREF();
    VREF asMgr = var ? var->QueryInterface("TeamPosMgr") : VREF();
    auto* team = dynamic_cast<TeamPosMgr*>(asMgr.get());
    if (!team || team->isDestroyed())
        return script::Ret::err();
    std::vector<int32_t> ids;
    team->CopySlots(ids);
    for (int32_t id : ids)
    {
        if (id <= 0)
            continue;
        if (!ServerRow("rolescp", id).IsValid())
            return script::Ret::err();
        TBDATA::CDBRow roleSvp = ServerRow("rolesvp", id);
        if (!roleSvp.IsValid())
            return script::Ret::err();
        const std::string name = Text(roleSvp, 3);
        AddNpc(id, "Teammate", name.c_str(), 0, 0, 1, false);
    }
    return script::Ret::ok();
}

script::Ret CBigMap::SetTaskState(int id, int state)
{
    if (m_bHideNpc)
        return script::Ret::err();
    TBDATA::CDBRow role = ServerRow("rolescp", id);
    // A missing role counts as area 0. The icon is therefore refused unless the role is in the
    // area now shown.
    if ((role.IsValid() ? role.GetInt(9) : 0) != m_nCurArea)
        return script::Ret::err();
    auto it = m_markers.find(id);
    if (it == m_markers.end() || !it->second.picture)
        return script::Ret::err();
    Marker& m = it->second;
    if (Item* icon = m.taskIcon.get())
        icon->del();
    // The old icon is gone whatever the state, so a state outside 0 to 4 simply clears it.
    m.taskIcon = nullptr;
    Item* picture = m.picture.get();
    const int x = picture->getX();
    const int y = picture->getY();
    const char* cls = nullptr;
    if (state == 0 || state == 1)
        cls = "Sigh";
    else if (state == 2 || state == 3)
        cls = "Question";
    else if (state == 4)
        cls = "BookQuestion";
    if (cls)
    {
        Item* icon = __NEW(__FILE__, __LINE__, cls, this, true);
        if (icon && icon->getParent() != this)
            icon->setParent(this, nullptr);
        if (icon)
        {
            icon->setPos(x, y - icon->getHeight());
            m.taskIcon = icon;
        }
    }
    return script::Ret::ok();
}

// Starts a timed move of a character's marker. The arguments read are the character (0), the area
// index (1), world x (2) and z (4) and the duration (5). An id without a role row or picture is an
// error.
script::Ret CBigMap::BossChgATm(script::MemberArgs& a)
{
    if (a.count() < 6)
        return script::Ret::err();
    int32_t id = 0;
    if (Item* character = ksc::ItemArgument(a, 0))
    {
        script::CFUNRESULT r = character->script_callfunc(kGetMyRid, script::ARGS(), nullptr);
        if (r.hasValue())
            id = int32_t(r.value()->to_long());
    }
    TBDATA::CDBRow role = ServerRow("rolescp", id);
    auto it = m_markers.find(id);
    Item* picture = it != m_markers.end() ? it->second.picture.get() : nullptr;
    if (!role.IsValid() || !picture)
        return script::Ret::err();
    // World coordinates lose their fraction before they are mapped; a value that cannot be
    // converted rejects the call.
    const auto wx = smallmap::TruncPixel(a.toDouble(2));
    const auto wz = smallmap::TruncPixel(a.toDouble(4));
    MarkerMove move;
    if (!wx || !wz || !GetMapPos(int(a.toLong(1)), float(*wx), float(*wz), move.target))
        return script::Ret::err();
    move.id = id;
    move.area = role.GetInt(9);
    move.duration = int32_t(a.toLong(5));
    move.startTime = currentTimeMillis();
    move.active = true;
    move.start[0] = float(picture->getX());
    move.start[1] = float(picture->getY());
    // The step is in pixels per millisecond: from 100 to 300 in 2000 ms it is 0.1. A duration of 0
    // gives step 0, which avoids the division, and the next OnUpdate puts the picture on the
    // target.
    for (int i = 0; i < 2; ++i)
        move.step[i] = move.duration > 0 ? (move.target[i] - move.start[i]) / float(move.duration) : 0.0f;
    // A new move replaces the role's earlier one, so two moves never pull the same picture in
    // different directions.
    for (auto m = m_moves.begin(); m != m_moves.end();)
        m = m->id == id ? m_moves.erase(m) : m + 1;
    m_moves.push_back(move);
    return script::Ret::ok();
}

void CBigMap::OnUpdate(unsigned long)
{
    if (m_moves.empty())
        return;
    const int64_t now = currentTimeMillis();
    for (MarkerMove& move : m_moves)
    {
        if (!move.active)
            continue;
        auto it = m_markers.find(move.id);
        Item* picture = it != m_markers.end() ? it->second.picture.get() : nullptr;
        if (!picture)
            return;
        const int64_t elapsed = now - move.startTime;
        // Its time run out, the move ends on the target.
        if (elapsed >= move.duration)
        {
            smallmap::PlaceTrunc(picture, move.target[0], move.target[1]);
            move.active = false;
            continue;
        }
        // Computed from the start and the elapsed time, not from the last position, so truncation
        // does not add up and uneven updates do no harm. With start 100 and step 0.1, 500 ms gives
        // 150.
        const double x = move.start[0] + double(move.step[0]) * double(elapsed);
        const double y = move.start[1] + double(move.step[1]) * double(elapsed);
        smallmap::PlaceTrunc(picture, x, y);
        // Within half a pixel on both axes the move counts as done, possibly before its time is
        // up. It stays in m_moves as inactive and is skipped from then on.
        if (std::fabs(x - move.target[0]) <= 0.5 && std::fabs(y - move.target[1]) <= 0.5)
            move.active = false;
    }
}
