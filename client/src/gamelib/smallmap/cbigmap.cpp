// CBigMap: the two views, world positions to map pixels, the image, zoom,
// the player's arrow and the script members. Markers are in
// cbigmapmarkers.cpp, click-to-walk and the area paths in cbigmappath.cpp.
//
// Tables of k_g_clinet.mdb: mapdef (key 0; column 1 the world image's path
// prefix, relation "myareadef" its areas), mapareadef (key 3; column 0 the
// map, 2 the area's scene item, 4-6 the origin) and map_display_def (key 0;
// column 12 the area's world size "W,H", 13 its own image, 14 its rectangle
// "width,height,left,top" on the world image in a 512 x 512 square).
#include "cbigmap.h"

#include <cstdlib>
#include <string>

#include "interface/itemarg.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "scripttools/scripttools.h"
#include "system.h"

namespace
{
constexpr char kClientDb[] = "k_g_clinet.mdb";

TBDATA::CDBRow Row(const char* table, int keyColumn, int32_t key)
{
    // Looks for the key in the given column. A row that is not found still comes back as an
    // object, so callers test IsValid before they read it.
    return TBDATA::CDBRow(kClientDb, table, keyColumn, &key, 0);
}

std::string Text(const TBDATA::CDBRow& row, int column)
{
    // A std::string must not be built from a null pointer, so a column without text becomes an
    // empty string.
    const char* s = row.GetString(column);
    return s ? s : "";
}

// The item a script variable of `on` holds, or null.
Item* ItemOfVar(Item* on, const char* name)
{
    if (!on)
        return nullptr;
    VREF v = on->getVar(name);
    if (!v)
        return nullptr;
    // The variable may hold something that is not an item, or an item already destroyed. Both give
    // null, so callers need a single test. The raw pointer returned holds no reference; OnCreated
    // stores it in a member to keep the item.
    VREF asItem = v->QueryInterface("Item");
    Item* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}
} // namespace

CBigMap::CBigMap()
{
    for (int slot = 1; slot <= 4; ++slot)
        m_slots[slot] = 0;
}

CBigMap::~CBigMap()
{
    // No registration may outlive the listener.
    if (m_listening && m_boundRow)
        m_boundRow->DelEvent(&m_event);
    m_listening = false;
}

Item* CBigMap::BigImage()
{
    return ItemOfVar(this, "_bigMap");
}

void CBigMap::OnCreated()
{
    if (Item* arrow = ItemOfVar(this, "_roleArrow"))
    {
        m_roleArrow = arrow;
        // The size is read once here. PlaceRoleArrow takes half of it off to put the arrow's
        // centre, not its corner, on the player's position.
        m_arrowSize[0] = float(arrow->getWidth());
        m_arrowSize[1] = float(arrow->getHeight());
    }
    // The event object needs its map before BindingEventDB registers it on a row.
    m_event.SetBigMap(this);
    if (!m_targetMark)
        if (Item* mark = find("FlickerSM", 2))
            m_targetMark = mark;
}

bool CBigMap::OnDelete()
{
    if (m_listening && m_boundRow && m_boundRow->IsValid())
        m_boundRow->DelEvent(&m_event);
    // Cleared so that the destructor does not take the listener off a second time.
    m_listening = false;
    // The markers' items are deleted while the records that lead to them still exist; m_markers is
    // emptied only afterwards.
    for (auto& [id, marker] : m_markers)
        DeleteMarkerItems(marker);
    m_announcements.clear();
    m_pending.clear();
    m_waiting.clear();
    m_markers.clear();
    m_moves.clear();
    // Held items hold their parents: let go so the tree can go.
    m_roleArrow = nullptr;
    m_targetMark = nullptr;
    return Item::OnDelete();
}

void CBigMap::Init(int mapId)
{
    // Calls for the map already loaded end here. ResetMap sets the id to -1 so that the next Init
    // loads the image again, even for the same map.
    if (mapId == m_nMapId)
        return;
    m_nMapId = mapId;
    // In the area view only the id is recorded. That view shows the area's own image, which the
    // two-argument SetCurArea loads.
    if (m_nViewMode == kAreaView)
        return;
    TBDATA::CDBRow map = Row("mapdef", 0, mapId);
    if (!map.IsValid())
        return;
    // The column holds a prefix, not a whole name: "maps/north" would give "maps/northBig.tga".
    const std::string path = Text(map, 1) + "Big.tga";
    if (Item* image = BigImage())
    {
        // A side of 0 is taken as 230, each side on its own, because the area rectangles are
        // scaled from this size.
        m_mapSize[0] = float(image->getWidth() ? image->getWidth() : 230);
        m_mapSize[1] = float(image->getHeight() ? image->getHeight() : 230);
        ScaleAreaRects(m_mapSize[0], m_mapSize[1]);
    }
    // Without an image item the size from an earlier call stays. If either side is still 0, both
    // become 230.
    if (m_mapSize[0] == 0 || m_mapSize[1] == 0)
        m_mapSize[0] = m_mapSize[1] = 230;
    script::ARGS args(path.c_str());
    args.add(long(m_mapSize[0]));
    args.add(long(m_mapSize[1]));
    scriptprc("SetSrc", args);
}

void CBigMap::SetCurArea(int areaId)
{
    // Set before the rows are looked up, so the current area changes even when its rows are
    // missing. ResetMapSize and BindingEventDB look up their rows by this id.
    m_nCurArea = areaId;
    TBDATA::CDBRow area = Row("mapareadef", 3, areaId);
    if (!area.IsValid())
        return;
    // Has to come before the rectangle is computed, since it may set the m_mapSize used for
    // scaling below.
    Init(area.GetInt(0));
    TBDATA::CDBRow display = Row("map_display_def", 0, areaId);
    if (!display.IsValid())
        return;
    const std::vector<std::string> rect = SplitString(Text(display, 14), ",", 0);
    if (rect.size() < 4)
        return;
    // The table gives the rectangle in a 512 x 512 square, and this turns it into pixels of the
    // shown image. On a 230-pixel-wide image a width of 128 becomes 128 * 230 / 512 = 57.5 and a
    // left edge of 256 becomes 115.
    m_rectSize[0] = float(std::atof(rect[0].c_str()) * m_mapSize[0] / 512);
    m_rectSize[1] = float(std::atof(rect[1].c_str()) * m_mapSize[1] / 512);
    m_rectPos[0] = float(std::atof(rect[2].c_str()) * m_mapSize[0] / 512);
    m_rectPos[1] = float(std::atof(rect[3].c_str()) * m_mapSize[1] / 512);
    const std::vector<int> size = SplitStringToInts(Text(display, 12), ",", 0);
    if (size.size() < 2)
        return;
    // World units covered by one map pixel: an area 5750 units wide on a rectangle of 57.5 pixels
    // gives 100. The division by a zero-size rectangle is not caught here; PlaceRoleArrow checks
    // the scale before it uses it.
    m_unitsPerPixel[0] = float(size[0]) / m_rectSize[0];
    m_unitsPerPixel[1] = float(size[1]) / m_rectSize[1];
    // The event learns of the area only after the scale is set. A missing row or a short text
    // above leaves it on the area it had.
    m_event.SetArea(areaId);
}

void CBigMap::SetCurArea(int areaId, int viewMode)
{
    m_nCurArea = areaId;
    if (viewMode == kWorldView)
    {
        SetCurArea(areaId);
        return;
    }
    // Another view number has changed nothing but the current area id.
    if (viewMode != kAreaView)
        return;
    // The view mode is already 2: this only records map id 1.
    Init(1);
    Item* image = BigImage();
    if (!image)
        return;
    // In this view the area fills the whole image, so the rectangle is the image itself and not a
    // piece of the world map.
    m_rectSize[0] = float(image->getWidth());
    m_rectSize[1] = float(image->getHeight());
    TBDATA::CDBRow display = Row("map_display_def", 0, areaId);
    if (!display.IsValid())
        return;
    if (m_rectSize[0] == 0 && m_rectSize[1] == 0)
        m_rectSize[0] = m_rectSize[1] = 230;
    // Column 13 names the area's own image in full, unlike the prefix that Init completes.
    const std::string src = Text(display, 13);
    script::ARGS args(src.c_str());
    args.add(long(m_rectSize[0]));
    args.add(long(m_rectSize[1]));
    scriptprc("SetSrc", args);
    const std::vector<int> size = SplitStringToInts(Text(display, 12), ",", 0);
    if (size.size() < 2)
        return;
    m_unitsPerPixel[0] = float(size[0]) / m_rectSize[0];
    m_unitsPerPixel[1] = float(size[1]) / m_rectSize[1];
    m_event.SetArea(areaId);
    // The NPCs of this area that waited for its view.
    std::vector<Marker> arriving;
    // Entries of this area are moved out of m_waiting first. erase returns the next entry, so only
    // the other branch steps forward.
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
    {
        if (it->area == areaId)
        {
            arriving.push_back(*it);
            it = m_waiting.erase(it);
        }
        else
            ++it;
    }
    // AddNpc runs after the walk above is over, so a change it makes to m_waiting cannot
    // invalidate the iterator. Each waiting NPC is added with the name, position and kind it was
    // stored with.
    for (const Marker& m : arriving)
        AddNpc(m.id, "BMVillageNpc", m.name.c_str(), m.x, m.z, m.kind, false);
}

void CBigMap::SetOffset(int areaId)
{
    // When the area has no row, the origin of the previous area stays in place.
    TBDATA::CDBRow area = Row("mapareadef", 3, areaId);
    if (!area.IsValid())
        return;
    m_origin[0] = area.GetFloat(4);
    m_origin[1] = area.GetFloat(5);
    m_origin[2] = area.GetFloat(6);
}

void CBigMap::PlaceRoleArrow(float x, float y)
{
    // Recorded before any of the returns below. ResetMapSize replays these two values after a
    // change of scale, so they must be current even when the arrow could not be placed.
    m_lastRoleOffset[0] = x;
    m_lastRoleOffset[1] = y;
    Item* arrow = m_roleArrow.get();
    if (!arrow)
        return;
    // The view's offset is in world units like x and y, so it is taken off before the division by
    // the scale.
    const float lx = x - m_viewOffset[0];
    const float ly = y - m_viewOffset[1];
    ixprobe::getInstance()->trace("小地图 大小地图比例:x = [%f], y = [%f]\n", double(m_unitsPerPixel[0]),
                                  double(m_unitsPerPixel[1]));
    // A view without a scale (a zero-size rectangle or image) leaves the
    // arrow where it is.
    if (!smallmap::UsableScale(m_unitsPerPixel[0]) || !smallmap::UsableScale(m_unitsPerPixel[1]))
        return;
    // World offset 0 lies at the centre of the area's rectangle. With lx 500, scale 100, an arrow
    // 16 wide and a rectangle at 115 that is 57.5 wide, left is 5 - 8 + 115 + 28.75 = 140.75.
    const double left =
        double(lx / m_unitsPerPixel[0]) - m_arrowSize[0] / 2 + m_rectPos[0] + m_rectSize[0] / 2;
    const double top =
        double(ly / m_unitsPerPixel[1]) - m_arrowSize[1] / 2 + m_rectPos[1] + m_rectSize[1] / 2;
    if (!smallmap::PlaceTrunc(arrow, left, top))
        return;
    ixprobe::getInstance()->trace("小地图 设置人物当前位置:x = [%f], y = [%f]\n", left, top);
}

void CBigMap::RotateRoleArrow(int degrees)
{
    Item* arrow = m_roleArrow.get();
    if (!arrow)
        return;
    // Only the picture held in the arrow's script variable is turned; PlaceRoleArrow moves the
    // arrow item itself.
    Item* picture = ItemOfVar(arrow, "_arrow");
    if (!picture)
    {
        System::Alert("没有找到箭头图片_arrow");
        return;
    }
    picture->rotate(degrees);
}

void CBigMap::ScaleAreaRects(float width, float height)
{
    // pix is computed from the unscaled ref each time, so repeated zooming does not pile up
    // rounding errors. Entries 0 and 2 are left and width and follow the map's width; 1 and 3 are
    // top and height and follow its height. A ref of 128 is 115 pixels on a map 460 wide.
    for (AreaRect& r : m_areaRects)
    {
        r.pix[0] = r.ref[0] * width / 512;
        r.pix[1] = r.ref[1] * height / 512;
        r.pix[2] = r.ref[2] * width / 512;
        r.pix[3] = r.ref[3] * height / 512;
    }
}

void CBigMap::ResetMapSize(float width, float height)
{
    // Lays the view out again for a new size. The target mark is measured against the old
    // rectangle, then rectangle and scale are replaced, and after that markers, mark and arrow are
    // placed with the new values. Until a row or text has failed its check, nothing has been
    // changed.
    TBDATA::CDBRow display = Row("map_display_def", 0, m_nCurArea);
    if (!display.IsValid())
        return;
    const std::vector<int> size = SplitStringToInts(Text(display, 12), ",", 0);
    if (size.size() < 2)
        return;
    Item* mark = m_targetMark.get();
    double relative[2] = {0, 0};
    if (m_nViewMode == kAreaView)
    {
        if (mark)
        {
            // Must be read before m_rectSize is overwritten. The mark's place is kept as a
            // fraction of the image, so a mark at 46 on a 230-pixel image has 0.2 and lands at 92
            // when the image grows to 460.
            relative[0] = mark->getX() / double(m_rectSize[0]);
            relative[1] = mark->getY() / double(m_rectSize[1]);
        }
        m_rectSize[0] = width;
        m_rectSize[1] = height;
        m_unitsPerPixel[0] = float(size[0]) / width;
        m_unitsPerPixel[1] = float(size[1]) / height;
    }
    else
    {
        const std::vector<std::string> rect = SplitString(Text(display, 14), ",", 0);
        if (rect.size() < 4)
            return;
        const double piece[4] = {std::atof(rect[0].c_str()), std::atof(rect[1].c_str()),
                                 std::atof(rect[2].c_str()), std::atof(rect[3].c_str())};
        if (mark)
        {
            // The old size of the whole map is worked back from the rectangle, as the caller may
            // already have replaced m_mapSize. A rectangle 57.5 wide from a table width of 128
            // gives 57.5 * 512 / 128 = 230.
            const double oldWidth = m_rectSize[0] * 512 / piece[0];
            const double oldHeight = m_rectSize[1] * 512 / piece[1];
            relative[0] = mark->getX() / oldWidth;
            relative[1] = mark->getY() / oldHeight;
        }
        // The same scaling as in SetCurArea, with the size passed in instead of m_mapSize.
        m_rectSize[0] = float(piece[0] * width / 512);
        m_rectSize[1] = float(piece[1] * height / 512);
        m_rectPos[0] = float(piece[2] * width / 512);
        m_rectPos[1] = float(piece[3] * height / 512);
        m_unitsPerPixel[0] = float(size[0]) / m_rectSize[0];
        m_unitsPerPixel[1] = float(size[1]) / m_rectSize[1];
    }
    // The ids are gathered first, because SetNPCPos works on the markers and could change
    // m_markers during a walk over it. Markers without a picture have nothing to place.
    std::vector<int32_t> placed;
    for (const auto& [id, marker] : m_markers)
        if (marker.picture)
            placed.push_back(id);
    for (int32_t id : placed)
    {
        // Looked up again for each id, since placing an earlier marker may have removed this one.
        auto it = m_markers.find(id);
        if (it != m_markers.end())
            SetNPCPos(id, it->second.x, it->second.z);
    }
    // A mark measured on a zero-size view has no relative place: it stays.
    if (mark)
        smallmap::PlaceTrunc(mark, relative[0] * width, relative[1] * height);
    // Comes after the new scale and rectangle are stored, as it computes the arrow's pixels from
    // them.
    PlaceRoleArrow(m_lastRoleOffset[0], m_lastRoleOffset[1]);
}

void CBigMap::LoadMapAreaInfo(int mapId)
{
    // The old list goes before the lookup, so a map without a row ends up with no rectangles. Only
    // ref is filled here; the pixel values come from ScaleAreaRects, which Init and Zoom call.
    m_areaRects.clear();
    TBDATA::CDBRow map = Row("mapdef", 0, mapId);
    if (!map.IsValid())
        return;
    xref<TBDATA::CRelateTable> areas = map.GetRelateTable("myareadef");
    if (!areas)
        return;
    const int count = areas->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> area = areas->GetDbRow(i);
        if (!area || !area->IsValid())
            continue;
        const int32_t areaId = area->GetInt(3);
        TBDATA::CDBRow display = Row("map_display_def", 0, areaId);
        // An area without a rectangle text has no place on the world image and is passed over.
        if (!display.IsValid() || !display.GetString(14))
            continue;
        const std::vector<std::string> rect = SplitString(Text(display, 14), ",", 0);
        if (rect.size() < 4)
            return;
        AreaRect r;
        r.area = areaId;
        // The text is ordered width, height, left, top, while ref is left, top, width, height.
        // "128,64,256,32" is therefore stored as 256, 32, 128, 64.
        r.ref[0] = float(std::atof(rect[2].c_str()));
        r.ref[1] = float(std::atof(rect[3].c_str()));
        r.ref[2] = float(std::atof(rect[0].c_str()));
        r.ref[3] = float(std::atof(rect[1].c_str()));
        m_areaRects.push_back(r);
    }
}

void CBigMap::ResetMap()
{
    m_rectPos[0] = m_rectPos[1] = 0;
    m_viewOffset[0] = m_viewOffset[1] = 0;
    m_nMapId = -1;
    // A teammate whose character announced itself ("ChatLoadOk") before the
    // new map's team listing stays pending, so the listing still finds it:
    // either order of the two announcements gives the marker.
    std::vector<PendingTeammate> kept;
    // An empty class name marks an entry that came from the character's own announcement, without
    // the team listing. Entries from a listing belong to the old map and are dropped.
    for (const PendingTeammate& p : m_pending)
        if (p.className.empty())
            kept.push_back(p);
    m_pending = std::move(kept);
    m_areaPath.clear();
    DelOtherMarkers();
}

script::Ret CBigMap::ScriptSetCurArea(script::MemberArgs& a)
{
    const int count = a.count();
    if (count < 1)
        return script::Ret::err();
    const int areaId = int(a.toLong(0));
    // Set before SetCurArea runs, because Init reads the view mode to decide whether to load the
    // world image.
    m_nViewMode = kWorldView;
    SetOffset(areaId);
    if (count == 1)
        SetCurArea(areaId);
    else if (count == 4)
    {
        // The mode and offset from the script replace the defaults before the area is set, since
        // both the markers and the arrow depend on them.
        m_nViewMode = int(a.toLong(1));
        m_viewOffset[0] = float(a.toDouble(2));
        m_viewOffset[1] = float(a.toDouble(3));
        ixprobe::getInstance()->trace("Cbigmap-------偏移X:[%f],y:[%f] 区域:[%d]\n", double(m_viewOffset[0]),
                                      double(m_viewOffset[1]), areaId);
        if (m_nViewMode == kAreaView)
            ShowAreaMarkers(areaId);
        SetCurArea(areaId, m_nViewMode);
    }
    ixprobe::getInstance()->trace("CBigMap SetCurArea areaid:[%d], rid:[%d] \n", m_nCurArea, m_nRoleId);
    SetTeammateState();
    // The size passed in is the current one, so scale and target mark keep their values. The call
    // serves to place the markers and the arrow again with the new area's scale and offset.
    if (m_nViewMode == kAreaView)
        ResetMapSize(m_rectSize[0], m_rectSize[1]);
    return script::Ret::ok();
}

script::Ret CBigMap::Zoom(script::MemberArgs& a, bool out)
{
    Item* image = BigImage();
    if (a.count() < 2 || !image)
        return script::Ret::err();
    // 64-bit sums cannot overflow when a large step is added to an int size, so the range check
    // below sees the true result.
    const int64_t step = a.toLong(0);
    const int64_t limit = a.toLong(1);
    const int64_t width = int64_t(image->getWidth()) + (out ? step : -step);
    const int64_t height = int64_t(image->getHeight()) + (out ? step : -step);
    // The limit itself is not allowed, and one side reaching it refuses the step. Enlarging 400 x
    // 400 by 50 with limit 500 gives 450; doing it again would give exactly 500 and answers the
    // error, with nothing changed.
    if (out ? (width >= limit || height >= limit) : (width <= limit || height <= limit))
        return script::Ret::err();
    // A size no item can have is refused like one beyond the limit.
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return script::Ret::err();
    // Stored first, since ResetMapSize and ScaleAreaRects below are given these values.
    m_mapSize[0] = float(width);
    m_mapSize[1] = float(height);
    image->setSize(int(width), int(height));
    // The map's parent takes the same size as the image.
    if (Item* parent = getParent())
        parent->setSize(int(width), int(height));
    ResetMapSize(m_mapSize[0], m_mapSize[1]);
    ScaleAreaRects(m_mapSize[0], m_mapSize[1]);
    return script::Ret::ok();
}

script::Ret CBigMap::BindingEventDB(script::MemberArgs& a)
{
    if (a.count() < 4)
        return script::Ret::err();
    // Copies of both names, which supply the terminated strings that the row's constructor needs.
    const std::string db(a.text(0));
    const std::string table(a.text(1));
    const int keyColumn = int(a.toLong(2));
    const int32_t key = int32_t(a.toLong(3));
    // The listener leaves the old row before m_boundRow is replaced, because afterwards that row
    // can no longer be reached from here.
    if (m_listening && m_boundRow)
        m_boundRow->DelEvent(&m_event);
    // Stays false until AddEvent has run. If the new row is not valid, later clean-up then does
    // not try to remove a listener that was not added.
    m_listening = false;
    m_boundRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db.c_str(), table.c_str(), keyColumn, &key, 0));
    if (!m_boundRow->IsValid())
        return script::Ret::err();
    m_boundRow->AddEvent(&m_event, __FILE__, __LINE__);
    m_listening = true;
    // Columns 1 and 3 of the bound row are read as the world x and z, and column 5 as the heading
    // in radians.
    const float x = m_boundRow->GetFloat(1);
    const float z = m_boundRow->GetFloat(3);
    const double heading = double(m_boundRow->GetFloat(5)) * 180.0 / 3.1415927;
    TBDATA::CDBRow area = Row("mapareadef", 3, m_nCurArea);
    // The row is already bound and followed at this point. The error only tells that the arrow
    // could not be placed now.
    if (!area.IsValid())
        return script::Ret::err();
    // A broken row places and turns nothing until a sound update comes.
    if (!smallmap::Usable(x) || !smallmap::Usable(z) || !smallmap::Usable(heading))
        return script::Ret::ok();
    // The fraction is cut off before the half turn is added: a heading of 1.6 radians is 91.67
    // degrees, so the picture turns to 91 + 180 = 271.
    RotateRoleArrow(int(heading) + 180);
    // Map y grows downwards while world z grows upwards on the map, so z is subtracted from the
    // origin and x the other way round. With origin x 1000 and z 2000, a player at 1500, 1900 gets
    // offsets 500 and 100.
    PlaceRoleArrow(x - area.GetFloat(4), area.GetFloat(6) - z);
    return script::Ret::ok();
}

namespace
{
// The marker of a picture item given as argument 0.
const CBigMap::Marker* MarkerArgument(CBigMap& m, script::MemberArgs& a)
{
    // Null stands for two cases, an argument that is no item and an item that is not a marker's
    // picture. Callers check the argument count first.
    Item* item = ksc::ItemArgument(a, 0);
    return item ? m.MarkerOfPicture(item) : nullptr;
}
} // namespace

const script::MemberTable& CBigMap::scriptMemberTable()
{
    using M = script::Members<CBigMap>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CBigMap, Item>({
        M::method("SetNPCRotate",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      auto it = m.m_markers.find(int32_t(a.toLong(0)));
                      // A role without a marker is ignored and the call still answers ok.
                      if (it != m.m_markers.end())
                      {
                          // One full turn is added to a negative angle: -1.6 radians is -91.67
                          // degrees and becomes 268.33. Unlike the player's arrow, no half turn is
                          // added.
                          double degrees = a.toDouble(1) * 180.0 / 3.1415927;
                          if (degrees < 0)
                              degrees += 360;
                          Item* picture = it->second.picture.get();
                          // When TruncPixel gives no value, the picture keeps its angle.
                          if (auto d = smallmap::TruncPixel(degrees); picture && d)
                              picture->rotate(*d);
                      }
                      return Ret::ok();
                  })
            .doc("(role id, heading in radians) turns the marker's picture"),
        M::method("IsHideNpc",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      // Despite its name the method sets the flag. A call without an argument
                      // leaves it alone.
                      if (a.count() >= 1)
                          m.m_bHideNpc = int32_t(a.toLong(0));
                      // The answer was always the error result.
                      return Ret::err();
                  })
            .doc("([flag]) while set, task icons are refused; answers the error result"),
        M::method("GetNpcExtPosX",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const Marker* marker = MarkerArgument(m, a);
                      return Ret::real(marker ? double(marker->x) : 0.0);
                  })
            .doc("(marker picture) the world x the marker was placed from; 0 for no marker"),
        M::method("GetNpcExtPosY",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const Marker* marker = MarkerArgument(m, a);
                      return Ret::real(marker ? double(marker->z) : 0.0);
                  })
            .doc("(marker picture) the world z the marker was placed from; 0 for no marker"),
        M::method("ChatLoadOk",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return m.ChatLoadOk(int(a.toLong(0)));
                  })
            .doc("(role id) the teammate's character has loaded: with the team listing, its marker appears"),
        M::method("ClearPath",
                  [](CBigMap& m, MemberArgs&)
                  {
                      // The target flag is reset together with the path, so neither outlives the
                      // journey.
                      m.m_areaPath.clear();
                      m.m_bTargetShown = 0;
                      return Ret::ok();
                  })
            .doc("() forgets the journey over several areas"),
        M::method("GetPathArea",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      const int from = int(a.toLong(0));
                      std::vector<int> path;
                      // The path goes into a local that ends with the call, so a running journey
                      // in m_areaPath is untouched.
                      m.GetNextAreaPath({from}, from, int(a.toLong(1)), path);
                      return Ret::ok();
                  })
            .doc("(from area, to area) searches an area path and keeps nothing"),
        M::method("SetOtherArea",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.SetOtherArea(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(role id, area id) shows a teammate's marker that is now in a shown area"),
        M::method("BossChgATm", [](CBigMap& m, MemberArgs& a) { return m.BossChgATm(a); })
            .doc("(character, index, x, y, z, ms) moves the character's marker to the place on area `index` over the time"),
        M::method("ZoomOut", [](CBigMap& m, MemberArgs& a) { return m.Zoom(a, true); })
            .doc("(step, limit) enlarges the map by step pixels while both sides stay below limit"),
        M::method("ZoomIn", [](CBigMap& m, MemberArgs& a) { return m.Zoom(a, false); })
            .doc("(step, limit) shrinks the map by step pixels while both sides stay above limit"),
        M::method("SetOtherAlpha",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const long alpha = a.toLong(0);
                      for (auto& [id, marker] : m.m_markers)
                      {
                          // Kind 1, the teammates, keeps its transparency.
                          if (marker.kind != 2 && marker.kind != 4)
                              continue;
                          // Picture and task icon are tested separately, because a marker may have
                          // one without the other.
                          if (Item* picture = marker.picture.get())
                              picture->scriptprc("setalpha", script::ARGS(alpha));
                          if (Item* icon = marker.taskIcon.get())
                              icon->scriptprc("setalpha", script::ARGS(alpha));
                      }
                      return Ret::ok();
                  })
            .doc("(alpha) the transparency of the NPC and fixed markers"),
        M::method("SetBRolePos",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.SetRolePos(float(a.toDouble(0)), float(a.toDouble(1)));
                      return Ret::ok();
                  })
            .doc("(x, y) a click on the map: the player walks there, over other areas' exits when needed"),
        M::method("SetCurMap",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return m.SetCurMap(int(a.toLong(0)));
                  })
            .doc("(map id) a new map: its areas, the team's markers; error when the team is missing"),
        M::method("SetTaskState",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      return m.SetTaskState(int(a.toLong(0)), int(a.toLong(1)));
                  })
            .doc("(role id, state) the task icon over an NPC of the current area: 0-1 Sigh, 2-3 Question, 4 BookQuestion, other none"),
        M::method("DelAllFellow",
                  [](CBigMap& m, MemberArgs&)
                  {
                      m.DelAllFellow();
                      return Ret::ok();
                  })
            .doc("() removes the teammates' markers"),
        M::method("GetNpcDefId",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const Marker* marker = MarkerArgument(m, a);
                      if (!marker)
                          return Ret::integer(-1);
                      // The marker's id is the key of the server's rolescp row, whose column 5
                      // holds the definition id. A marker without such a row answers -1, just like
                      // no marker at all.
                      const int32_t key = marker->id;
                      TBDATA::CDBRow role("k_g_server.mdb", "rolescp", 0, &key, 0);
                      return Ret::integer(role.IsValid() ? role.GetInt(5) : -1);
                  })
            .doc("(marker picture) the NPC definition id of the marker's role; -1 for none"),
        M::method("GetNpcRId",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const Marker* marker = MarkerArgument(m, a);
                      // For a fixed place the id is 0 or below, so a negative answer other than -1
                      // still belongs to a marker.
                      return Ret::integer(marker ? marker->id : -1);
                  })
            .doc("(marker picture) the marker's role id; -1 for none"),
        M::method("GetNpcName",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const Marker* marker = MarkerArgument(m, a);
                      std::string name;
                      // Designations 0, 1 and 2 are joined without a separator.
                      if (marker)
                          for (int n = 0; n < 3; ++n)
                              name += ScriptTools::GetDesignation(marker->id, n);
                      return Ret::text(name);
                  })
            .doc("(marker picture) the role's three designations joined; empty for no marker"),
        M::method("SetNPCPos",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      m.SetNPCPos(int(a.toLong(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(role id, x, z) places the role's marker at a world position"),
        M::method("AddOther",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // Copies that own terminated text for the c_str calls below; they last until
                      // AddNpc has returned.
                      const std::string cls(a.text(1));
                      const std::string name(a.text(2));
                      // For a fixed place the id carries its area: -1203 / -10 is 120 in whole
                      // numbers, so -1200 to -1209 all belong to area 120.
                      m.AddNpc(int(a.toLong(0)), cls.c_str(), name.c_str(), float(a.toDouble(3)), float(a.toDouble(4)),
                               int(a.toLong(5)), false);
                      return Ret::ok();
                  })
            .doc("(id, class, name, x, z, kind) a marker: kind 1 teammate, 2 NPC of an area, 4 fixed place (id 0 or below, area = id / -10)"),
        M::method("DelOther",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int32_t id = int32_t(a.toLong(0));
                      bool announced = false;
                      // Every announcement with this id is removed, duplicates included. erase
                      // already gives the next entry, so only the other branch steps forward.
                      for (auto it = m.m_announcements.begin(); it != m.m_announcements.end();)
                          if (it->id == id)
                          {
                              it = m.m_announcements.erase(it);
                              announced = true;
                          }
                          else
                              ++it;
                      // Runs whether or not an announcement was found, so a marker that exists
                      // goes as well. The error result afterwards reports the announcement and
                      // does not mean that the removal failed.
                      m.DelNpc(id);
                      return announced ? Ret::err() : Ret::ok();
                  })
            .doc("(role id) removes the role's marker; error when the role was still announced only"),
        M::method("SetRid",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.m_nRoleId = int32_t(a.toLong(0));
                      ixprobe::getInstance()->trace(" CBigMap SetRid:[%d]\n", m.m_nRoleId);
                      return Ret::ok();
                  })
            .doc("(role id) the player's role id, for the traces"),
        M::method("Init",
                  [](CBigMap& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.Init(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(map id) loads the map's world image (nothing when it is loaded)"),
        M::method("SetCurArea", [](CBigMap& m, MemberArgs& a) { return m.ScriptSetCurArea(a); })
            .doc("(area[, view, offset x, offset y]) one argument: the world view of the area; four with view 2: the area's own view"),
        M::method("LoadingEnd",
                  [](CBigMap& m, MemberArgs&)
                  {
                      // Areas are also loaded without a journey; then the path is empty and
                      // nothing happens.
                      if (!m.m_areaPath.empty())
                          m.ChgAreaPath();
                      return Ret::ok();
                  })
            .doc("() an area was loaded: the next leg of a journey over several areas"),
        M::method("BindingEventDB", [](CBigMap& m, MemberArgs& a) { return m.BindingEventDB(a); })
            .doc("(database, table, key column, key) the player's position row that places and turns the arrow"),
        M::event("SetSrc", "(image, width, height) called on the map itself to show its image"),
        M::event("SetRolePos", "(world x, world z) called on the map itself to walk the player there; a non-zero answer shows the target mark"),
    });
    return t;
}
