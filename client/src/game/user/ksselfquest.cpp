// ksSelf: quest marks over the map's NPCs, accepted tasks and campaign
// states. The marks come from the task tables of game.mdb, the player's
// level and the completed tasks; each NPC gets the first mark that applies
// (a running task's object, a task to hand in, a task on offer), or none.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/npc/ksnpc.h"
#include "gamestatic/gamestatic3d.h"
#include "ixprobe.h"
#include "ksself.h"
#include "selfitems.h"
#include "tbdata.h"
#include "toolset.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
using selfitems::longResult;

constexpr const char* kGameDb = "game.mdb";
constexpr int kNpcObjectType = 3;
constexpr int kTraceLevel = 545;
constexpr int kMarkedColumn = 22;
constexpr int kLevelGap = 10;
// Task column 9 above this packs two NPC object ids.
constexpr int kOneNpc = 10000000;

enum Mark
{
    kOfferLow = 0,
    kOffer = 1,
    kHandInLow = 2,
    kHandIn = 3,
    kObject = 4,
    kNoMark = 5
};

ksNpc* npcOf(Item* item)
{
    auto* npc = dynamic_cast<ksNpc*>(item);
    return npc && !npc->isDestroyed() ? npc : nullptr;
}

TBDATA::CDBRow taskRow(int32_t task)
{
    return TBDATA::CDBRow(kGameDb, "Task", 0, &task, 0);
}

// The NPC's mark over its head and on the big map.
void setMark(ksNpc* npc, Item* bigMap, int mark)
{
    Item* holder = npc->getParent();
    Item* info = holder ? holder->find("bodyinfo", 3) : nullptr;
    if (info && !info->isDestroyed())
    {
        script::VREFT<Item> keep(info);
        info->fun("SetTag", script::ARGS(long(mark)));
    }
    if (bigMap)
        bigMap->fun("SetTaskState", script::ARGS(long(npc->GetRoleId()), long(mark)));
}

// The first pending NPC of that object id gets the mark and leaves.
void markFirst(std::vector<ksNpc*>& pending, int objectId, Item* bigMap, int mark)
{
    auto at =
        std::find_if(pending.begin(), pending.end(), [&](ksNpc* n) { return n->GetObjId() == objectId; });
    if (at == pending.end())
        return;
    setMark(*at, bigMap, mark);
    pending.erase(at);
}
} // namespace

void ksSelf::ShowIcon()
{
    script::VREFT<ksSelf> hold(this);
    LogicMap* logic = GetItemLogicMap(this);
    if (!logic)
        return;
    const int mapType = logic->GetMapType();
    if (mapType != 2 && mapType != 3)
        return;
    if (m_NpcChars.empty())
    {
        std::vector<Item*> users;
        logic->FindUsers([](Item* item, void*) { return ksSelf::IsNpcObject(item); }, nullptr, users, false);
        for (Item* user : users)
            m_NpcChars.emplace_back(user->find("npccharacter", 3));
    }
    // Held for the whole run: the designers' scripts called below may
    // remove NPCs.
    std::vector<script::VREFT<Item>> held(m_NpcChars.begin(), m_NpcChars.end());
    std::vector<ksNpc*> npcs;
    for (const auto& item : held)
        if (ksNpc* npc = npcOf(item.get()))
            npcs.push_back(npc);
    std::vector<ksNpc*> pending = npcs;

    Item* gameUi = CGameStatic_3d::GetGameUI();
    Item* bigMap = gameUi ? gameUi->find("BigMap", 20) : nullptr;
    script::VREFT<Item> keepBigMap(bigMap);
    Window* window = getWindow();
    script::VREFT<Item> keepWindow(window);
    const int level = m_ShareDt.rolesvp.GetInt(5);

    // Running tasks.
    TBDATA::CDBTable running(kGameDb, "TaskSynData", true);
    for (int i = 0; i < running.GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = running.GetRow(i);
        if (!row)
            continue;
        const int32_t task = row->GetInt(0);
        const int state = row->GetInt(2);
        if (state == 0)
        {
            for (ksNpc* npc : npcs)
            {
                long answer = 0;
                if (!window ||
                    !longResult(window->fun("IsObjectTask", script::ARGS(long(task), long(npc->GetObjId()))),
                                answer) ||
                    answer != 1)
                    continue;
                setMark(npc, bigMap, kObject);
                pending.erase(std::remove(pending.begin(), pending.end(), npc), pending.end());
            }
        }
        else if (state == 1)
        {
            TBDATA::CDBRow def = taskRow(task);
            const int type = def.GetInt(1);
            if (!def.IsValid() || (type != 0 && type != 2 && type != 4))
                continue;
            const int mark = level - def.GetInt(17) >= kLevelGap ? kHandInLow : kHandIn;
            def.SetBOOL(kMarkedColumn, true);
            const int32_t taker = def.GetInt(9);
            if (taker > kOneNpc)
            {
                markFirst(pending, taker / 100000, bigMap, mark);
                markFirst(pending, taker % 100000, bigMap, mark);
            }
            else
                markFirst(pending, taker, bigMap, mark);
        }
    }

    long family = -1;
    if (!window || !longResult(window->fun("CheckOnFamily", script::ARGS()), family))
        family = -1;

    // Tasks on offer.
    ixprobe* probe = ixprobe::getInstance();
    for (ksNpc* npc : std::vector<ksNpc*>(pending))
    {
        const int objectId = npc->GetObjId();
        char sql[512];
        std::snprintf(sql, sizeof sql, "SELECT * FROM %s WHERE %s<=%d AND %s=%d AND %s=1 ORDER BY %s DESC",
                      "Task", "TaskConditions", level, "TaskLoadMap", objectId, "TaskCanIn", "TaskLoadMap");
        TBDATA::CDBTable offers;
        offers.Select(kGameDb, sql);
        probe->traceLevel(kTraceLevel, "处理!号 Select [%s] size=[%d]\r\n", sql, offers.GetRowCount());
        for (int i = 0; i < offers.GetRowCount(); ++i)
        {
            xref<TBDATA::CDBRow> row = offers.GetRow(i);
            if (!row)
                continue;
            const int32_t task = row->GetInt(0);
            const int type = row->GetInt(1);
            if (type != 0 && type != 2 && type != 3 && type != 4)
            {
                probe->traceLevel(kTraceLevel, "处理!号 _TaskID=[%d] _TaskType=[%d]\r\n", task, type);
                continue;
            }
            if ((type == 0 || type == 3) && m_UserTaskCompleteDt.Test(task))
            {
                probe->traceLevel(kTraceLevel, "处理!号 m_UserTaskCompleteDt _TaskID=[%d] _TaskType=[2]\r\n",
                                  task);
                continue;
            }
            TBDATA::CDBRow sync(kGameDb, "TaskSynData", 0, &task, 0);
            if (sync.IsValid() && sync.GetInt(2) < 2)
            {
                probe->traceLevel(kTraceLevel, "处理!号 _State<2 _TaskID=[%d] _State=[%d]\r\n", task,
                                  sync.GetInt(2));
                continue;
            }
            const char* before = row->GetString(15);
            if (before && *before && !m_UserTaskCompleteDt.Test(std::atoi(before)))
            {
                probe->traceLevel(kTraceLevel, "处理!号 _TaskID=[%d] TaskTremID=[%d]\r\n", task,
                                  std::atoi(before));
                continue;
            }
            if (type == 2)
            {
                if (family < 0)
                    continue;
                char open[256];
                std::snprintf(open, sizeof open, "SELECT * FROM %s WHERE %s=2 AND %s=0", "TaskSynData",
                              "TaskType", "State");
                TBDATA::CDBTable families;
                families.Select(kGameDb, open);
                if (families.GetRowCount() > 0)
                    continue;
            }
            if (type == 3 && window)
            {
                long answer = 1;
                if (longResult(window->fun("IsCampaignTask", script::ARGS(long(task))), answer) &&
                    answer == 0)
                {
                    probe->traceLevel(kTraceLevel, "处理!号 IsCampaignTask _TaskID=[%d]\r\n", task);
                    continue;
                }
            }
            probe->trace("因为_TaskID:%d，所以显示!号\n", task);
            setMark(npc, bigMap, level - row->GetInt(17) >= kLevelGap ? kOfferLow : kOffer);
            pending.erase(std::remove(pending.begin(), pending.end(), npc), pending.end());
            break;
        }
    }

    for (ksNpc* npc : pending)
        setMark(npc, bigMap, kNoMark);
}

void ksSelf::InceptTaskOK(int taskId)
{
    script::VREFT<ksSelf> hold(this);
    TBDATA::CDBRow row = taskRow(taskId);
    if (row.IsReady())
    {
        row.SetBOOL(kMarkedColumn, false);
        row.Update();
        const char* script = row.GetString(24);
        if (script && *script)
        {
            const std::string text(script);
            Toolset::RunGameScriptFun(getParent(), text.c_str());
        }
    }
    ShowIcon();
}

void ksSelf::CampaignChg(int campaignId, int state)
{
    const int32_t key = campaignId;
    TBDATA::CDBRow row(kGameDb, "Campaign", 0, &key, 0);
    if (!row.IsReady())
        return;
    const char* script = row.GetString(state == 2 ? 9 : 6);
    if (script && *script)
    {
        const std::string text(script);
        Toolset::RunGameScriptFun(getWindow(), text.c_str());
    }
    auto& states = CampaignStates();
    auto at =
        std::find_if(states.begin(), states.end(), [&](const auto& p) { return p.first == campaignId; });
    if (at != states.end())
        at->second = state;
    else
        states.emplace_back(campaignId, state);
}

std::vector<std::pair<int, int>>& ksSelf::CampaignStates()
{
    // The run's campaigns: forgotten at its end.
    static auto& states = *new std::vector<std::pair<int, int>>();
    return states;
}

namespace
{
[[maybe_unused]] const bool campaignStatesReleased =
    ksc::releaseAtRunEnd([] { ksSelf::CampaignStates().clear(); });
} // namespace

int ksSelf::CampaignState(int campaignId)
{
    for (const auto& [id, state] : CampaignStates())
        if (id == campaignId)
            return state;
    return 0;
}

int ksSelf::GetNpcObjId(int userId)
{
    LogicMap* logic = GetItemLogicMap(this);
    Item* user = logic ? logic->FindUserByID(userId) : nullptr;
    ksNpc* npc = npcOf(user ? user->find("npccharacter", 3) : nullptr);
    return npc ? npc->GetObjId() : -1;
}

bool ksSelf::IsNpcObject(Item* item)
{
    return item && item->getObjectType() == kNpcObjectType;
}
