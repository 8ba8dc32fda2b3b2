#pragma once
// Way-finding strategies handed to the move step: a path asked of the map
// (AutoFindingToPos), a straight line that steps aside when blocked
// (HitChgDirToPos), or nothing (LineWayToPos). Main thread only: the
// path query here calls the group item's "FindPath" directly.
#include <deque>
#include <vector>

#include "d3dx9math.h"

struct BTreeRunData;
using AIContext = BTreeRunData;

class IFindWay
{
public:
    // Builds a way from start to end into path.
    virtual void FindWay(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float parameter,
                         std::vector<D3DXVECTOR3>& path) = 0;
    // Builds a new way when the current one is blocked.
    virtual void OnBlocked(int unused, std::vector<D3DXVECTOR3>& path) = 0;

protected:
    ~IFindWay() = default;
};

class AutoFindingToPos : public IFindWay
{
public:
    virtual ~AutoFindingToPos() = default;
    // The group item's "FindPath" with handles of the start, the end, the
    // parameter and the way; on success the way, thinned to points more
    // than twice the body radius apart, becomes path. Nothing without the
    // context's pose, group item or game data; path kept on failure.
    void FindWay(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float parameter,
                 std::vector<D3DXVECTOR3>& path) override;
    // Again from where the body is now to the stored end.
    void OnBlocked(int unused, std::vector<D3DXVECTOR3>& path) override;
    // Keeps the first and the last point and every point between that lies
    // farther than spacing from the last one kept.
    static void Thin(std::deque<D3DXVECTOR3>& way, float spacing);

    D3DXVECTOR3 end{0, 0, 0};
    std::deque<D3DXVECTOR3> way;
    AIContext* context = nullptr;
    float parameter = 0.0f;
};

class HitChgDirToPos : public IFindWay
{
public:
    // path = [start, end]; the way a copy.
    void FindWay(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float parameter,
                 std::vector<D3DXVECTOR3>& path) override;
    // [body, a point one unit aside (facing turned by pi/16), destination].
    void OnBlocked(int unused, std::vector<D3DXVECTOR3>& path) override;

    std::vector<D3DXVECTOR3> way;
    AIContext* context = nullptr;
};

class LineWayToPos : public IFindWay
{
public:
    void FindWay(const D3DXVECTOR3&, const D3DXVECTOR3&, float, std::vector<D3DXVECTOR3>&) override {}
    void OnBlocked(int, std::vector<D3DXVECTOR3>&) override {}
};
