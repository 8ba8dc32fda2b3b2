// CSmallMap: the role placement with its nine regions of the picture, the
// markers, the area change over the current map's relations, the stretched
// mode and the script members.
//
// Tables: rolescp of k_g_server.mdb (key 0; column 9 the NPC's area);
// mapdef of k_g_clinet.mdb (key 0) with the relations "myareadef" (its areas:
// column 0 map, 1 index, 3 area id) and "mapdefdisplay" (its display rows:
// column 0 area, 12 world size "W,H", 13 the area's small picture); mapareadef
// (key 3; columns 4-6 the origin).
#include "csmallmap.h"

#include <cstdlib>
#include <string>

#include "cbigmap.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "system.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
constexpr char kClientDb[] = "k_g_clinet.mdb";
constexpr char kServerDb[] = "k_g_server.mdb";
constexpr int kSetBigMapSizeS = script::idOf("SetBigMapSizeS");
// The marker places traced on every move of every NPC: written only while
// the trace takes every level (as with the debug library), not in play.
constexpr unsigned kMarkerTraceLevel = 1;

TBDATA::CDBRow RolescpRow(int32_t id)
{
    return TBDATA::CDBRow(kServerDb, "rolescp", 0, &id, 0);
}

// The item a script variable of `on` holds, or null.
Item* ItemOfVar(Item* on, const char* name)
{
    if (!on)
        return nullptr;
    VREF v = on->getVar(name);
    if (!v)
        return nullptr;
    VREF asItem = v->QueryInterface("Item");
    Item* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}

// A pixel plus an item coordinate, saturating.
std::optional<int> Offset(std::optional<int> pixel, int by)
{
    if (!pixel)
        return std::nullopt;
    // Summed in 64 bits because two ints can exceed the int range; the result is then clamped:
    // 2147483000 plus 1000 gives 2147483647. A missing pixel stays missing and is left to PlaceAt.
    const int64_t v = int64_t(*pixel) + by;
    return int(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
} // namespace

// One set of values for all small maps: the frame's place, the view's size in pixels and whether
// the picture is stretched. Allocated and not deleted, so it stays usable while other statics are
// destroyed; sharedReleased below resets the contents instead.
CSmallMap::Shared& CSmallMap::shared()
{
    static auto& values = *new Shared();
    return values;
}

namespace
{
// The next run's maps start at their own size.
[[maybe_unused]] const bool sharedReleased =
    ksc::releaseAtRunEnd([] { CSmallMap::shared() = CSmallMap::Shared(); });
} // namespace

// OnDelete lowers m_listening after it has removed the event, so the removal here runs only while
// a registration is still open.
CSmallMap::~CSmallMap()
{
    // No registration may outlive the listener.
    if (m_listening && m_boundRow)
        m_boundRow->DelEvent(&m_event);
    m_listening = false;
}

void CSmallMap::update()
{
    ixprobe::getInstance()->trace("enter CSmallMap::update\n");
    Item::update();
    ixprobe::getInstance()->trace("leave CSmallMap::update\n");
}

// Creates the role marker and measures it. PlaceRole and PosInit work with this stored size, which
// is not refreshed when PosInit puts another item in the marker's place. The event gets its map
// last; when the marker cannot be created it gets none.
void CSmallMap::OnCreated()
{
    Item* marker = __NEW(__FILE__, __LINE__, "MyRole", this, true);
    if (!marker)
        return;
    if (marker->getParent() != this)
        marker->setParent(this, nullptr);
    m_roleMarker = marker;
    if (!marker->getVar("_arrow"))
        System::Alert("小地图没有找到箭头图片_arrow");
    m_roleMarkerSize[0] = float(marker->getWidth());
    m_roleMarkerSize[1] = float(marker->getHeight());
    m_event.SetSmallMap(this);
}

bool CSmallMap::OnDelete()
{
    if (m_listening && m_boundRow && m_boundRow->IsValid())
        m_boundRow->DelEvent(&m_event);
    m_listening = false;
    // Held items hold their parents: let go so the tree can go.
    m_markers.clear();
    m_frame = nullptr;
    m_picture = nullptr;
    m_view = nullptr;
    m_roleMarker = nullptr;
    return Item::OnDelete();
}

// Scrolls the picture under the role and puts the marker on it. Where the picture reaches far
// enough on both sides, the marker stays in the middle of the view and the picture moves; near an
// edge or corner the picture stops at its limit and the marker moves instead. The map position is
// kept even when the later steps give up, because SetMaxMap places the role again from it.
void CSmallMap::PlaceRole(float rx, float ry)
{
    m_rolePos[0] = rx;
    m_rolePos[1] = ry;
    Shared& s = shared();
    // Without a frame item the last frame position stored by a small map is used, and likewise the
    // last view size when the present one gives no pixel value.
    if (Item* frame = m_frame.get())
    {
        s.frameX = frame->getX();
        s.frameY = frame->getY();
    }
    s.viewWidth = smallmap::TruncPixel(m_viewSize[0]).value_or(s.viewWidth);
    s.viewHeight = smallmap::TruncPixel(m_viewSize[1]).value_or(s.viewHeight);
    const int VW = s.viewWidth, VH = s.viewHeight;
    const int hx = VW / 2, hy = VH / 2;
    const float X0 = float(s.frameX), Y0 = float(s.frameY);
    const float* base = Base();
    const float mw = m_roleMarkerSize[0], mh = m_roleMarkerSize[1];
    const float iw = m_pictureSize[0], ih = m_pictureSize[1];
    const float vw = m_viewSize[0], vh = m_viewSize[1];
    // The role's point on the picture, in pixels. With scale 0.2, base 0 and a marker 16 wide, rx
    // 1500 gives 300 + 8 = 308.
    float px = rx * m_scale[0] + base[0] / 2 + mw / 2;
    float py = ry * m_scale[1] + base[1] / 2 + mh / 2;
    // A position no map can show (not finite, or scaled by a broken scale)
    // moves nothing.
    if (!std::isfinite(px) || !std::isfinite(py))
        return;
    float offX = 0, offY = 0;
    Item* marker = m_roleMarker.get();
    using smallmap::NearestPixel;
    using smallmap::TruncPixel;
    std::optional<int> mx, my;
    if (m_bEnlarged)
    {
        // In the stretched mode the offsets stay 0 and only the marker moves. The half marker
        // added above is taken off again, and the marker is kept between 0 and the picture's size
        // less its own.
        px -= mw / 2;
        py -= mh / 2;
        if (px < 0)
            px = 0;
        if (py < 0)
            py = 0;
        if (px > iw - mw)
            px = iw - mw;
        if (py > ih - mh)
            py = ih - mh;
        mx = NearestPixel(px);
        my = NearestPixel(py);
    }
    else if (px < hx && py < hy)
    {
        // The corners are tested before the edges, since an edge test such as px < hx with py > hy
        // also holds in the bottom left corner. Here, top left, the picture rests at the frame and
        // the marker carries the position: px 50 less half of 16 puts it at 42.
        offX = X0, offY = Y0;
        px -= mw / 2;
        py -= mh / 2;
        if (px < X0)
            px = X0;
        if (py < Y0)
            py = Y0;
        mx = NearestPixel(px), my = NearestPixel(py);
    }
    else if (px < hx && py + hy > ih)
    {
        // Bottom left: the picture is pulled up until its lower end meets the view's. With ih 600,
        // VH 200 and Y0 0, offY is -400; py 560 then puts the marker at 560 - 400 - 8 = 152.
        offX = X0, offY = Y0 - ih + VH;
        px -= mw / 2;
        if (px < X0)
            px = X0;
        if (py > ih - mh + mh / 2)
            py = ih - mh + mh / 2;
        mx = NearestPixel(px - X0), my = TruncPixel(py - (ih - VH) - mh / 2);
    }
    else if (px + hx > iw && py < hy)
    {
        // Top right: the same for the width. With iw 800, VW 200 and X0 0 the picture goes to
        // -600. A marker 16 wide has its px limited to 792, which puts it at 792 - 600 - 8 = 184,
        // so that it ends at 200 with the view.
        offX = X0 - iw + VW, offY = Y0;
        py -= mh / 2;
        if (py < Y0)
            py = Y0;
        if (px > iw - mw + mw / 2)
            px = iw - mw + mw / 2;
        mx = TruncPixel(px - (iw - VW) - mw / 2), my = NearestPixel(py - Y0);
    }
    else if (px + hx > iw && py + hy > ih)
    {
        offX = X0 - iw + VW, offY = Y0 - ih + VH;
        if (px > iw - mw + mw / 2)
            px = iw - mw + mw / 2;
        if (py > ih - mh + mh / 2)
            py = ih - mh + mh / 2;
        mx = TruncPixel(px - (iw - VW) - mw / 2), my = TruncPixel(py - (ih - VH) - mh / 2);
    }
    else if (px < hx && py > hy)
    {
        // Left edge: x is handled as in a corner, while y scrolls. The picture's row py comes to
        // lie at the view's middle, where the marker stands still: half the view less half the
        // marker. The top edge does the same with the axes exchanged.
        offX = X0, offY = Y0 - py + hy;
        px -= mw / 2;
        if (px < X0)
            px = X0;
        mx = NearestPixel(px), my = NearestPixel(vh / 2 - mh / 2);
    }
    else if (px > hx && py < hy)
    {
        offX = X0 - px + hx, offY = Y0;
        py -= mh / 2;
        if (py < Y0)
            py = Y0;
        mx = NearestPixel(vw / 2 - mw / 2), my = NearestPixel(py - Y0);
    }
    else if (px + hx > iw && py + hy < ih)
    {
        // Right edge: the two right corners were ruled out above, so py is far enough from both
        // ends for the picture to scroll vertically.
        offX = X0 - iw + VW, offY = Y0 - py + hy;
        if (px > iw - mw + mw / 2)
            px = iw - mw + mw / 2;
        mx = NearestPixel(px - (iw - VW) - mw / 2), my = NearestPixel(vh / 2 - mh / 2);
    }
    else if (px > hx && py + hy > ih)
    {
        offX = X0 - px + hx, offY = Y0 - ih + VH;
        if (py > ih - mh + mh / 2)
            py = ih - mh + mh / 2;
        mx = NearestPixel(vw / 2 - mw / 2), my = NearestPixel(py - (ih - VH) - mh / 2);
    }
    else
    {
        // The middle of the picture: with VW 200, X0 0 and px 308 the picture goes to -208, so
        // that its column 308 lies at 100, and a marker 16 wide stands at 92. A px equal to hx can
        // also end here and gives the offset X0, the same as at the left edge, so the picture does
        // not jump.
        offX = X0 - px + hx, offY = Y0 - py + hy;
        mx = NearestPixel(vw / 2 - mw / 2), my = NearestPixel(vh / 2 - mh / 2);
    }
    if (marker)
        smallmap::PlaceAt(marker, mx, my);
    // Depending on the branch this is the marker's near side, where half the marker was taken off,
    // or its middle.
    m_roleMarkerPos[0] = px;
    m_roleMarkerPos[1] = py;
    // A picture smaller than the view would otherwise be pushed inwards: iw 150 with VW 200 and X0
    // 0 gives 50, which becomes 0.
    if (offX > 0)
        offX = 0;
    if (offY > 0)
        offY = 0;
    if (Item* picture = m_picture.get())
        smallmap::PlaceNearest(picture, offX, offY);
    // Runs after the picture has moved, since the NPC markers are placed relative to it.
    LayoutMarkers();
}

// Adds a marker's own scaled place to the picture's scroll position. With the picture at -208,
// scale 0.2 and base 0, a marker 16 wide at map x 1500 comes to -208 + 300 + 8 = 100. Hidden
// markers are placed as well; without a picture they all stay where they are.
void CSmallMap::LayoutMarkers()
{
    Item* picture = m_picture.get();
    if (!picture)
        return;
    const float* base = Base();
    for (auto& [id, m] : m_markers)
    {
        Item* item = m.item.get();
        if (!item)
            continue;
        const float x = float(picture->getX()) + m.pos[0] * m_scale[0] + base[0] / 2 + m.size[0] / 2;
        const float y = float(picture->getY()) + m.pos[1] * m_scale[1] + base[1] / 2 + m.size[1] / 2;
        smallmap::PlaceNearest(item, x, y);
    }
}

// Makes a marker item from a script class and files it under the NPC's id. Failing steps return
// before m_markers is written, so a new entry has a created item and had a rolescp row.
void CSmallMap::AddNPC(const char* name, const char* className, float x, float z, int id, int fellow)
{
    const std::string itemName = name ? name : "";
    Window* window = getWindow();
    auto present = m_markers.find(id);
    // The old marker goes only when its id is filed and the window also finds an item of the new
    // name. This comes before the role row is checked, so an id without a row can end with no
    // marker.
    if (window && window->find(itemName.c_str(), 50) && present != m_markers.end())
    {
        if (Item* old = present->second.item.get())
            old->del();
        m_markers.erase(present);
    }
    TBDATA::CDBRow role = RolescpRow(id);
    if (!role.IsValid())
        return;
    NpcMarker m;
    m.area = role.GetInt(9);
    // World z grows upwards and pixels downwards: with an origin z of 1000, z 880 is kept as 120.
    // The place stays in map units, so a change of scale needs no new position from the script.
    m.pos[0] = x - m_origin[0];
    m.pos[1] = m_origin[2] - z;
    Item* made = className ? __NEW(__FILE__, __LINE__, className, this, true) : nullptr;
    if (!made)
        return;
    if (made->getParent() != this)
        made->setParent(this, nullptr);
    made->setName(itemName.c_str());
    m.size[0] = float(made->getWidth());
    m.size[1] = float(made->getHeight());
    if (Item* picture = m_picture.get())
    {
        const float* base = Base();
        smallmap::PlaceAt(made,
                          Offset(smallmap::TruncPixel(m.pos[0] * m_scale[0] + base[0] / 2 + m.size[0] / 2),
                                 picture->getX()),
                          Offset(smallmap::TruncPixel(m.pos[1] * m_scale[1] + base[1] / 2 + m.size[1] / 2),
                                 picture->getY()));
    }
    m.item = made;
    // Only the low byte is kept; the value 1 is what DelAllFellow looks for.
    m.fellow = uint8_t(fellow & 0xFF);
    // Filed before "BindID" runs, so that a handler asking "GetNpcId" or "GetNpcName" about its
    // own item finds the entry.
    m_markers[id] = m;
    script::ARGS args{long(id)};
    args.add(itemName.c_str());
    made->scriptprc("BindID", args);
}

// Moves a marker and decides whether it is seen. The NPC's area is read from rolescp at each move,
// since it can differ from the one stored by AddNPC. In another area the marker is hidden and its
// old place kept; an id without a marker or without a row changes nothing.
void CSmallMap::SetNPCPos(int id, float x, float z)
{
    const float p[2] = {x - m_origin[0], m_origin[2] - z};
    auto it = m_markers.find(id);
    if (it == m_markers.end())
        return;
    TBDATA::CDBRow role = RolescpRow(id);
    if (!role.IsValid())
        return;
    NpcMarker& m = it->second;
    m.area = role.GetInt(9);
    Item* item = m.item.get();
    if (m.area != m_nCurArea)
    {
        if (item)
            item->setVisible(false);
        return;
    }
    if (item)
        item->setVisible(true);
    // Stored before the picture is looked for, so a position that arrives early is used by the
    // next LayoutMarkers.
    m.pos[0] = p[0];
    m.pos[1] = p[1];
    Item* picture = m_picture.get();
    if (!picture)
        return;
    const float* base = Base();
    const float px = float(picture->getX()) + p[0] * m_scale[0] + base[0] / 2 + m.size[0] / 2;
    const float py = float(picture->getY()) + p[1] * m_scale[1] + base[1] / 2 + m.size[1] / 2;
    ixprobe::getInstance()->traceLevel(kMarkerTraceLevel, "NPCPos = %f, %f \n", double(px), double(py));
    if (item)
        smallmap::PlaceNearest(item, px, py);
}

// Switches to an area in steps: size and picture, the big map, this map's own area and origin, and
// at last which markers show. "Init" runs before m_nCurArea and m_origin change, so its handler
// still meets the former values there.
void CSmallMap::SetCurArea(int areaId)
{
    if (!m_relations)
        return;
    m_relations->SelectRelate("mapdefdisplay");
    xref<TBDATA::CDBRow> display;
    const int count = m_relations->GetRowCount();
    bool lastValid = false;
    // The loop runs on after a match because lastValid has to describe the last row; the first
    // matching row is the one used.
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = m_relations->GetDbRow(i);
        lastValid = row && row->IsValid();
        if (!lastValid)
            continue;
        if (!display && row->GetInt(0) == areaId)
            display = row;
    }
    // Rows for areas 5 and 6 and a request for 9 end here, with nothing changed. When there are no
    // rows, or the last one is invalid, the event is still told the area before the method
    // returns.
    if (!display && count > 0 && lastValid)
        return;
    m_event.SetArea(areaId);
    if (!display)
        return;
    const char* size = display->GetString(12);
    // Goes through the script member, which turns the "W,H" text into m_bigMapSize. It comes
    // before "Init" so that a handler calling "InitSmallMap" gets the scale for the new extent.
    script_callfunc(kSetBigMapSizeS, script::ARGS(size ? size : ""), nullptr);
    Item* parent = getParent();
    Item* target = parent ? parent->find("SmallMap", 5) : nullptr;
    if (!target)
        return;
    const char* src = display->GetString(13);
    target->scriptprc("SetSrc", script::ARGS(src ? src : ""));
    Window* window = getWindow();
    if (auto* big = dynamic_cast<CBigMap*>(window ? window->find("BigMap", 50) : nullptr))
        big->SetCurArea(areaId);
    scriptprc("Init");
    m_nCurArea = areaId;
    const int32_t key = areaId;
    TBDATA::CDBRow area(kClientDb, "mapareadef", 3, &key, 0);
    if (area.IsValid())
    {
        m_origin[0] = area.GetFloat(4);
        m_origin[1] = area.GetFloat(5);
        m_origin[2] = area.GetFloat(6);
    }
    for (auto& [id, m] : m_markers)
        if (Item* item = m.item.get())
            item->setVisible(m.area == m_nCurArea);
}

// Two flags work together: m_bEnlarged is this map's wish, while s.enlarged, shared by all small
// maps, says whether the stretch has been carried out. So writing 1 twice stretches once, and
// after "SetZoomoutMul" has cleared m_bEnlarged a 0 still restores the picture.
void CSmallMap::SetMaxMap(long value)
{
    m_bEnlarged = value != 0 ? 1 : 0;
    Shared& s = shared();
    Item* picture = m_picture.get();
    if (m_bEnlarged && s.enlarged == 0)
    {
        if (picture)
        {
            picture->setSize(smallmap::TruncPixel(m_viewSize[0]).value_or(0),
                             smallmap::TruncPixel(m_viewSize[1]).value_or(0));
            picture->setPos(0, 0);
        }
        // A view 200 wide over 4000 world units gives 0.05, where a picture 800 wide gives 0.2. A
        // world size of 0 leaves no finite scale, and PlaceRole then moves nothing.
        m_scale[0] = m_viewSize[0] / m_bigMapSize[0];
        m_scale[1] = m_viewSize[1] / m_bigMapSize[1];
        PlaceRole(m_rolePos[0], m_rolePos[1]);
        s.enlarged = 1;
    }
    if (!m_bEnlarged && s.enlarged == 1)
    {
        if (picture)
        {
            picture->setSize(smallmap::TruncPixel(m_pictureSize[0]).value_or(0),
                             smallmap::TruncPixel(m_pictureSize[1]).value_or(0));
            m_scale[0] = m_pictureSize[0] / m_bigMapSize[0];
            m_scale[1] = m_pictureSize[1] / m_bigMapSize[1];
            PlaceRole(m_rolePos[0], m_rolePos[1]);
        }
        s.enlarged = 0;
    }
    if (Item* parent = getParent())
        parent->scriptprc("SetMaxMap", script::ARGS(long(m_bEnlarged)));
    // The parent's handler may have changed the size of the view, so it is measured again before
    // the role is placed once more.
    if (Item* view = m_view.get())
    {
        m_viewSize[0] = float(view->getWidth());
        m_viewSize[1] = float(view->getHeight());
    }
    PlaceRole(m_rolePos[0], m_rolePos[1]);
}

// Needs "SetSmallImg" and one of the size members first, and "SetSmallView" if m_viewSize is to be
// measured. A zero size would make the scale 0 or not finite, so it is refused. Success is
// answered as norun, which lets the script member pass the call on to the page.
script::Ret CSmallMap::InitSmallMap()
{
    if (m_bigMapSize[0] == 0 || m_bigMapSize[1] == 0 || m_pictureSize[0] == 0 || m_pictureSize[1] == 0)
    {
        print("大地图size与小地图size不符，大地图size：%f,%f, 小地图size：%f, %f\n", double(m_bigMapSize[0]),
              double(m_bigMapSize[1]), double(m_pictureSize[0]), double(m_pictureSize[1]));
        return script::Ret::err();
    }
    m_scale[0] = m_pictureSize[0] / m_bigMapSize[0];
    m_scale[1] = m_pictureSize[1] / m_bigMapSize[1];
    if (Item* view = m_view.get())
    {
        m_viewSize[0] = float(view->getWidth());
        m_viewSize[1] = float(view->getHeight());
    }
    return script::Ret::norun();
}

// An unknown map id is answered with ok and leaves the former relations in place. A known map
// without relations empties m_relations, and SetCurAreaScript then answers an error.
script::Ret CSmallMap::SetCurMapScript(int mapId)
{
    const int32_t key = mapId;
    TBDATA::CDBRow map(kClientDb, "mapdef", 0, &key, 0);
    if (!map.IsValid())
        return script::Ret::ok();
    m_relations = map.GetRelateTable();
    return m_relations ? script::Ret::ok() : script::Ret::err();
}

// Finds the area whose index is the remainder of number by 10 times the map id: for map 12 the
// divisor is 120, so 1203 leaves 3 and picks the row with index 3. The first match wins. Without a
// match SetCurArea is called with 0.
script::Ret CSmallMap::SetCurAreaScript(long number)
{
    if (!m_relations)
        return script::Ret::err();
    // SetCurArea selects another relation on the same table, so the area id is taken out of the
    // row before that call.
    m_relations->SelectRelate("myareadef");
    int32_t area = 0;
    const int count = m_relations->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = m_relations->GetDbRow(i);
        if (!row || !row->IsValid())
            continue;
        // 10 x the map id and the remainder in 64 bits: no map id or area
        // number overflows them.
        const int64_t modulus = 10 * int64_t(row->GetInt(0));
        if (modulus == 0)
            continue;
        if (int64_t(number) % modulus == int64_t(row->GetInt(1)))
        {
            area = row->GetInt(3);
            break;
        }
    }
    SetCurArea(area);
    return script::Ret::ok();
}

// Reverses the scaling of PlaceRole, with y turned over: with base 0 and scale 0.2 the point 100,
// 50 becomes 500, -250. Only the stored position changes here; the marker stays where it is until
// PlaceRole runs. The old position is copied first because the event reports both.
void CSmallMap::SetBRolePos(float x, float y)
{
    const float old[2] = {m_rolePos[0], m_rolePos[1]};
    const float* base = Base();
    const float nx = (x - base[0] / 2) / m_scale[0];
    const float ny = (base[1] / 2 - y) / m_scale[1];
    // Without a scale there is no map position to walk to.
    if (!std::isfinite(nx) || !std::isfinite(ny))
        return;
    m_rolePos[0] = nx;
    m_rolePos[1] = ny;
    script::ARGS args;
    args.add(double(old[0]));
    args.add(double(old[1]));
    args.add(double(nx));
    args.add(double(ny));
    scriptprc("SetRolePos", args);
}

// The old row drops the event before m_boundRow is replaced, as afterwards there would be no row
// to remove it from. m_listening is raised only once AddEvent has run, and so tells OnDelete and
// the destructor whether there is something to remove. An invalid row is held but not listened to.
void CSmallMap::BindingEventDB(script::MemberArgs& a)
{
    if (m_listening && m_boundRow && m_boundRow->IsValid())
        m_boundRow->DelEvent(&m_event);
    m_listening = false;
    const std::string db(a.text(0));
    const std::string table(a.text(1));
    const int32_t key = int32_t(a.toLong(3));
    m_boundRow =
        xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db.c_str(), table.c_str(), int(a.toLong(2)), &key, 0));
    if (m_boundRow->IsValid())
    {
        m_boundRow->AddEvent(&m_event, __FILE__, __LINE__);
        m_listening = true;
    }
}

namespace
{
using script::MemberArgs;
using script::Ret;
// After its effect a member goes on to the item's own dispatcher, which
// knows none of the small map's names: a procedure of that name the page's
// class gives runs there. Without one the member's effect was the whole
// call, answered as such, so the page's call does not read as a call of a
// function that is missing.
Ret passOn(CSmallMap& m, int id)
{
    return script::MemberTable::hasProcedure(m, id) ? Ret::norun() : Ret::ok();
}
// A member that needs exactly n arguments and then goes on to the item's
// own dispatcher.
template <int N, void (*Effect)(CSmallMap&, MemberArgs&), int Id> Ret passedOn(CSmallMap& m, MemberArgs& a)
{
    if (a.count() != N)
        return Ret::err();
    Effect(m, a);
    return passOn(m, Id);
}
void placeRole(CSmallMap& m, MemberArgs& a)
{
    m.PlaceRole(float(a.toDouble(0)), float(a.toDouble(1)));
}
void nothing(CSmallMap&, MemberArgs& a)
{
    (void)a.text(0);
    (void)a.toLong(1);
}
} // namespace

// Built at the first call and shared by all small maps; the lambdas capture nothing and get their
// map as m. The methods that check their argument count do so before they change anything.
const script::MemberTable& CSmallMap::scriptMemberTable()
{
    using M = script::Members<CSmallMap>;
    static const script::MemberTable t = script::MemberTable::make<CSmallMap, Item>({
        M::method("DelAllFellow",
                  [](CSmallMap& m, MemberArgs&)
                  {
                      // erase hands back the next entry, so the loop steps on only when it kept
                      // one.
                      for (auto it = m.m_markers.begin(); it != m.m_markers.end();)
                          if (it->second.fellow == 1)
                          {
                              if (Item* item = it->second.item.get())
                                  item->del();
                              it = m.m_markers.erase(it);
                          }
                          else
                              ++it;
                      return Ret::ok();
                  })
            .doc("() removes the markers added as fellows (fellow value 1)"),
        M::method("GetNpcName",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      Item* item = ksc::ItemArgument(a, 0);
                      // The test for item keeps a null argument from matching an entry that has no
                      // item.
                      for (const auto& [id, marker] : m.m_markers)
                          if (item && marker.item.get() == item)
                          {
                              const char* name = item->getName();
                              return Ret::text(name ? name : "");
                          }
                      return Ret::text("");
                  })
            .doc("(marker item) the marker item's name; empty for an item that is no marker"),
        M::method("GetNpcId",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      Item* item = ksc::ItemArgument(a, 0);
                      for (const auto& [id, marker] : m.m_markers)
                          if (item && marker.item.get() == item)
                              return Ret::integer(id);
                      return Ret::integer(-1);
                  })
            .doc("(marker item) the NPC id of the marker; -1 for an item that is no marker"),
        M::method("SetTeammatechg", &passedOn<2, &nothing, script::idOf("SetTeammatechg")>).doc("(text, integer) read and otherwise ignored"),
        M::method("BindingEventDB",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      // Fewer than four keep the binding.
                      if (a.count() < 4)
                          return Ret::err();
                      m.BindingEventDB(a);
                      return passOn(m, script::idOf("BindingEventDB"));
                  })
            .doc("(database, table, key column, key) the player's position row that places and turns the role"),
        M::method("SetRoleOrient",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      if (Item* marker = m.m_roleMarker.get())
                      {
                          if (Item* arrow = ItemOfVar(marker, "_arrow"))
                              arrow->rotate(int(a.toLong(0)));
                          else
                              System::Alert("没有找到箭头图片_arrow");
                      }
                      return passOn(m, script::idOf("SetRoleOrient"));
                  })
            .doc("(degrees) turns the role marker's arrow"),
        M::method("SetRoleInitPos", &passedOn<2, &placeRole, script::idOf("SetRoleInitPos")>).doc("(x, y) places the role at a map position"),
        M::method("SetNPCPos",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 3)
                          return Ret::err();
                      m.SetNPCPos(int(a.toLong(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                      return passOn(m, script::idOf("SetNPCPos"));
                  })
            .doc("(NPC id, x, z) moves the NPC's marker; hides it when the NPC is in another area"),
        M::method("AddNPC",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 6)
                          return Ret::err();
                      const std::string name(a.text(0));
                      const std::string cls(a.text(1));
                      m.AddNPC(name.c_str(), cls.c_str(), float(a.toDouble(2)), float(a.toDouble(3)),
                               int(a.toLong(4)), int(a.toLong(5)));
                      return passOn(m, script::idOf("AddNPC"));
                  })
            .doc("(name, class, x, z, NPC id, fellow) a marker item of the class, named name, for the NPC"),
        M::method("DelNPC",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      const int32_t id = int32_t(a.toLong(0));
                      auto it = m.m_markers.find(id);
                      // An unknown id is reported but not answered as an error, so the page's own
                      // procedure still runs.
                      if (it == m.m_markers.end())
                          System::Alert("小地图中没有找到NPC：%d", id);
                      else
                      {
                          if (Item* item = it->second.item.get())
                              item->del();
                          m.m_markers.erase(it);
                      }
                      return passOn(m, script::idOf("DelNPC"));
                  })
            .doc("(NPC id) removes the NPC's marker"),
        M::method("PosInit",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 4)
                          return Ret::err();
                      const std::string kind(a.text(1));
                      // x and y are not read. "Role" centres the item by the size measured in
                      // OnCreated: a view of 200 and a marker of 16 give 92. A null item leaves
                      // the map without a role marker, and "NPC" then lays out nothing.
                      if (kind == "Role")
                      {
                          m.m_roleMarker = ksc::ItemArgument(a, 0);
                          if (Item* marker = m.m_roleMarker.get())
                              smallmap::PlaceTrunc(marker, m.m_viewSize[0] / 2 - m.m_roleMarkerSize[0] / 2,
                                                   m.m_viewSize[1] / 2 - m.m_roleMarkerSize[1] / 2);
                      }
                      else if (kind == "NPC")
                      {
                          if (m.m_roleMarker)
                              m.LayoutMarkers();
                      }
                      return passOn(m, script::idOf("PosInit"));
                  })
            .doc("(item, kind, x, y) kind \"Role\": the item becomes the role marker, centred in the view; \"NPC\": lays the markers out"),
        M::method("SetSmallItem",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      m.m_frame = ksc::ItemArgument(a, 0);
                      return passOn(m, script::idOf("SetSmallItem"));
                  })
            .doc("(item) the frame item: its position is the top-left limit of the picture"),
        M::method("SetSmallImg",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      VREF asImages = o ? o->QueryInterface("Images") : VREF();
                      m.m_picture = dynamic_cast<Item*>(asImages.get());
                      // This is the size SetMaxMap goes back to, so the picture has to have its
                      // normal size at this call. When the argument yields no picture, the former
                      // size stays.
                      if (Item* picture = m.m_picture.get())
                      {
                          m.m_pictureSize[0] = float(picture->getWidth());
                          m.m_pictureSize[1] = float(picture->getHeight());
                      }
                      return passOn(m, script::idOf("SetSmallImg"));
                  })
            .doc("(Images item) the map picture that scrolls under the role"),
        M::method("SetSmallView",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      // The argument is only counted; the view's size is read later, by
                      // InitSmallMap or SetMaxMap.
                      m.m_view = m.getParent();
                      return passOn(m, script::idOf("SetSmallView"));
                  })
            .doc("(any) the view becomes the small map's parent item"),
        M::method("SetBRolePos",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      m.SetBRolePos(float(a.toDouble(0)), float(a.toDouble(1)));
                      return passOn(m, script::idOf("SetBRolePos"));
                  })
            .doc("(x, y) a point on the picture becomes the role's map position; fires \"SetRolePos\""),
        M::method("SetSRolePos", &passedOn<2, &placeRole, script::idOf("SetSRolePos")>).doc("(x, y) places the role at a map position"),
        M::method("SetBigMapSizeS",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Starts from the present extent and is copied back only when the conversion
                      // succeeds, so an unusable value changes nothing.
                      D3DXVECTOR2 size(m.m_bigMapSize[0], m.m_bigMapSize[1]);
                      VREF value = a.value(0);
                      if (_FromScriptObject(value.get(), size))
                      {
                          m.m_bigMapSize[0] = size.x;
                          m.m_bigMapSize[1] = size.y;
                      }
                      return Ret::ok();
                  })
            .doc("(size) the area's extent in world units: a 2D vector or a text \"w,h\""),
        M::method("SetBigMapSize",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 2)
                          return Ret::err();
                      // The scale does not follow by itself; InitSmallMap, or a change of
                      // "MaxMap", computes it anew.
                      m.m_bigMapSize[0] = float(a.toDouble(0));
                      m.m_bigMapSize[1] = float(a.toDouble(1));
                      return passOn(m, script::idOf("SetBigMapSize"));
                  })
            .doc("(width, height) the area's extent in world units"),
        M::method("SetCurMap",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      return m.SetCurMapScript(int(a.toLong(0)));
                  })
            .doc("(map id) the map whose areas \"SetCurArea\" numbers"),
        M::method("SetCurArea",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      return m.SetCurAreaScript(a.toLong(0));
                  })
            .doc("(area number) shows the current map's area of that number; error before \"SetCurMap\""),
        M::method("InitSmallMap",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 0)
                          return Ret::err();
                      const Ret r = m.InitSmallMap();
                      return r.handled() ? r : passOn(m, script::idOf("InitSmallMap"));
                  })
            .doc("() the scale from the picture and the area size; error while one of them is 0"),
        M::method("SetZoominMul",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      m.m_zoomIn = float(a.toDouble(0));
                      return passOn(m, script::idOf("SetZoominMul"));
                  })
            .doc("(factor) stored"),
        M::method("SetZoomoutMul",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      m.m_zoomOut = float(a.toDouble(0));
                      // The picture stays stretched until "MaxMap" 0.
                      m.m_bEnlarged = 0;
                      return passOn(m, script::idOf("SetZoomoutMul"));
                  })
            .doc("(factor) stored; later placements use the picture's size"),
        M::setter("MaxMap",
                  [](CSmallMap& m, MemberArgs& a)
                  {
                      m.SetMaxMap(a.toLong(0));
                      // The item's own write follows.
                      return false;
                  })
            .doc("1 stretches the picture to the view, 0 restores it; fires \"SetMaxMap\" on the parent"),
        M::event("SetMaxMap", "(0 or 1) on the parent at every \"MaxMap\" write"),
        M::event("SetRolePos", "(old x, old y, new x, new y) on the small map after \"SetBRolePos\""),
        M::event("BindID", "(NPC id, name) on a new marker item"),
        M::event("SetSrc", "(picture) on the item \"SmallMap\" under the parent when the area changes"),
        M::event("Init", "() on the small map when the area changes"),
    });
    return t;
}
