/*
 * Samples a body's position, heading and action relative to where it started, and writes the
 * samples as text. Bind comes first, then Start, which takes the origin that Record measures from.
 * The start time doubles as the recording flag: Stop clears it, while the samples stay for Save.
 * Each list grows only on a change of its own value, so the lists differ in length and times.
 */
#include "behavior/actseqrec.h"

#include <cmath>
#include <cstdio>

#include "fsminterface.h"
#include "physbody.h"
#include "qfxdiskname.h"

namespace
{
constexpr float kMinChange = 0.01f;
}

ActSeqRec::~ActSeqRec() = default;

bool ActSeqRec::Bind(IPhysics4Game* positionObject, FsmInterface* actionObject)
{
    position = positionObject;
    action = actionObject;
    return true;
}

D3DXVECTOR3 ActSeqRec::Position() const
{
    D3DXVECTOR3 p(0, 0, 0);
    position->IPhy_GetPos(&p);
    return p;
}

bool ActSeqRec::Start(int64_t now)
{
    if (!position || !action)
        return false;
    // A now of zero or less leaves the recorder idle, since Record takes only a positive startTime
    // as running.
    startTime = now;
    startPos = Position();
    startHeading = position->IPhy_GetYawTotal();
    moves.assign(1, MoveSample{});
    turns.assign(1, TurnSample{});
    actions.assign(1, ActSample{0, action->GetStateValueA()});
    return true;
}

bool ActSeqRec::Stop()
{
    startTime = 0;
    return position != nullptr;
}

bool ActSeqRec::Record(int64_t now)
{
    if (!position || !action)
        return false;
    if (startTime <= 0)
        return true;
    // The low 32 bits of the difference, as a signed number.
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(now - startTime)));
    const D3DXVECTOR3 p = Position() - startPos;
    const float h = position->IPhy_GetYawTotal() - startHeading;
    const int32_t a = action->GetStateValueA();
    // Start puts one sample in each list, and nothing empties them while
    // recording; a list emptied by a caller starts again from here.
    const D3DXVECTOR3 lastMove = moves.empty() ? D3DXVECTOR3(0, 0, 0) : moves.back().offset;
    // Measured from the last stored sample, not the last call, so slow drift adds up: steps of
    // 0.004 are stored at the third, at 0.012.
    const D3DXVECTOR3 d = p - lastMove;
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kMinChange || moves.empty())
        moves.push_back(MoveSample{t, p});
    if (turns.empty() || std::fabs(h - turns.back().turn) > kMinChange)
        turns.push_back(TurnSample{t, h});
    if (actions.empty() || a != actions.back().actId)
        actions.push_back(ActSample{t, a});
    return true;
}

bool ActSeqRec::Save(const char* path) const
{
    FILE* out = path ? qfx::disk::FOpen(path, "w") : nullptr;
    if (!out)
        return false;
    std::fputs("[plan]\n", out);
    for (const MoveSample& m : moves)
        std::fprintf(out, "%d:%f,%f;\n", m.time, static_cast<double>(m.offset.x), static_cast<double>(m.offset.z));
    std::fputs("[up]\n", out);
    // The heights come from the same samples as [plan], so both sections carry the same times.
    for (const MoveSample& m : moves)
        std::fprintf(out, "%d:%f;\n", m.time, static_cast<double>(m.offset.y));
    std::fputs("[roty]\n", out);
    for (const TurnSample& s : turns)
        std::fprintf(out, "%d:%f\n", s.time, static_cast<double>(s.turn));
    std::fputs("[act]\n", out);
    for (const ActSample& s : actions)
        std::fprintf(out, "%d:%d\n", s.time, s.actId);
    // Buffered text may reach the disk only here, so a failed close also answers false.
    return std::fclose(out) == 0;
}
