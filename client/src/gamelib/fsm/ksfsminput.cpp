// KsFsm: the state inputs (direction and key input against the running
// state's input rows, the AI's requests, clears, direction clamps) and the
// report of each entered state to the operation list. Every request ends in
// one of the machine's transitions; a refusal changes nothing.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ksfsm.h"
#include "ksstatebase.h"
#include "posmgrinterface.h"
#include "toolset.h"

namespace
{
// Column of a state's row, not of an input row: Ai_Input and DClearSet compare it with m_curLevel
// and refuse a state that lies lower.
constexpr int kColLevel = 15;
// Input rows.
constexpr int kColCondition = 1;
constexpr int kColInput = 2;
constexpr int kColTarget = 3;
constexpr int kColType = 4;
constexpr int kColScript = 5;
// With 1 here the row ignores the hit window; with another value, inputs below kSkillInput need
// that window open.
constexpr int kColAnyTime = 7;
// Skill inputs pass outside the hit window and are remembered.
constexpr int kSkillInput = 10000;

void sleepFor(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// PlayAllAct pauses through this pointer. It is never null, because SetSleepFunction puts sleepFor
// back when it gets null.
void (*g_sleep)(int ms) = sleepFor;

// Empty pieces are skipped, so "3,,7," gives 3 and 7. A piece that does not begin with a number
// gives 0, as strtol does.
std::vector<int32_t> splitInts(const char* text)
{
    std::vector<int32_t> out;
    if (!text)
        return out;
    const char* p = text;
    while (*p)
    {
        while (*p == ',')
            ++p;
        if (!*p)
            break;
        const char* piece = p;
        while (*p && *p != ',')
            ++p;
        out.push_back(int32_t(std::strtol(std::string(piece, p).c_str(), nullptr, 10)));
    }
    return out;
}
} // namespace

// The result tells whether the state running after the request is in its input window, not whether
// a row matched or a switch took place.
bool KsFsm::SetInputDir(float angle)
{
    // Stored before the rows run, so a script or transition they start already sees the new
    // direction; ApplyClamp takes its angle from it.
    m_inputDir = angle;
    ProcessDirInput(angle < 360.0f ? 0 : 1);
    return m_curState ? m_curState->InInputWindow() : false;
}

// The first ready row for the input decides alone. True means that such a row was found and let
// through, even if input was blocked or its target was 0 and nothing switched.
bool KsFsm::ProcessDirInput(int inputId)
{
    if (!m_relation || !m_curState)
        return false;
    // Rows may run scripts that switch; the list is the entered state's.
    const std::vector<xref<TBDATA::CDBRow>> rows = m_inputRows;
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        if (!row || !row->IsReady() || row->GetInt(kColInput) != inputId)
            continue;
        // A closed hit window ends the search instead of trying the next row, so a later row of
        // the same input cannot step in for this one.
        if (row->GetInt(kColAnyTime) != 1 && inputId < kSkillInput && !m_curState->InHitWindow())
            return false;
        int target = row->GetInt(kColTarget);
        const int type = row->GetInt(kColType);
        const char* script = row->GetString(kColScript);
        if (script && *script)
        {
            // The script runs even while input is blocked. A result above 0 replaces the row's
            // target; no result, 0 or a negative one keeps it.
            VREF value = lml(script);
            if (value && value->to_long() > 0)
                target = int(value->to_long());
        }
        if (!m_inputBlocked && target > 0)
        {
            if (inputId >= kSkillInput)
            {
                m_skillInput[0] = inputId;
                m_skillInput[1] = target;
            }
            ApplyTransition(target, type);
        }
        return true;
    }
    return false;
}

bool KsFsm::Ai_Input(const FsmAiInput* input)
{
    if (!input)
        return false;
    xref<TBDATA::CDBRow> row;
    if (!OpenStateRow(input->index, row))
        return false;
    // An equal level passes: at m_curLevel 3 a state of level 3 is accepted and one of level 2
    // refused.
    if (row->GetInt(kColLevel) < m_curLevel)
        return false;
    // Set only after the checks, so a refused request leaves the earlier origin in place.
    m_requestedOrigin = 1;
    return RequestSwitch(input->index, input->stateParam, input->turnScale, 1.0f);
}

bool KsFsm::DClearSet(int index)
{
    if (m_database.empty())
        return false;
    int32_t roleId = m_roleId;
    TBDATA::CDBRow role("k_g_server.mdb", "rolescp", 0, &roleId, 0);
    if (!role.IsReady() || role.GetBOOL(14))
        return false;
    xref<TBDATA::CDBRow> row;
    if (!OpenStateRow(index, row) || row->GetInt(kColLevel) < m_curLevel)
        return false;
    // A state that is already running is not entered again, yet the answer is still true.
    if (index != m_curIndex)
        RequestSwitch(index, 1.0f, 1.0f, 1.0f);
    return true;
}

void KsFsm::ApplyClamp(int clampId)
{
    if (!m_posmgr || m_database.empty())
        return;
    float angle = m_posmgr->GetKeyTurn(m_inputDir);
    // One turn is added or taken off at most: 400 becomes 40, and -30 becomes 330.
    if (angle > 360.0f)
        angle -= 360.0f;
    if (angle < 0.0f)
        angle += 360.0f;
    int32_t key = clampId;
    xref<TBDATA::CDBRow> clamp(new TBDATA::CDBRow(m_database.c_str(), "clampdef", 0, &key, 0));
    if (!clamp->IsReady())
        return;
    // Kept from here on, even if no range below takes the angle.
    m_clampRow = clamp;
    const int type = clamp->GetInt(1);
    xref<TBDATA::CRelateTable> ranges = clamp->GetRelateTable("clamps");
    if (!ranges)
        return;
    std::vector<xref<TBDATA::CDBRow>> rows;
    ranges->GetRelatedRows(rows);
    for (const xref<TBDATA::CDBRow>& r : rows)
    {
        if (!r)
            continue;
        // The lower bound belongs to the range and the upper does not, so with ranges 0 to 90 and
        // 90 to 180 an angle of 90 takes the second.
        if (float(r->GetInt(2)) <= angle && angle < float(r->GetInt(3)))
        {
            ApplyTransition(r->GetInt(4), type);
            return;
        }
    }
}

void KsFsm::SetOpListState(int index)
{
    LogicMap* map = dynamic_cast<LogicMap*>(m_logicMap.get());
    if (!map || !m_opList)
        return;
    const int mapType = map->GetMapType();
    // On map type 4 any role's machine may report, subject to the user row check below; elsewhere
    // only the own role's does.
    if (!IsOwnRole() && mapType != 4)
        return;
    long value = 0;
    if (mapType == 4)
    {
        const TBDATA::CDBRow* user = UserRow();
        if (!user || user->GetInt(5) > 100)
            return;
        TBDATA::CDBTable list(m_database.c_str(), "OPList", true);
        const int count = list.GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = list.GetRow(i);
            if (!row)
                continue;
            // The search does not stop at a match, so the last row that lists the state gives the
            // value; with no match it stays 0.
            for (int32_t state : splitInts(row->GetString(6)))
                if (state == index)
                    value = row->GetInt(1);
        }
    }
    script::VREFT<Item> opList(m_opList);
    opList->scriptprc("SetOPCurState", script::ARGS(long(index), value));
}

// Runs through the tables on the calling thread, which is held for a pause after each row it
// finds.
void KsFsm::PlayAllAct(int kind)
{
    if (m_database.empty())
        return;
    if (kind == 0)
    {
        TBDATA::CDBTable states(m_database.c_str(), "statedef", true);
        const int count = states.GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = states.GetRow(i);
            if (!row)
                continue;
            // m_relation is replaced for each row before the switch. A row without relations is
            // not entered but still takes its pause.
            m_relation = row->GetRelateTable();
            if (m_relation)
                SwitchState(row->GetInt(0));
            g_sleep(100);
        }
        return;
    }
    if (kind != 1 && kind != 2)
        return;
    TBDATA::CDBTable sounds(m_database.c_str(), "effsndDef", true);
    const int count = sounds.GetRowCount();
    // With 5 rows half is 2: kind 1 runs rows 0 and 1, kind 2 runs rows 2 to 4.
    const int half = count / 2;
    const int from = kind == 1 ? 0 : half;
    const int to = kind == 1 ? half : count;
    Item* character = getParent();
    for (int i = from; i < to; ++i)
    {
        xref<TBDATA::CDBRow> row = sounds.GetRow(i);
        if (!row)
            continue;
        if (const char* script = row->GetString(1))
            Toolset::RunGameScriptFun(character, script);
        g_sleep(100);
    }
}

void KsFsm::SetSleepFunction(void (*sleepMs)(int ms))
{
    g_sleep = sleepMs ? sleepMs : sleepFor;
}
