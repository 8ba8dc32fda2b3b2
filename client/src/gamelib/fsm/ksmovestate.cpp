/*
 * Turns a state's movement rows into segments on the position manager's timelines, and sums up the
 * same rows as one longest stretch of movement. The base class's Update calls SetupOffsets on each
 * frame that doesn't end the state, and a flag keeps the rows from being scheduled again. Spans
 * are stored as fractions of the duration and become milliseconds here. GetTimes reads the rows
 * afresh, so it doesn't need the setup to have run.
 */
#include "ksmovestate.h"

#include <cmath>

#include "scriptvalue.h"
#include "userdtmgrinterface.h"

namespace
{
// statemovedef columns.
enum MoveColumn
{
    kColPlanStart = 1,
    kColPlanEnd = 2,
    kColDistance = 3,
    kColDirection = 4,
    kColUpStart = 5,
    kColUpEnd = 6,
    kColHeight = 7,
    kColDistanceKind = 9,
};
} // namespace

void KsMoveState::ReadMoveData()
{
    std::vector<xref<TBDATA::CDBRow>> rows = RelatedRows("statemovedef");
    if (!HasPosmgr())
        return;
    PosClearOffset(0);
    // A movement file supplies the other offsets.
    if (!m_moveFile.empty())
        return;
    PosClearOffset(1);
    const float d = float(m_duration);
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        m_moveRow = row;
        const int kind = row->GetInt(kColDistanceKind);
        const int32_t start = TruncMs(d * row->GetFloat(kColPlanStart));
        const int32_t end = TruncMs(d * row->GetFloat(kColPlanEnd));
        // A span whose end comes out as 0 is skipped, so a row can give a planar move, a lift or
        // both. With a duration of 1000, fractions 0.25 and 0.75 give 250 to 750 ms.
        if (end != 0)
        {
            float distance = row->GetFloat(kColDistance);
            if (kind == 1)
                distance *= m_speedSource ? m_speedSource->GetScpRate() : 1.0f;
            else if (kind == 2)
            {
                // m_moveRow holds the current row while the procedure runs. Its number multiplies
                // the distance; without a result the row's distance stands.
                script::CFUNRESULT r = RunFsmProcedure("MovePrc");
                if (r.IsCall() && r.hasValue())
                    distance *= float(r.to_scriptobject()->to_double());
            }
            PosAddPlanOff(float(start), float(end), distance, float(row->GetInt(kColDirection)));
        }
        const int32_t upStart = TruncMs(d * row->GetFloat(kColUpStart));
        const int32_t upEnd = TruncMs(d * row->GetFloat(kColUpEnd));
        if (upEnd != 0)
            PosAddUpOff(float(upStart), float(upEnd), row->GetFloat(kColHeight), true);
    }
    m_moveRow = xref<TBDATA::CDBRow>();
    m_offsetsSetUp = true;
}

void KsMoveState::SetupOffsets()
{
    if (m_offsetsSetUp)
        return;
    ReadMoveData();
    m_offsetsSetUp = true;
}

float KsMoveState::GetTimes(int32_t* start, int32_t* end)
{
    int32_t bestStart = m_duration;
    int32_t bestEnd = 0;
    float best = 0.0f;
    bool open = false;
    int32_t runStart = 0, runEnd = 0;
    float runDistance = 0.0f;
    const float d = float(m_duration);
    auto close = [&]
    {
        // Strictly greater, so the earlier of two equal runs wins and a run of distance 0 never
        // does.
        if (runDistance > best)
        {
            best = runDistance;
            bestStart = runStart;
            bestEnd = runEnd;
        }
    };
    for (const xref<TBDATA::CDBRow>& row : RelatedRows("statemovedef"))
    {
        const int32_t s = TruncMs(d * row->GetFloat(kColPlanStart));
        const int32_t e = TruncMs(d * row->GetFloat(kColPlanEnd));
        const float distance = std::fabs(row->GetFloat(kColDistance));
        // Each row is compared with the run's latest end only, so the result depends on row order.
        // Rows 0-200 (distance 1), 250-400 (2) and 600-700 (2.5) give a run 0-400 of distance 3,
        // because 250 <= 300 joins and 600 > 500 starts a new run.
        if (open && s <= runEnd + 100)
        {
            runEnd = e;
            runDistance += distance;
            continue;
        }
        if (open)
            close();
        open = true;
        runStart = s;
        runEnd = e;
        runDistance = distance;
    }
    if (open)
        close();
    if (start)
        *start = bestStart;
    if (end)
        *end = bestEnd;
    return best;
}
