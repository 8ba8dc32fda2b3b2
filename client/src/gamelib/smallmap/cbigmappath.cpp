// CBigMap's click-to-walk: a click in the current area walks there through
// the page's "SetRolePos"; a click into another area of the world view finds
// an area path over birthIndex (each row of an area names a neighbour in
// column 3 and the exit towards it in column 6 as "x,y", area-local), starts
// the auto-walk in the destination's scene and leads the character from exit
// to exit, one leg per "LoadingEnd".
#include <cmath>
#include <cstdio>
#include <string>

#include "cbigmap.h"
#include "game/map/mapscene.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "window.h"

namespace
{
constexpr char kClientDb[] = "k_g_clinet.mdb";

TBDATA::CDBRow AreaRow(int32_t areaId)
{
    return TBDATA::CDBRow(kClientDb, "mapareadef", 3, &areaId, 0);
}

// The birthIndex rows of an area, in the select's order.
std::vector<xref<TBDATA::CDBRow>> Exits(int areaId)
{
    char sql[96];
    std::snprintf(sql, sizeof sql, "SELECT * FROM birthIndex WHERE curAreaId=%d", areaId);
    TBDATA::CDBTable table;
    table.Select(kClientDb, sql);
    std::vector<xref<TBDATA::CDBRow>> rows;
    const int count = table.GetRowCount();
    for (int i = 0; i < count; ++i)
        if (xref<TBDATA::CDBRow> row = table.GetRow(i); row && row->IsValid())
            rows.push_back(row);
    return rows;
}
} // namespace

void CBigMap::ShowTargetAt(float x, float y)
{
    Item* mark = m_targetMark.get();
    if (!mark)
        return;
    smallmap::PlaceTrunc(mark, double(x) - mark->getWidth() / 2, double(y) - mark->getHeight() / 2);
    mark->setVisible(true);
}

// True needs both a result from the page's procedure and a non-zero value in it: a page that gives
// no answer counts as a refusal, and SetRolePos then leaves the target mark as it was.
bool CBigMap::AskSetRolePos(float worldX, float worldZ)
{
    script::ARGS args;
    args.add(double(worldX));
    args.add(double(worldZ));
    script::CFUNRESULT r = scriptprc("SetRolePos", args);
    return r.hasValue() && r.value()->to_long() != 0;
}

void CBigMap::SetRolePos(float x, float y)
{
    // Kept in pixels for ChgAreaPath, which replays the click once the path is down to its last
    // area.
    m_lastClick[0] = x;
    m_lastClick[1] = y;
    if (m_nViewMode == kAreaView)
    {
        // Pixels from the rectangle's centre, scaled to world units, plus the view's shift. With
        // m_rectPos[0] 100, m_rectSize[0] 400, 2 units per pixel, a shift of 30 and an origin of
        // 1000, a click at x 350 is 50 pixels right of the centre, so lx is 130 and wx 1130.
        // Pixels grow downwards and world z upwards, hence the minus for wz.
        const float lx = (x - (m_rectPos[0] + m_rectSize[0] / 2)) * m_unitsPerPixel[0] + m_viewOffset[0];
        const float ly = (y - (m_rectPos[1] + m_rectSize[1] / 2)) * m_unitsPerPixel[1] + m_viewOffset[1];
        const float wx = m_origin[0] + lx;
        const float wz = m_origin[2] - ly;
        if (!std::isfinite(wx) || !std::isfinite(wz))
            return;
        if (AskSetRolePos(wx, wz))
            ShowTargetAt(x, y);
        return;
    }
    if (m_nViewMode != kWorldView)
        return;
    // The rectangle holding the click (strictly inside), the nearest centre
    // first, the earlier one at equal distance.
    const AreaRect* chosen = nullptr;
    double best = 0;
    for (const AreaRect& r : m_areaRects)
    {
        if (!(r.pix[0] < x && x < r.pix[0] + r.pix[2] && r.pix[1] < y && y < r.pix[1] + r.pix[3]))
            continue;
        const double d =
            std::hypot(double(x) - (r.pix[0] + r.pix[2] / 2), double(y) - (r.pix[1] + r.pix[3] / 2));
        if (d >= 100000)
            continue;
        if (!chosen || d < best)
        {
            chosen = &r;
            best = d;
        }
    }
    if (!chosen)
        return;
    const int32_t target = chosen->area;
    const float lx = (x - (chosen->pix[0] + chosen->pix[2] / 2)) * m_unitsPerPixel[0];
    const float ly = (y - (chosen->pix[1] + chosen->pix[3] / 2)) * m_unitsPerPixel[1];
    TBDATA::CDBRow area = AreaRow(target);
    if (!area.IsValid())
        return;
    const float wx = area.GetFloat(4) + lx;
    const float wz = area.GetFloat(6) - ly;
    if (!std::isfinite(wx) || !std::isfinite(wz))
        return;
    m_areaPath.clear();
    if (target != m_nCurArea)
    {
        const int found = GetNextAreaPath({m_nCurArea}, m_nCurArea, target, m_areaPath);
        if (found > 0)
            m_areaPath.push_back(found);
    }
    // Either the click hit the current area or no usable route was found: both are asked as one
    // direct walk. A route has at least two entries, the destination in front and the current area
    // at the back.
    if (m_areaPath.size() <= 1)
    {
        if (AskSetRolePos(wx, wz))
            ShowTargetAt(x, y);
        return;
    }
    TBDATA::CDBRow destination = AreaRow(m_areaPath.front());
    if (!destination.IsValid())
        return;
    const char* sceneName = destination.GetString(2);
    Window* window = getWindow();
    Item* sceneItem = window && sceneName ? window->find(sceneName, 10) : nullptr;
    VREF asScene = sceneItem ? sceneItem->QueryInterface("MapScene") : VREF();
    auto* scene = dynamic_cast<MapScene*>(asScene.get());
    if (!scene)
        // Without the destination's scene no auto-walk is asked for; the
        // character is still led from exit to exit.
        ixprobe::getInstance()->trace("CBigMap::SetRolePos no scene item [%s] of area [%d]\n",
                                      sceneName ? sceneName : "", m_areaPath.front());
    else if (scene->AutoPathToMapPos(K3Vector2(wx, wz)) && m_targetMark)
    {
        ShowTargetAt(x, y);
        m_bTargetShown = 1;
    }
    ChgAreaPath();
}

// Depth-first search that fills path backwards, from an empty one. The level that sees to as a
// neighbour pushes it and returns its own area; each level above pushes what it got back. From 1
// over 2 to 3 this gives 3, 2 and returns 1, which SetRolePos appends. The return value doubles as
// the success flag, so area ids must be above 0; -1 means no route.
int CBigMap::GetNextAreaPath(const std::vector<int>& visited, int from, int to, std::vector<int>& path)
{
    std::vector<int> candidates;
    for (const xref<TBDATA::CDBRow>& row : Exits(from))
    {
        const int next = row->GetInt(3);
        if (next == from)
            continue;
        bool seen = false;
        for (int v : visited)
            seen = seen || v == next;
        if (seen)
            continue;
        if (next == to)
        {
            path.push_back(to);
            return from;
        }
        candidates.push_back(next);
    }
    if (candidates.empty())
        return -1;
    // Areas on the way here are closed to the deeper levels, so a route cannot run in a circle and
    // the recursion ends.
    std::vector<int> further = visited;
    further.push_back(from);
    std::vector<std::vector<int>> alternatives;
    for (int c : candidates)
    {
        const int r = GetNextAreaPath(further, c, to, path);
        if (r <= 0)
            continue;
        path.push_back(r);
        // With a single candidate the filled path is already the answer; with more, it is saved
        // and emptied so that the next candidate starts from an empty one.
        if (candidates.size() == 1)
            return from;
        alternatives.push_back(path);
        path.clear();
    }
    const std::vector<int>* shortest = nullptr;
    for (const std::vector<int>& alt : alternatives)
        if (alt.size() < 100 && (!shortest || alt.size() < shortest->size()))
            shortest = &alt;
    if (shortest)
        path = *shortest;
    return !alternatives.empty() && alternatives.size() < 100 ? from : -1;
}

// Takes one leg off the back of the path. With 3, 2, 1 the first call asks for the exit from 1 to
// 2 and leaves 3, 2; the next leaves 3; the one after replays the stored click. The early returns
// keep the path as it is.
void CBigMap::ChgAreaPath()
{
    if (m_areaPath.empty())
        return;
    if (m_areaPath.size() == 1)
    {
        SetRolePos(m_lastClick[0], m_lastClick[1]);
        return;
    }
    const int current = m_areaPath.back();
    const int next = m_areaPath[m_areaPath.size() - 2];
    std::string exit;
    bool found = false;
    for (const xref<TBDATA::CDBRow>& row : Exits(current))
        if (row->GetInt(3) == next)
        {
            const char* text = row->GetString(6);
            exit = text ? text : "";
            found = true;
        }
    if (!found)
        return;
    const std::vector<int> point = SplitStringToInts(exit, ",", 0);
    if (point.size() != 2)
        return;
    // The exit is local to the area being left, so it is added to the origin of m_nCurArea, which
    // must by now equal the path's last entry.
    TBDATA::CDBRow area = AreaRow(m_nCurArea);
    if (!area.IsValid())
        return;
    AskSetRolePos(area.GetFloat(4) + float(point[0]), area.GetFloat(6) - float(point[1]));
    m_areaPath.pop_back();
    if (!m_areaPath.empty() && m_bTargetShown)
        if (Item* mark = m_targetMark.get())
            mark->setVisible(true);
}
