#include "ksrotestate.h"

#include "posmgrinterface.h"

namespace
{
// staterotedef columns.
enum RoteColumn
{
    kColStart = 2,
    kColEnd = 3,
    kColDegrees = 4,
};

constexpr float kPi = 3.1415927f;
} // namespace

void KsRoteState::ReadRoteData()
{
    std::vector<xref<TBDATA::CDBRow>> rows = RelatedRows("staterotedef");
    if (!HasPosmgr())
        return;
    PosClearOffset(2);
    // Angle keys say where the turn stands at their time, counted from the
    // timeline's start: a segment is a key at its start holding the turn so
    // far and one at its end holding that plus the segment's angle.
    float total = 0.0f;
    const float d = float(m_duration);
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        m_roteRow = row;
        const int32_t start = TruncMs(d * row->GetFloat(kColStart) * m_timeScale);
        const int32_t end = TruncMs(d * row->GetFloat(kColEnd) * m_timeScale);
        if (end == 0)
            continue;
        const float angle = float(row->GetInt(kColDegrees)) * kPi / 180.0f;
        PosAddAngOff(float(start), total);
        total += angle;
        PosAddAngOff(float(end), total);
    }
    m_roteRow = xref<TBDATA::CDBRow>();
    m_rotationsSetUp = true;
    if (m_pendingRotation != 0.0f)
    {
        m_posmgr->SetOffScale(m_pendingRotation);
        m_pendingRotation = 0.0f;
    }
}

void KsRoteState::SetupOffsets()
{
    if (m_offsetsSetUp)
        return;
    ReadRoteData();
    m_offsetsSetUp = true;
}

void KsRoteState::OnStateEnd()
{
    KsStateBase::OnStateEnd();
    if (HasPosmgr())
        PosClearOffset(2);
}

void KsRoteState::OnSwitchOther()
{
    KsStateBase::OnSwitchOther();
    if (HasPosmgr())
        PosClearOffset(2);
}

void KsRoteState::SetStateParamF(float value)
{
    m_pendingRotation = value;
    if (value != 0.0f && m_rotationsSetUp && m_posmgr)
    {
        m_posmgr->SetOffScale(value);
        m_pendingRotation = 0.0f;
    }
}
