/*
 * Runs the common life of a character state: it reads the state's row, keeps the clock, plays the
 * act and fires the scripts. The order of calls is Init, SetRowData, OnEnterState, then Update
 * once a frame. Update moves the clock by scaled time and feeds the position manager's timelines,
 * then either reports the end to the machine or does the frame's setup, timed scripts and windows.
 * Derived states hook in through the virtual methods called on the way. The last blend id and the
 * refresh switch are shared by all states.
 */
#include "ksstatebase.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "actioninterface.h"
#include "gamelib/fsm/statescript.h"
#include "gamestatic/gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "posmgrinterface.h"
#include "prcscripttable.h"
#include "scriptvalue.h"
#include "system.h"
#include "toolset.h"
#include "userdtmgrinterface.h"
#include "util/runtables.h"

namespace
{
bool g_relationRefresh = false;
// The run's tool sets it: the next run's states bind their rows once.
[[maybe_unused]] const bool relationRefreshReleased = ksc::releaseAtRunEnd([] { g_relationRefresh = false; });
// Shared by all states, so Blend can tell that the blend a state is about to start is the one last
// started, even by another state.
int32_t g_lastBlendId = 0;

// The names are turned into ids once, during static initialisation, so calls made every frame pass
// a number and need no lookup by name.
const int kStateEnd = System::hascord("StateEnd", -1);
const int kOnReportLeave = System::hascord("OnReportLeave", -1);
const int kSendSwitch = System::hascord("SendSwitch", -1);
const int kStateBreakPrc = System::hascord("StateBreakPrc", -1);
const int kGetUserid = System::hascord("GetUserid", -1);
const int kGetActBlend = System::hascord("GetActBlend", -1);
const int kSetBlendDuration = System::hascord("SetBlendDuration", -1);
const int kGetFilePath = System::hascord("GetFilePath", -1);
const int kOffClear = System::hascord("offclear", -1);
const int kLoadMovOff = System::hascord("loadmovoff", -1);
const int kSetPlanOff = System::hascord("setplanoff", -1);
const int kSetUpOff = System::hascord("setupoff", -1);
const int kSetAngOff = System::hascord("setangoff", -1);

// Statedef columns this class reads.
enum StateColumn
{
    kColIndex = 0,
    kColKind = 2,
    kColDuration = 3,
    kColInputStart = 4,
    kColInputLength = 5,
    kColEnterScript = 6,
    kColEndScript = 7,
    kColSuccessor = 9,
    kColLeave = 10,
    kColBlendKeep = 12,
    kColHitStart = 13,
    kColHitEnd = 14,
    kColMoveFile = 16,
    kColRoteStart = 21,
    kColRoteEnd = 22,
};

ixprobe* probe()
{
    return ixprobe::getInstance();
}

const char* textOr(const char* text)
{
    return text ? text : "";
}

script::ARGS stringArgs(const std::vector<std::string>& pieces)
{
    script::ARGS args;
    for (const std::string& p : pieces)
        args.add(p.c_str());
    return args;
}
} // namespace

KsStateBase::KsStateBase() = default;

KsStateBase::~KsStateBase()
{
    m_timedScripts.clear();
    m_blends.clear();
    m_userdt = nullptr;
    m_speedSource = nullptr;
    m_posmgr = nullptr;
    m_posmgrItem = script::VREFT<Item>();
    m_actionIf = nullptr;
}

void KsStateBase::SetRelationRefresh(bool on)
{
    g_relationRefresh = on;
}

bool KsStateBase::RelationRefresh()
{
    return g_relationRefresh;
}

void KsStateBase::SetLastBlendId(int32_t id)
{
    g_lastBlendId = id;
}

int32_t KsStateBase::LastBlendId()
{
    return g_lastBlendId;
}

// The clock stands still until OnEnterState has run and the action has a model, so no script or
// movement time passes before the state can be shown.
void KsStateBase::Update(int32_t frameMs)
{
    if (!m_entered || !m_actionIf || !m_actionIf->HasModel())
        return;
    if (m_lastFrame < 0)
    {
        m_lastFrame = 1;
        m_elapsed = 0.0f;
    }
    // A scale of 0 (a hit stop held at full strength) stands the clock
    // still instead of making the frame infinitely long.
    const float s = m_timeScale > 0.0f ? float(frameMs) / m_timeScale : 0.0f;
    if (!m_paused)
    {
        // The scale divides the frame time: at a scale of 2, a 16 ms frame moves the clock by 8 ms
        // and the state plays at half speed.
        m_elapsed += s;
        m_lastFrame = frameMs;
    }
    else if (m_pauseLimit > 0)
    {
        // The pause is timed on a clock of its own, because m_elapsed does not move meanwhile.
        // With a limit of 0 or less this branch is not taken, and the state waits for a call to
        // Resume.
        m_pauseClock += s;
        if (m_pauseClock - m_pauseStart >= float(m_pauseLimit))
            Resume();
    }
    if (!m_paused)
    {
        // Whole milliseconds go to the timelines; the rest waits for the
        // next frame, so no time is lost at any frame rate.
        const float c = s + m_timeCarry;
        // With steps of 16.5 ms, the first frame sends 16 and keeps 0.5, and the second sends 17
        // and keeps 0.
        const int32_t n = TruncMs(c);
        m_timeCarry = c - float(n);
        AdvanceOffsets(n);
    }
    UpdateProgress();

    bool ended = false;
    // The state ends when the clock reaches the duration or has less than 5 ms to go: with 1000
    // ms, a clock at 996 is enough. A duration below 1 fails the first test and passes the second,
    // so such a state ends at its first update.
    if (m_duration >= 1 && TruncMs(m_elapsed) >= m_duration)
    {
        m_duration = -1;
        ended = true;
    }
    else if (float(m_duration) - m_elapsed < 5.0f)
        ended = true;
    if (ended)
    {
        // The end scripts run before the machine is told which state follows. The return keeps
        // offsets, timed scripts and windows from being handled in a frame that ended the state.
        OnStateEnd();
        OnReportLeave();
        return;
    }
    // This comes after AdvanceOffsets, so segments scheduled here get their first step in the next
    // frame.
    SetupOffsets();
    FireTimedScripts();
    UpdateRoteWindow();
    if (m_slowEnd > 0 && m_elapsed > float(m_slowEnd))
        EndSlowDown();
}

// Init has to come first, since reading the row uses the action and the position manager. The
// tables are stored before ReadStateData is called because a derived state's override may take
// entries out of them.
void KsStateBase::SetRowData(const xref<TBDATA::CDBRow>& row, const xref<TBDATA::CRelateTable>& relation,
                             PrcScriptTable* tableA, PrcScriptTable* tableB)
{
    m_pmydbrow = row;
    m_relation = relation;
    m_tableA = tableA;
    m_tableB = tableB;
    ReadStateData();
}

void KsStateBase::Init(Item* fsm, PosmgrInterface* posmgr, void* handle1, Item* action, userdtmgrinterface* userdt,
                       userdtmgrinterface* speedSource, Item* attackTarget)
{
    m_fsm = fsm;
    m_character = fsm ? fsm->getParent() : nullptr;
    m_posmgr = posmgr;
    // The position manager is held in two forms: the interface for the per-frame calls, and the
    // item for the calls made by id in the Pos methods. If the object is not an Item, the cast
    // gives null and those methods do nothing.
    m_posmgrItem = dynamic_cast<Item*>(posmgr);
    m_handle1 = handle1;
    m_action = action;
    m_actionIf = nullptr;
    if (action)
    {
        // If the action does not offer the interface, m_actionIf stays null and Update returns at
        // its first test.
        void* part = nullptr;
        if (action->QueryInterface2(ActionInterface::kId, &part) > 0)
            m_actionIf = static_cast<ActionInterface*>(part);
    }
    m_userdt = userdt;
    m_speedSource = speedSource;
    m_attackTarget = attackTarget;
}

void KsStateBase::SetInitArg5(userdtmgrinterface* userdt)
{
    m_userdt = userdt;
}

void KsStateBase::SetInitArg6(userdtmgrinterface* speedSource)
{
    m_speedSource = speedSource;
}

void KsStateBase::ReadStateData()
{
    if (!RowReady())
        return;
    TBDATA::CDBRow& row = *m_pmydbrow;
    m_stateIndex = row.GetInt(kColIndex);
    m_stateKind = row.GetInt(kColKind);
    m_duration = row.GetInt(kColDuration);
    // The row gives its times as fractions of the duration, so the duration is read first. A leave
    // point of 0.75 in a state of 800 ms becomes 600.
    const float d = float(m_duration);
    m_leavePoint = TruncMs(d * row.GetFloat(kColLeave));
    m_inputStart = TruncMs(d * row.GetFloat(kColInputStart));
    m_inputLength = TruncMs(d * row.GetFloat(kColInputLength));
    m_roteStart = TruncMs(d * row.GetFloat(kColRoteStart));
    m_roteEnd = TruncMs(d * row.GetFloat(kColRoteEnd));
    const float hitStart = d * row.GetFloat(kColHitStart);
    // A hit bound is stored only when positive; otherwise the member keeps its value, and
    // InHitWindow takes two negative bounds as no window at all.
    if (hitStart > 0.0f)
        m_hitStart = TruncMs(hitStart);
    const float hitEnd = d * row.GetFloat(kColHitEnd);
    if (hitEnd > 0.0f)
        m_hitEnd = TruncMs(hitEnd);
    m_moveFile = textOr(row.GetString(kColMoveFile));
    if (!m_moveFile.empty() && m_action)
    {
        script::CFUNRESULT r = m_action->fun(kGetFilePath, script::ARGS(m_moveFile.c_str()));
        if (HasPosmgr() && r.IsCall() && r.hasValue())
        {
            std::string path(r.to_scriptobject()->to_string().str());
            // The timelines are cleared before the file is loaded, as clearing afterwards would
            // remove what it supplied. If the action gives no path, they are left alone.
            PosClearOffset(2);
            PosClearOffset(0);
            PosClearOffset(1);
            PosLoadMovDesc(path.c_str());
        }
    }
    ReadEffSndData();
}

// The time scale is stored before PlayStateAct, which passes it to the action. The state counts as
// entered even when its row is not ready; it then has no entry script but is still updated. An
// enter time of 0 stands for the current game time.
void KsStateBase::OnEnterState(float timeScale, int64_t enterTime)
{
    const uintptr_t fsmNumber = uintptr_t(m_fsm.get());
    probe()->traceLevel(60055, "Statebase::OnEnterState 当前执行动作ID:[%d] KsFsm = [%d]\n", m_stateIndex,
                        int(fsmNumber));
    m_enterTime = enterTime == 0 ? CGameStatic::GetGameTime() : enterTime;
    m_timeScale = timeScale;
    PlayStateAct();
    m_entered = true;
    if (!RowReady())
    {
        probe()->traceLevel(60055, "!m_pmydbrow->IsReady() KsFsm = [%d]\n", int(fsmNumber));
        return;
    }
    const std::string script = textOr(m_pmydbrow->GetString(kColEnterScript));
    probe()->traceLevel(60055, "Statebase::OnEnterState 当前执行动作ID:[%d], 执行脚本:[%s] KsFsm = [%d]\n",
                        m_stateIndex, script.c_str(), int(fsmNumber));
    if (m_userdt && m_character && m_character->getObjectType() == 1)
        m_userdt->Reserved8(4, 1);
    ExecuteScript(script.c_str());
}

// The machine hears of the end first, then the row's end script runs, then the timed scripts
// marked for the end. Without a ready row the script text is empty, and the other two steps still
// happen.
void KsStateBase::OnStateEnd()
{
    if (m_fsm)
        CallFsm(kStateEnd, script::ARGS(long(m_stateIndex)));
    const std::string script = RowReady() ? textOr(m_pmydbrow->GetString(kColEndScript)) : "";
    probe()->traceLevel(60055, "Statebase::OnStateEnd 当前结束动作ID:[%d], 执行脚本:[%s] KsFsm = [%d]\n",
                        m_stateIndex, script.c_str(), int(uintptr_t(m_fsm.get())));
    ExecuteScript(script.c_str());
    FireEndScripts();
}

// Runs the marked scripts whether or not their time has come, and even if they ran before, so the
// effect rows can use the mark for clean-up.
void KsStateBase::FireEndScripts()
{
    for (KsTimedScript& t : m_timedScripts)
    {
        if (!t.onEnd)
            continue;
        Toolset::RunGameScriptFun(m_character.get(), t.script.c_str());
        t.count += 1;
        t.next = AddMs(t.next, t.interval);
    }
}

// Passes the machine this state's index and the successor from GetRowCol9, which is never 0.
void KsStateBase::OnReportLeave()
{
    if (!m_fsm)
        return;
    script::ARGS args;
    args.add(long(m_stateIndex));
    args.add(long(GetRowCol9()));
    args.add(long(0));
    CallFsm(kOnReportLeave, args);
}

// Being switched away is not the same as ending: the machine gets SendSwitch and StateBreakPrc,
// and the row's end script is left out except for the states tested below.
void KsStateBase::OnSwitchOther()
{
    probe()->traceLevel(60054, "Statebase::OnSwitchOther 当前状态:[%d]\n", m_stateIndex);
    probe()->trace("Statebase::OnSwitchOther 当前状态:[%d]\n", m_stateIndex);
    if (m_fsm)
    {
        CallFsm(kSendSwitch, script::ARGS(long(m_stateIndex)));
        CallFsm(kStateBreakPrc, script::ARGS(long(m_stateIndex)));
    }
    // These four states go through the full end handling as well. The call is virtual, so a
    // derived state's OnStateEnd runs too.
    if (m_stateIndex == 41 || m_stateIndex == 42 || m_stateIndex == 74 || m_stateIndex == 75)
        OnStateEnd();
    FireEndScripts();
}

void KsStateBase::PlayStateAct()
{
    if (!m_actionIf)
        return;
    // The interface takes the row's reference it is handed.
    TBDATA::CDBRow* row = m_pmydbrow.get();
    if (row)
        row->AddRef();
    m_actionIf->Set_Act(row, m_timeScale);
}

// Splits the text into entries and sends each, in order, to the target its kind selects: 2 the
// machine, 3 the character, 4 the character's parent, 5 an item found through the character, 6 an
// item found through the machine's group. An entry whose target is missing is skipped and the rest
// still run.
void KsStateBase::ExecuteScript(const char* text)
{
    if (!text)
        return;
    if (m_printFlag)
        probe()->trace("KsStateBase::ExecuteScript  执行脚本%s\n", text);
    // The entries point into this copy: a call may change the row.
    const std::string copy(text);
    std::vector<ksc::fsm::StateScriptEntry> entries;
    ksc::fsm::ParseStateScript(copy.c_str(), entries);
    for (const ksc::fsm::StateScriptEntry& e : entries)
    {
        probe()->traceLevel(60054, "Statebase::ExecuteScript 数据库里定义脚本函数myscript=%d\n", e.id);
        if (e.kind == 1)
        {
            // The state itself has no script methods.
            probe()->trace("Statebase::ExecuteScript 状态自身没有脚本函数:[%.*s]\n", int(e.name.size()),
                           e.name.data());
            continue;
        }
        if (!m_fsm)
            continue;
        Item* target = nullptr;
        switch (e.kind)
        {
        case 2:
            target = m_fsm.get();
            break;
        case 3:
            target = m_character.get();
            break;
        case 4:
            target = m_character ? m_character->getParent() : nullptr;
            break;
        case 5:
        {
            if (e.fields != 4 || !m_character)
                continue;
            Item* item = m_character->find(std::string(e.item).c_str(), 0);
            if (!item)
                continue;
            script::VREFT<Item> keep(item);
            const script::ARGS args = stringArgs(ksc::fsm::SplitScriptArgs(e.args));
            // The native member first; the item's procedure of that name
            // runs once, either way.
            script::CLALLFUNEXDATA extra;
            // Without the deferral, fun could run the item's procedure itself and the scriptprc
            // call below would run it a second time.
            extra.deferProcedure = true;
            extra.deferFor = item;
            script::CFUNRESULT r = item->fun(e.id, args, &extra);
            // The procedure is run here if no native member was called, if it was deferred, or if
            // no value came back.
            if (!r.IsCall() || r.isDeferred() || !r.hasValue())
                item->scriptprc(std::string(e.name).c_str(), args);
            continue;
        }
        case 6:
        {
            if (e.fields != 4)
                continue;
            script::CFUNRESULT id = CallFsm(kGetUserid, script::ARGS());
            // The user id goes on as the last argument: "a,b" with id 12 becomes "a,b,12". The
            // comma is added even when no id is returned.
            std::string all(e.args);
            all += ',';
            all += (id.IsCall() && id.hasValue()) ? id.to_scriptobject()->to_string().str() : "";
            Item* group = m_fsm->getGroup();
            Item* item = group ? group->find(std::string(e.item).c_str(), 0) : nullptr;
            if (!item)
                continue;
            script::VREFT<Item> keep(item);
            item->fun(e.id, stringArgs(ksc::fsm::SplitScriptArgs(all)));
            continue;
        }
        default:
            continue;
        }
        if (!target)
            continue;
        script::VREFT<Item> keep(target);
        // Fewer than three fields means the entry has no argument text, so the function is called
        // without arguments.
        if (e.fields < 3)
            target->fun(e.id, script::ARGS());
        else
            target->fun(e.id, stringArgs(ksc::fsm::SplitScriptArgs(e.args)));
    }
}

// State 1 is the fallback, both for a row that is not ready and for a successor of 0.
int32_t KsStateBase::GetRowCol9()
{
    if (!RowReady())
        return 1;
    const int32_t next = m_pmydbrow->GetInt(kColSuccessor);
    return next != 0 ? next : 1;
}

// A leave point of 0 means the state can't be left early. Otherwise the point itself counts, so
// 600 allows leaving from 600 ms on.
bool KsStateBase::CanLeave()
{
    return m_leavePoint > 0 && m_elapsed >= float(m_leavePoint);
}

// A negative start leaves input open throughout. With a positive start it is also open while the
// clock still reads exactly 0. Beyond that both bounds are exclusive: start 200 and length 300
// accept input after 200 and before 500 ms.
bool KsStateBase::InInputWindow()
{
    if (m_inputStart < 0)
        return true;
    if (m_elapsed == 0.0f && m_inputStart > 0)
        return true;
    return float(m_inputStart) < m_elapsed && m_elapsed < float(m_inputStart) + float(m_inputLength);
}

int32_t KsStateBase::GetStateIndex()
{
    return m_stateIndex;
}

int32_t KsStateBase::GetStateKind()
{
    return m_stateKind;
}

// The numbers are the states to refuse: "3,5" makes AcceptsNext return false for 3 and 5 and true
// for others. An empty or null text clears the list, so every state is accepted.
void KsStateBase::ParseNextList(const char* text)
{
    m_denyList.clear();
    if (!text || !*text)
        return;
    m_denyList = SplitStringToInts(text, ",", 0);
}

bool KsStateBase::AcceptsNext(int32_t stateIndex)
{
    for (int32_t denied : m_denyList)
        if (denied == stateIndex)
            return false;
    return true;
}

int32_t KsStateBase::GetElapsed()
{
    return TruncMs(m_elapsed);
}

// Returns -1 once Update has seen the clock reach the duration, so a caller that needs the real
// length must ask before then.
int32_t KsStateBase::GetDuration()
{
    return m_duration;
}

// Clears what an earlier state scheduled. Kind 1 is kept when there is a movement file, because
// ReadStateData has already loaded it. Without a position manager the flag stays unset and the
// next update tries again.
void KsStateBase::SetupOffsets()
{
    if (m_offsetsSetUp || !HasPosmgr())
        return;
    PosClearOffset(0);
    if (m_moveFile.empty())
        PosClearOffset(1);
    m_offsetsSetUp = true;
}

// The rows are gathered before the caller walks them, so a caller may run scripts or select
// another relation in its loop. A missing relation gives an empty list, and invalid rows are left
// out.
std::vector<xref<TBDATA::CDBRow>> KsStateBase::RelatedRows(const char* relation) const
{
    std::vector<xref<TBDATA::CDBRow>> rows;
    if (!m_relation || !m_relation->SelectRelate(relation))
        return rows;
    const int count = m_relation->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = m_relation->GetDbRow(i);
        if (row && row->IsValid())
            rows.push_back(row);
    }
    return rows;
}

void KsStateBase::ReadEffSndData()
{
    if (g_relationRefresh && m_pmydbrow)
        m_pmydbrow->ReSetRelate("stateeffdef");
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("stateeffdef"))
    {
        KsTimedScript t;
        t.onEnd = row->GetInt(4) != 0;
        const float at = float(m_duration) * row->GetFloat(2);
        // FireTimedScripts ignores times of 0 or less, so an effect placed at the very start is
        // moved to 1 ms; otherwise it would not fire.
        t.next = at < 1.0f ? 1 : TruncMs(at);
        t.count = 0;
        t.interval = row->GetInt(3);
        t.script = textOr(row->GetString(1));
        m_timedScripts.push_back(std::move(t));
    }
}

// The duration must have been read before this. A start or end that comes out as 0 has no effect,
// because Blend acts only on times above 0.
void KsStateBase::ReadBlendData()
{
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("relBlenddef"))
    {
        if (!row->IsReady())
            continue;
        KsBlendEntry b;
        b.id = row->GetInt(0);
        b.start = TruncMs(float(m_duration) * row->GetFloat(1));
        b.end = TruncMs(float(m_duration) * row->GetFloat(2));
        b.value = row->GetFloat(3);
        b.flag = row->GetBOOL(4) ? 1 : 0;
        m_blends.push_back(b);
    }
}

// Each entry fires at most once per frame. The loop holds references into m_timedScripts, so a
// script run from here must not add entries to it.
void KsStateBase::FireTimedScripts()
{
    for (KsTimedScript& t : m_timedScripts)
    {
        if (t.next > 0 && m_elapsed >= float(t.next))
        {
            Toolset::RunGameScriptFun(m_character.get(), t.script.c_str());
            t.count += 1;
            t.next = AddMs(t.next, t.interval);
        }
    }
}

void KsStateBase::Blend()
{
    if (!m_fsm)
        return;
    script::CFUNRESULT r = CallFsm(kGetActBlend, script::ARGS());
    const float current = (r.IsCall() && r.hasValue()) ? float(r.to_scriptobject()->to_double()) : 0.0f;
    // Early in the state the blend is set to 0 unless the machine reports 0.1. With a duration of
    // 1000 this covers the time between 100 and 200 ms; with 500 or less the span is empty.
    if (current != 0.1f && m_elapsed > 100.0f && m_elapsed < float(m_duration / 5))
    {
        script::ARGS none;
        none.add(0.0);
        none.add(long(0));
        CallFsm(kSetBlendDuration, none);
    }
    for (KsBlendEntry& b : m_blends)
    {
        if (b.start > 0 && m_elapsed > float(b.start))
        {
            // When this blend was also the last one started and the origin row asks to keep it,
            // the loop stops. The entry stays armed, and the entries after it are not looked at in
            // this pass.
            if (g_lastBlendId == b.id && m_relation)
            {
                xref<TBDATA::CDBRow> origin = m_relation->GetOriDBRow();
                if (origin && origin->GetBOOL(kColBlendKeep))
                    break;
            }
            g_lastBlendId = b.id;
            script::ARGS args;
            args.add(double(b.value));
            args.add(long(b.flag));
            CallFsm(kSetBlendDuration, args);
            // The -1 makes the start go out once. Only one branch runs per pass, so the matching
            // end is sent in a later call at the earliest.
            b.start = -1;
        }
        else if (b.end > 0 && m_elapsed > float(b.end))
        {
            script::ARGS none;
            none.add(0.0);
            none.add(long(0));
            CallFsm(kSetBlendDuration, none);
            b.end = -1;
        }
    }
}

void KsStateBase::UpdateProgress()
{
    if (!m_actionIf)
        return;
    // A state without a duration (or one that has reported its end) holds
    // its act at the last frame.
    m_progress = m_duration > 0 ? m_elapsed / float(m_duration) : 1.0f;
    m_actionIf->UpdateAct(m_progress);
}

void KsStateBase::AdvanceOffsets(int32_t ms)
{
    if (!m_posmgr || ms <= 0)
        return;
    m_posmgr->UpdateOffset(ms);
    m_posmgr->ApplyOffset(m_offsetScaleA, m_offsetScaleB, m_offsetScaleC);
}

// Reports no movement: a distance of 0 and a start at the duration with an end at 0, the same
// answer KsMoveState gives when it has no rows.
float KsStateBase::GetTimes(int32_t* start, int32_t* end)
{
    if (start)
        *start = m_duration;
    if (end)
        *end = 0;
    return 0.0f;
}

// A slow-down in progress is not replaced, which also keeps the slowed scale from being saved as
// the normal one. The end is set on the state's own clock, so 200 ms at a scale of 2 take about
// 400 ms of frame time.
void KsStateBase::SetSlowDown(int32_t ms, float timeScale)
{
    if (m_slowEnd >= 1)
        return;
    m_slowEnd = TruncMs(m_elapsed + float(ms));
    m_savedTimeScale = m_timeScale;
    m_timeScale = timeScale;
}

// Puts back the scale from before the slow-down, so a scale set meanwhile through SetTimeScale is
// lost. The -1 allows the next slow-down.
void KsStateBase::EndSlowDown()
{
    m_timeScale = m_savedTimeScale;
    m_slowEnd = -1;
}

bool KsStateBase::InHitWindow()
{
    if (m_hitStart < 0 && m_hitEnd < 0)
        return true;
    // The window opens 1 ms early and excludes its end: bounds of 200 and 300 accept a clock from
    // 199 up to just under 300.
    return m_elapsed + 1.0f >= float(m_hitStart) && m_elapsed < float(m_hitEnd);
}

void KsStateBase::SetTimeScale(float timeScale)
{
    m_timeScale = timeScale;
}

void KsStateBase::SetStateParamF(float value)
{
    (void)value;
}

// Pausing again while paused starts the limit afresh, since both pause times are taken from the
// clock, which has not moved.
void KsStateBase::Pause(int32_t ms)
{
    m_paused = true;
    m_pauseLimit = ms;
    m_pauseStart = m_elapsed;
    m_pauseClock = m_elapsed;
}

void KsStateBase::Resume()
{
    m_paused = false;
    if (m_pauseLimit > 0)
    {
        m_pauseLimit = -1;
        m_pauseClock = -1.0f;
    }
    // The clock goes back to where Pause found it, so call this only after a Pause.
    m_elapsed = m_pauseStart;
}

// Both ends of the window count as inside. Before it the mode is left as it was; after it the mode
// is set to 0 on every update.
void KsStateBase::UpdateRoteWindow()
{
    if (!m_posmgr)
        return;
    if (float(m_roteStart) <= m_elapsed && m_elapsed <= float(m_roteEnd))
        m_posmgr->SetRoteMode(1);
    else if (m_elapsed >= float(m_roteEnd))
        m_posmgr->SetRoteMode(0);
}

float KsStateBase::GetProgress()
{
    return m_progress;
}

void KsStateBase::SetOffsetScales(float a, float b, float c)
{
    m_offsetScaleA = a;
    m_offsetScaleB = b;
    m_offsetScaleC = c;
}

// Without a machine the result is CFUN_NORUN. Callers that need a value test IsCall and hasValue
// and fall back to a default.
script::CFUNRESULT KsStateBase::CallFsm(int id, const script::ARGS& args)
{
    if (!m_fsm)
        return script::CFUN_NORUN;
    script::VREFT<Item> keep(m_fsm);
    return m_fsm->fun(id, args);
}

// The procedure gets the state index as its single argument, so one procedure can serve several
// states.
script::CFUNRESULT KsStateBase::RunFsmProcedure(const char* name)
{
    if (!m_fsm)
        return script::CFUN_NORUN;
    script::VREFT<Item> keep(m_fsm);
    return m_fsm->scriptprc(name, script::ARGS(long(m_stateIndex)));
}

namespace
{
// Calls for a missing position manager are dropped here, so the Pos methods need no check of their
// own.
void callPosmgr(const script::VREFT<Item>& posmgr, int id, const script::ARGS& args)
{
    if (posmgr)
        posmgr->fun(id, args);
}

script::ARGS numbers(std::initializer_list<double> values)
{
    script::ARGS args;
    for (double v : values)
        args.add(v);
    return args;
}
} // namespace

void KsStateBase::PosClearOffset(int kind)
{
    callPosmgr(m_posmgrItem, kOffClear, script::ARGS(long(kind)));
}

void KsStateBase::PosLoadMovDesc(const char* path)
{
    callPosmgr(m_posmgrItem, kLoadMovOff, script::ARGS(path));
}

// The times are milliseconds from the start of the state, and the direction is in degrees.
void KsStateBase::PosAddPlanOff(float startMs, float endMs, float length, float angleDeg)
{
    callPosmgr(m_posmgrItem, kSetPlanOff, numbers({startMs, endMs, length, angleDeg}));
}

void KsStateBase::PosAddUpOff(float startMs, float endMs, float height, bool flag)
{
    script::ARGS args = numbers({startMs, endMs, height});
    args.add(long(flag ? 1 : 0));
    callPosmgr(m_posmgrItem, kSetUpOff, args);
}

// Takes radians, unlike PosAddPlanOff, and sets a key at one moment, not a span. A turn of 90
// degrees is passed as about 1.571.
void KsStateBase::PosAddAngOff(float timeMs, float angleRad)
{
    callPosmgr(m_posmgrItem, kSetAngOff, numbers({timeMs, angleRad}));
}
