#pragma once
// KsRoteState (class 9): turns the character by table. Its staterotedef
// rows become segments of the position manager's angle timeline at the
// first update, played by the state's clock; a total rotation asked for
// through SetStateParamF rescales them (it waits when asked before they
// exist). The turn is removed when the state ends or is switched away.
// Unlike the other states it leaves the planar offsets a previous state
// scheduled.
#include "ksstatebase.h"

class KsRoteState : public virtual KsStateBase
{
public:
    KsRoteState() = default;

    virtual void ReadRoteData();

    void SetupOffsets() override;
    void OnStateEnd() override;
    void OnSwitchOther() override;
    // The total rotation in radians; 0 only clears a waiting one.
    void SetStateParamF(float value) override;

    float PendingRotation() const { return m_pendingRotation; }
    bool RotationsSetUp() const { return m_rotationsSetUp; }

protected:
    // The staterotedef row being read; empty between reads.
    xref<TBDATA::CDBRow> m_roteRow;
    float m_pendingRotation = 0.0f;
    bool m_rotationsSetUp = false;
};
