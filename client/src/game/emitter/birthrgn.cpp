// EmitMulPoint: a birth region of listed points.
#include "game/emitter/birthrgn.h"

#include <cstdlib>

#include "kscutil.h"

// Keeps a list of spawn points parsed from text and hands out copies by index, in turn or at
// random. idleCount has to equal the number of points whose idle flag is set, so Define, SetBusy
// and SetIdle change both together. A request that cannot be met gets noPoint, whose index is -1.
bool EmitMulPoint::Define(const char* text)
{
    std::vector<ksc::XString> pieces;
    SplitQuotedAnyOf(text, ",", pieces);
    // Integer division drops an unfinished triple: eight pieces give two points.
    const size_t count = pieces.size() / 3;
    points.assign(count, BirthPoint{});
    for (size_t i = 0; i < count; ++i)
    {
        BirthPoint& p = points[i];
        p.index = static_cast<int32_t>(i);
        p.pos = K3Vector3(static_cast<float>(std::atof(pieces[3 * i])),
                          static_cast<float>(std::atof(pieces[3 * i + 1])),
                          static_cast<float>(std::atof(pieces[3 * i + 2])));
        p.idle = true;
    }
    idleCount = static_cast<int32_t>(count);
    return true;
}

BirthPoint EmitMulPoint::GetRandPoint()
{
    if (points.empty())
        return noPoint;
    return points[static_cast<size_t>(SpawnRand()) % points.size()];
}

BirthPoint EmitMulPoint::GetNextPoint()
{
    if (points.empty())
        return noPoint;
    // The cursor outlives Define, so after a shorter list it can lie past the end; it then
    // restarts at 0.
    if (cursor < 0 || static_cast<size_t>(cursor) >= points.size())
        cursor = 0;
    return points[static_cast<size_t>(cursor++)];
}

BirthPoint EmitMulPoint::GetPoint(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= points.size())
        return noPoint;
    return points[static_cast<size_t>(index)];
}

BirthPoint EmitMulPoint::GetRandIdlePoint()
{
    if (idleCount <= 0)
        return noPoint;
    // n counts idle points only: with points 0, 2 and 3 idle and n = 1, point 2 is returned.
    int n = SpawnRand() % idleCount;
    for (const BirthPoint& p : points)
        if (p.idle && n-- == 0)
            return p;
    return noPoint;
}

void EmitMulPoint::SetBusy(int32_t index)
{
    // Marking a taken point again must not lower idleCount twice.
    if (index < 0 || static_cast<size_t>(index) >= points.size() || !points[static_cast<size_t>(index)].idle)
        return;
    points[static_cast<size_t>(index)].idle = false;
    --idleCount;
}

void EmitMulPoint::SetIdle(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= points.size() || points[static_cast<size_t>(index)].idle)
        return;
    points[static_cast<size_t>(index)].idle = true;
    ++idleCount;
}
