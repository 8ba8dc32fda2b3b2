// Way-finding strategies (findway.h).
#include "executor/findway.h"

#include <cmath>

#include "aicontext.h"
#include "aimath.h"
#include "aivars/gamedata.h"
#include "iobjposemgr.h"
#include "item.h"
#include "k3vector.h"
#include "mapscenehandles.h"
#include "physbody.h"
#include "qfxnativeobjects.h"

namespace
{
// A yaw becomes an angle in the x/z plane as -yaw - pi/2, so yaw 0 points along -z.
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kSidestep = 0.19634938f; // pi/16
} // namespace

void AutoFindingToPos::Thin(std::deque<D3DXVECTOR3>& way, float spacing)
{
    // With fewer than three points there is nothing between the ends to drop, and an empty way
    // never reaches front() or back().
    if (way.size() < 3)
        return;
    std::deque<D3DXVECTOR3> kept{way.front()};
    const float limit = spacing * spacing;
    for (size_t i = 1; i + 1 < way.size(); ++i)
    {
        // Distance is measured from the last kept point, not the previous one, so short steps add
        // up. With spacing 1, points at x = 0, 0.6, 1.2 and 1.5 become 0, 1.2 and 1.5; the end
        // stays however close it is.
        const D3DXVECTOR3 d = way[i] - kept.back();
        if (d.x * d.x + d.y * d.y + d.z * d.z > limit)
            kept.push_back(way[i]);
    }
    kept.push_back(way.back());
    way.swap(kept);
}

void AutoFindingToPos::FindWay(const D3DXVECTOR3& start, const D3DXVECTOR3& to, float param,
                               std::vector<D3DXVECTOR3>& path)
{
    if (!context || !context->poseMgr || !context->group || !context->gameData)
        return;
    way.clear();
    end = to;
    parameter = param;
    // The callee sees handles, never addresses; they live for the call.
    K3Vector3 from(start.x, start.y, start.z), goal(end.x, end.y, end.z);
    // A local copy, so a write through the handle cannot alter the parameter that OnBlocked
    // reuses.
    float cell = parameter;
    mapscene::PointList list;
    qfx::NativeCallHandle hFrom(mapscene::kPointHandleType, &from);
    qfx::NativeCallHandle hGoal(mapscene::kPointHandleType, &goal);
    qfx::NativeCallHandle hCell(mapscene::kFloatHandleType, &cell);
    qfx::NativeCallHandle hList(mapscene::kPointListHandleType, &list);
    script::ARGS args(static_cast<long>(context->gameData->GetArea()));
    args.add(static_cast<long>(hFrom.handle()));
    args.add(static_cast<long>(hGoal.handle()));
    args.add(static_cast<long>(hCell.handle()));
    args.add(static_cast<long>(hList.handle()));
    const script::CFUNRESULT r = context->group->fun("FindPath", args);
    OrientPathFromStart(list, from);
    for (const K3Vector3& p : list)
        way.emplace_back(p.x, p.y, p.z);
    // A missing, null or zero result counts as failure; by now way already holds the returned
    // points, unthinned, while path is untouched.
    if (!r.hasValue() || !r.value() || r.value()->to_long() == 0)
        return;
    const float radius = context->physics ? context->physics->IPhy_GetRad() : 0.0f;
    // Without a body the spacing is 0, which drops only inner points equal to the last one kept.
    Thin(way, 2.0f * radius);
    path.assign(way.begin(), way.end());
}

void AutoFindingToPos::OnBlocked(int, std::vector<D3DXVECTOR3>& path)
{
    if (!context || !context->poseMgr)
        return;
    D3DXVECTOR3 at(0, 0, 0);
    context->poseMgr->GetPos(&at);
    // Passes a copy because FindWay assigns to the member end.
    FindWay(at, D3DXVECTOR3(end), parameter, path);
}

void HitChgDirToPos::FindWay(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float,
                             std::vector<D3DXVECTOR3>& path)
{
    path.clear();
    path.push_back(start);
    path.push_back(end);
    way = path;
}

void HitChgDirToPos::OnBlocked(int, std::vector<D3DXVECTOR3>& path)
{
    if (way.size() < 2 || !context || !context->poseMgr)
        return;
    // The destination stays last in way, so repeated blocks still head for it.
    const D3DXVECTOR3 destination = way.back();
    D3DXVECTOR3 p(0, 0, 0);
    context->poseMgr->GetPos(&p);
    // At yaw 0 this gives about -1.767, so q lies at p + (-0.195, 0, -0.981).
    const float a = -(FacingYaw(*context) + kSidestep) - kHalfPi;
    const D3DXVECTOR3 q = p + D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a)) * 1.0f;
    way = {p, q, destination};
    path = way;
}
