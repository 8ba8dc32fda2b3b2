#pragma once
// KsMoveState (class 3): moves the character by table. At its first update
// the state's statemovedef rows become segments of the position manager's
// offset timelines, a planar move over a span in a direction and a lift
// over a span, which the state's clock then plays. GetTimes tells the
// machine the longest continuous stretch of movement, for its position
// synchronisation.
#include "ksstatebase.h"

class KsMoveState : public virtual KsStateBase
{
public:
    KsMoveState() = default;

    // Reads the rows and schedules their segments; marks the offsets set up
    // when it runs to its end.
    virtual void ReadMoveData();

    void SetupOffsets() override;
    // Rows less than 100 ms apart form one run; the longest run's distance,
    // its start and end.
    float GetTimes(int32_t* start, int32_t* end) override;

protected:
    // The statemovedef row being read; empty between reads.
    xref<TBDATA::CDBRow> m_moveRow;
};
