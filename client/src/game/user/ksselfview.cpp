// ksSelf: tips by id, the death interface and watching a living teammate
// while dead. Everything here goes through script items of the interface
// and the camera that the designers' pages create, found by name each time;
// a missing item, variable, row or failed call ends the step early.
#include <cstdint>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksself.h"
#include "qfxnativeobjects.h"
#include "selfitems.h"
#include "viewrig.h"
#include "window.h"

namespace
{
constexpr int kTipDepth = 10;
constexpr int kDeadUiDepth = 50;
constexpr int kTeamInfoDepth = 20;
constexpr int kDeadTip = 11035;
constexpr int kLostTip = -30000;
// ViewBattle reads this column from the character's own row and from a teammate's rolescp row and
// compares the two, so it must mean the same in both.
constexpr int kAreaColumn = 9;
constexpr int kDeadColumn = 14;

using selfitems::inWindow;
using selfitems::itemVar;
using selfitems::longResult;

TBDATA::CDBRow roleRow(int32_t roleId)
{
    return TBDATA::CDBRow(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
}

// Whether the camera has its free mode: the handle GetModeIf(0) answers
// resolves to the mode's interface.
bool hasCameraMode(Item* camera)
{
    long handle = 0;
    if (!longResult(camera->fun("GetModeIf", script::ARGS(0L)), handle))
        return false;
    // A handle alone is not enough; the table must still resolve it to the wanted interface type,
    // otherwise the mode counts as missing.
    return qfx::NativeObjectTable::instance().find(handle, VViewRig::kCcFreeType) != nullptr;
}

void changeArea(Item* group, int32_t area)
{
    if (!group)
        return;
    // The group changes first, then its sub-items are told the same area.
    group->fun("chgArea", script::ARGS(long(area)));
    group->funtoallsub("MyChgArea", script::ARGS(long(area)), nullptr, 0);
}
} // namespace

void ksSelf::ShowTipById(int id)
{
    // Negative ids above -30000 are no tips: they show the fallback tip.
    if (id >= -29999 && id <= -1)
    {
        // Traced before the id is replaced, so the trace keeps the wrong id. For example -5 is
        // traced and then shown as -30000, while -30000 itself, -40019, 0 and positive ids pass
        // unchanged.
        ixprobe::getInstance()->trace("-----> 错误ID:%d\n", id);
        id = kLostTip;
    }
    if (Item* tips = inWindow(this, "UITipManager", kTipDepth))
    {
        script::VREFT<Item> keep(tips);
        tips->fun("ShowTipFromId", script::ARGS(long(id)));
    }
}

void ksSelf::ShowTipByIdText(int id, const char* text)
{
    if (Item* tips = inWindow(this, "UITipManager", kTipDepth))
    {
        script::VREFT<Item> keep(tips);
        script::ARGS args(long{id});
        // A null text is shown as an empty one. Unlike ShowTipById, this method does not replace
        // any id.
        args.add(text ? text : "");
        tips->fun("ShowTipFromId", args);
    }
}

// The tip and the revive page do not depend on each other: when one is missing an alert is shown
// and the next step still runs. The camera step at the end needs both the position row and the
// window, and is left out quietly without them.
void ksSelf::DeadUi(int reason)
{
    script::VREFT<ksSelf> hold(this);
    if (Item* tips = inWindow(this, "UITipManager", kDeadUiDepth))
    {
        script::VREFT<Item> keep(tips);
        tips->fun("ShowTipFromId", script::ARGS(long(kDeadTip)));
    }
    else
        alert("找不到 UITipManager!");
    if (Item* revive = inWindow(this, "VRevivify_Logic", kDeadUiDepth))
    {
        script::VREFT<Item> keep(revive);
        revive->fun("ShouldBuyGoods", script::ARGS(long(reason)));
    }
    else
        alert("ksSelf::Dead 找不到VRevivify_Logic");
    const int32_t role = m_RoleId;
    TBDATA::CDBRow pos(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 0);
    if (!pos.IsValid())
        return;
    Window* window = getWindow();
    if (!window)
        return;
    script::ARGS at;
    // Columns 1 to 3 become the three arguments of DeadCam, in that order.
    for (int column = 1; column <= 3; ++column)
        at.add(double(pos.GetFloat(column)));
    window->fun("DeadCam", at);
}

void ksSelf::ViewBattle()
{
    TBDATA::CDBRow* scp = ReadyScp();
    if (!scp)
        return;
    script::VREFT<ksSelf> hold(this);
    const int32_t ownArea = scp->GetInt(kAreaColumn);
    LogicMap* map = GetItemLogicMap(this);
    if (!map)
        return;
    script::VREFT<Item> keepMap(map);
    Item* parent = getParent();
    Item* camera = itemVar(parent, "__cam");
    if (!camera)
        return;
    script::VREFT<Item> keepParent(parent);
    script::VREFT<Item> keepCamera(camera);
    std::vector<int> ids;
    std::vector<Item*> items;
    map->getTeammate(m_RoleId, ids, items);
    // With no teammates at all the camera goes back to the player, and 0 records that nobody is
    // watched.
    if (ids.empty())
    {
        camera->fun("SetChar", script::ARGS(static_cast<script::ScriptObject*>(this)));
        g_ViewBattleRoleId = 0;
        return;
    }
    int chosen = 0;
    Item* mate = ViewBattleSort(ids, &chosen);
    // There are teammates, but the walk found none to watch. The camera then takes the parent's
    // Action item, or 0 when that is missing or destroyed.
    if (!mate || chosen == 0)
    {
        Item* action = parent ? parent->find("Action", 0) : nullptr;
        script::ARGS args;
        if (action && !action->isDestroyed())
            args.add(static_cast<script::ScriptObject*>(action));
        else
            args.add(0L);
        camera->fun("SetChar", args);
        g_ViewBattleRoleId = 0;
        return;
    }
    // The choice has not changed, so area and camera stay as they are.
    if (chosen == g_ViewBattleRoleId)
        return;
    script::VREFT<Item> keepMate(mate);
    int32_t oldArea = ownArea;
    // The area being left is that of the teammate watched so far, or the player's own when nobody
    // is watched. It must be read before g_ViewBattleRoleId takes the new id below.
    if (g_ViewBattleRoleId != 0)
    {
        TBDATA::CDBRow watched = roleRow(g_ViewBattleRoleId);
        if (!watched.IsValid())
            return;
        oldArea = watched.GetInt(kAreaColumn);
    }
    g_ViewBattleRoleId = chosen;
    long newArea = 0;
    if (!longResult(mate->fun("GetAreaID", script::ARGS()), newArea) || newArea < 0)
        return;
    Item* bodyphy = itemVar(parent, "bodyphy");
    if (!bodyphy)
        return;
    script::VREFT<Item> keepBody(bodyphy);
    bodyphy->fun("setg", script::ARGS(0L));
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    // Going from a teammate in area 3 to one in area 5 changes the area and later calls
    // OnEndLoading; with both in area 3 just the camera target changes.
    const bool moved = int32_t(newArea) != oldArea;
    if (moved)
        changeArea(group, int32_t(newArea));
    bool mode = hasCameraMode(camera);
    // SetCam is tried once to bring the mode up, then the mode is looked for again. Without it the
    // method ends before the camera gets its new target.
    if (!mode)
    {
        if (parent)
            parent->fun("SetCam", script::ARGS(0L, 1L));
        mode = hasCameraMode(camera);
    }
    if (!mode)
        return;
    camera->fun("SetChar", script::ARGS(static_cast<script::ScriptObject*>(mate)));
    // Pairs with changeArea above and comes after SetChar, so the group hears of the end of
    // loading once the camera has its new target.
    if (moved && group)
        group->fun("OnEndLoading", script::ARGS());
}

// Finds the next living teammate, starting with the captain and then following GetNextId.
// m_ViewRoleId keeps the place between calls, with -1 for a walk not yet begun. Of ids just the
// size is used, as the limit on steps. With three ids, captain 7 dead, 9 dead and 4 alive, the
// passes try 7, 9 and 4; the next call goes on after 4.
Item* ksSelf::ViewBattleSort(const std::vector<int>& ids, int* roleId)
{
    int unused = 0;
    int& chosen = roleId ? *roleId : unused;
    // Set to 0 at once, so the early returns leave the caller with "nobody chosen".
    chosen = 0;
    LogicMap* map = GetItemLogicMap(this);
    if (!map)
        return nullptr;
    const size_t n = ids.size();
    Window* window = getWindow();
    long captainId = 0;
    if (!window || !longResult(window->fun("GetCaptainId", script::ARGS()), captainId))
        return nullptr;
    const int32_t c = int32_t(captainId);
    if (!roleRow(c).IsValid())
        return nullptr;
    Item* info = inWindow(this, "VManInfo_logic", kTeamInfoDepth);
    Item* order = itemVar(info, "_posmgr");
    if (!order)
        return nullptr;
    script::VREFT<Item> keepOrder(order);
    int32_t cur = c;
    for (size_t pass = 0; pass < n; ++pass)
    {
        const bool last = pass + 1 == n;
        Item* captain = nullptr;
        // The player leads: the walk starts after the player.
        if (m_RoleId == c && cur == c && m_ViewRoleId == -1)
            m_ViewRoleId = c;
        else
            captain = map->FindUserByID(c);
        if (m_ViewRoleId == -1 && captain)
        {
            TBDATA::CDBRow row = roleRow(c);
            if (row.IsValid())
            {
                // The place is stored even if the captain turns out to be dead, so the next pass
                // moves on to the member after the captain.
                m_ViewRoleId = cur;
                if (!row.GetBOOL(kDeadColumn))
                {
                    chosen = c;
                    return captain;
                }
            }
        }
        else if (m_ViewRoleId > 0)
        {
            long next = 0;
            // After a failed call, or a member without a row below, m_ViewRoleId is unchanged, so
            // the next pass asks again from the same member.
            if (!longResult(order->fun("GetNextId", script::ARGS(long(m_ViewRoleId))), next))
                continue;
            cur = int32_t(next);
            TBDATA::CDBRow row = roleRow(cur);
            if (!row.IsValid())
                continue;
            m_ViewRoleId = cur;
            if (!row.GetBOOL(kDeadColumn))
            {
                chosen = cur;
                // The member may have no item in this map; then the id is set but the result is
                // null, which is why ViewBattle tests both.
                return map->FindUserByID(cur);
            }
            if (last)
                return nullptr;
        }
        else if (last)
            return nullptr;
    }
    return nullptr;
}

void ksSelf::ResetVBCam()
{
    TBDATA::CDBRow* scp = ReadyScp();
    LogicMap* map = GetItemLogicMap(this);
    if (!scp || !map)
        return;
    script::VREFT<ksSelf> hold(this);
    const int32_t cur = map->GetCurArea();
    const int32_t own = scp->GetInt(kAreaColumn);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    Item* group = getGroup();
    script::VREFT<Item> keepGroup(group);
    // The map's current area differs from the character's own after watching someone elsewhere;
    // the group is then moved back and setg, which ViewBattle called with 0, is called with -30.
    if (cur != own)
    {
        changeArea(group, own);
        Item* bodyphy = itemVar(parent, "bodyphy");
        if (!bodyphy)
            return;
        script::VREFT<Item> keepBody(bodyphy);
        bodyphy->fun("setg", script::ARGS(-30L));
    }
    if (Item* camera = itemVar(parent, "__cam"))
    {
        script::VREFT<Item> keep(camera);
        camera->fun("ResetCurCam", script::ARGS(static_cast<script::ScriptObject*>(parent)));
    }
    // With 0 stored, the next ViewBattle starts from the character's own area and accepts any
    // teammate as a new choice. m_ViewRoleId is left alone, so its walk continues where it
    // stopped.
    g_ViewBattleRoleId = 0;
    if (cur != own && group)
        group->fun("OnEndLoading", script::ARGS());
}
