#pragma once
// The move step of the test harness: the route comes from the test data
// (the "route" entries of its "config" sections, in file order) instead of
// the path worker, and the body does not turn toward each node before it
// walks. Everything else is the real move step.
#include "executor/aimovtopos5.h"

class MovPosV5Test : public AIMovToPos5
{
public:
    ~MovPosV5Test() override = default;

    // The data's route; the goal's position at this moment is the planned
    // goal, as for a route from the path worker.
    void BuildRoute() override;
    void FaceTo(const D3DXVECTOR3&) override {}
};
